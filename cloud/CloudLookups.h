#pragma once

#include "cloud/CloudLookupState.h"
#include "cloud/CloudSettings.h"

#include <functional>
#include <string>

namespace cloud {

// The wording of a look-up's failure; the options form uses its own names for two of them.
struct LookupTexts
{
    const char* errorResult; // the result instead of the answer, "Error in GetUsers"
    const char* message;     // followed by the status, "GetUsers response returned error "
};

inline constexpr LookupTexts GetUsersTexts{"Error in GetUsers", "GetUsers response returned error "};
inline constexpr LookupTexts GetOperationTypeIdsTexts{"Error in GetOperationTypeIDs",
                                                      "GetOperationTypeIDs response returned error "};
inline constexpr LookupTexts GetOpTypeIDsTexts{"Error in GetOpTypeIDs", "GetOpTypeIDs response returned error "};
inline constexpr LookupTexts GetTenantListTexts{"Error in GetTenantList", "GetTenantList response returned error "};
inline constexpr LookupTexts GetOperationListTexts{"Error in GetOperationList",
                                                   "GetOperationList response returned error "};
inline constexpr LookupTexts GetOpListTexts{"Error in GetOpList", "GetOpList response returned error "};
inline constexpr LookupTexts GetTwinSubTypesTexts{"Error in GetTwinSubTypes",
                                                  "GetTwinSubTypes response returned error "};
inline constexpr LookupTexts GetParametersTexts{"Error in GetParameters", "GetParameters response returned error "};

class CloudLookupRequest;

// The answer of a look-up that ran: its text at status 200, else the error text after the message.
// Raises 91 when the exchange failed and there is no answer.
std::string lookupAnswer(CloudLookupRequest& request, const LookupTexts& texts);

// Look-ups: the answer text, or the error text (beginning "Error") when the status is not 200, after the
// message. A failed exchange raises 91 (no answer to read); callers trap it at their boundary.
std::string GetUsers(const CloudSettings& settings, const std::string& token);
std::string GetOperationTypeIds(const CloudSettings& settings,
                                const std::string& token,
                                const LookupTexts& texts = GetOperationTypeIdsTexts);
// Tenants below CurrentTenantId.
std::string GetTenantList(const CloudSettings& settings, const std::string& token);
// Operations below CurrentTenantId.
std::string GetOperationList(const CloudSettings& settings,
                             const std::string& token,
                             const LookupTexts& texts = GetOperationListTexts);

// Scanners of the compact answers. Each starts from nothing: what a scan does not find is empty.
void ParseUserTenant(const std::string& answer, const std::string& userName);
void ParseOperationTypeIds(const std::string& answer);
void ParseTenantList(const std::string& answer);
void ParseOperationList(const std::string& answer);

// Helpers shared with the variable-list build.
// Addresses a look-up to the settings' API host with the token.
void prepareLookup(CloudLookupRequest& request, const CloudSettings& settings, const std::string& token);
// The text between the items marker and the closing marker (its first occurrence after the items, or
// with lastClosing its last in the answer). Raises 5 when either is missing: an error text or a cut
// answer ends the procedure instead of passing on an empty list.
std::string cutItems(const std::string& answer, const std::string& closing, bool lastClosing);
// Calls onType(id, description) for each description that follows an id in the records of a type
// catalogue answer; the description trimmed and upper-cased. Raises 5 as cutItems does.
void scanTypeRecords(const std::string& answer,
                     const std::function<void(const std::string& id, const std::string& description)>& onType);
std::string itemsOf(const std::string& answer); // text after the items marker; "" when it is missing
// Splits a piece at ":" into key and value, trimmed of blanks and without double quotes.
void pairSplit(const std::string& piece, std::string& key, std::string& value);

} // namespace cloud
