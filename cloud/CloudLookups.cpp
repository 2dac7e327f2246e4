/*
 * Runs the catalogue look-ups and reads their compact JSON answers by splitting text, leaving what
 * it finds in the process-wide lookup state. Each look-up addresses a request with prepareLookup,
 * sends it and hands it to lookupAnswer. lookupAnswer raises when there is no answer and turns a
 * status other than 200 into a message and an error text. ParseOperationTypeIds sets the type ids
 * that GetTenantList and GetOperationList read, and ParseUserTenant sets the CurrentTenantId their
 * paths descend from, so both scans must run before those list look-ups.
 */
#include "cloud/CloudLookups.h"

#include "cloud/CloudLogin.h"
#include "cloud/CloudLookupRequest.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace cloud {

namespace {

// Matched as literal text, so only compact answers with no blanks inside a marker are recognised.
const std::string ItemsMarker = "\"items\":[{";
const std::string TenantsMarker = "tenants\":[{";

} // namespace

std::string lookupAnswer(CloudLookupRequest& request, const LookupTexts& texts)
{
    if (!request.response) {
        // A cancel raises UserInterrupt; any other missing answer raises ObjectNotSet, 91.
        if (request.CalledOff) {
            vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
        }
        vb::raiseError(vb::err::ObjectNotSet);
    }
    // Any other status, other 2xx codes included, shows the message with the status appended, as
    // in "GetUsers response returned error 401", and returns the error text instead of the answer.
    if (request.response->Status != 200) {
        foundation::AppMsgBox().NvxMsgBox(texts.message + std::to_string(request.response->Status),
                                          foundation::NVXmsgBoxHandler::vbOKOnly,
                                          vb::AppInfo::title());
        return texts.errorResult;
    }
    return request.response->ResponseText;
}

namespace {

// The text up to a closing marker, or all of it when the marker is missing.
std::string upTo(const std::string& text, const std::string& marker)
{
    size_t end = text.find(marker);
    return end == std::string::npos ? text : text.substr(0, end);
}

// Records of a list answer: twinReferenceId and name, in order; a record without an id adds nothing.
void scanTwinList(const std::string& answer, std::vector<std::string>& ids, std::vector<std::string>& names)
{
    // Each scan restarts with only the empty index-0 entry, so an answer without items leaves no
    // ids from an earlier scan.
    ids.assign(1, "");
    names.assign(1, "");
    const std::string items = itemsOf(answer);
    if (items.empty()) {
        return;
    }
    for (const std::string& record : vb::Split(upTo(items, "}],"), "},{")) {
        std::string id;
        std::string name;
        for (const std::string& piece : vb::Split(record, ",")) {
            std::string key;
            std::string value;
            pairSplit(piece, key, value);
            if (key == "twinReferenceId") {
                id = value;
            } else if (key == "name") {
                name = value;
                // A record is read only up to its name, so an id placed after the name is not
                // seen. "twinReferenceId":"T1","name":"North" adds T1 and North.
                break;
            }
        }
        if (!id.empty()) {
            ids.push_back(id);
            names.push_back(name);
        }
    }
}

} // namespace

CloudLookupState& lookupState()
{
    static CloudLookupState state;
    return state;
}

std::string itemsOf(const std::string& answer)
{
    size_t at = answer.find(ItemsMarker);
    return at == std::string::npos ? std::string() : answer.substr(at + ItemsMarker.size());
}

void prepareLookup(CloudLookupRequest& request, const CloudSettings& settings, const std::string& token)
{
    request.Url = BuildApiHostUrl(settings.CsvExpUrl, "api");
    request.AccessToken = token;
}

std::string cutItems(const std::string& answer, const std::string& closing, bool lastClosing)
{
    const size_t at = answer.find(ItemsMarker);
    // With lastClosing the end is the last closing marker anywhere in the answer; otherwise it is
    // the first one after the items marker.
    const size_t end = at == std::string::npos ? std::string::npos
                       : lastClosing           ? answer.rfind(closing)
                                               : answer.find(closing, at + ItemsMarker.size());
    // An error text or a cut answer: the caller stops rather than go on with an empty list.
    if (end == std::string::npos || end < at + ItemsMarker.size()) {
        vb::raiseError(vb::err::InvalidProcedureCall, "The answer holds no complete item list");
    }
    // The text starts just after the opening "{" of the first record and stops before the closing
    // marker, so the first and last records lack their outer braces.
    return answer.substr(at + ItemsMarker.size(), end - at - ItemsMarker.size());
}

void scanTypeRecords(const std::string& answer,
                     const std::function<void(const std::string& id, const std::string& description)>& onType)
{
    // Records are split at every "},{" and pieces at every comma, so a value holding a comma
    // becomes two pieces.
    for (const std::string& record : vb::Split(cutItems(answer, "}]},", false), "},{")) {
        std::string id;
        for (const std::string& piece : vb::Split(record, ",")) {
            std::string key;
            std::string value;
            pairSplit(piece, key, value);
            if (key == "id") {
                id = value;
            } else if (key == "description" && !id.empty()) {
                onType(id, vb::UCase(vb::Trim(value)));
            }
        }
    }
}

void pairSplit(const std::string& piece, std::string& key, std::string& value)
{
    key.clear();
    value.clear();
    // Only the text between the first and second colon becomes the value: "at" : "10:30" gives key
    // at and value 10.
    std::vector<std::string> parts = vb::Split(piece, ":");
    if (parts.size() < 2) {
        return;
    }
    auto clean = [](const std::string& s) { return vb::Replace(vb::Trim(s), "\"", ""); };
    key = clean(parts[0]);
    value = clean(parts[1]);
}

std::string GetUsers(const CloudSettings& settings, const std::string& token)
{
    CRequestUsersCSV request;
    prepareLookup(request, settings, token);
    request.GetUsersCSV();
    return lookupAnswer(request, GetUsersTexts);
}

std::string GetOperationTypeIds(const CloudSettings& settings, const std::string& token, const LookupTexts& texts)
{
    CRequestLocTypesCSV request;
    prepareLookup(request, settings, token);
    request.GetLocationTypes();
    return lookupAnswer(request, texts);
}

std::string GetTenantList(const CloudSettings& settings, const std::string& token)
{
    CRequestGetDescByRefByTypeCSV request;
    prepareLookup(request, settings, token);
    request.TypeID = lookupState().TenantTypeId;
    request.GetOperations();
    return lookupAnswer(request, GetTenantListTexts);
}

std::string GetOperationList(const CloudSettings& settings, const std::string& token, const LookupTexts& texts)
{
    CRequestGetDescByRefByTypeCSV request;
    prepareLookup(request, settings, token);
    request.TypeID = lookupState().OperationTypeId;
    request.GetOperations();
    return lookupAnswer(request, texts);
}

void ParseUserTenant(const std::string& answer, const std::string& userName)
{
    CloudLookupState& state = lookupState();
    state.CurrentTenantId.clear();
    std::string kept = answer;
    // When the user name is found, the tenants search starts one character past where the name
    // begins, so the first tenant list after that user is read. Otherwise the search runs over the
    // whole answer.
    size_t user = userName.empty() ? std::string::npos : answer.find(userName);
    if (user != std::string::npos) {
        kept = answer.substr(user + 1);
    }
    size_t marker = kept.find(TenantsMarker);
    if (marker == std::string::npos) {
        return;
    }
    for (const std::string& piece : vb::Split(kept.substr(marker + TenantsMarker.size()), ",")) {
        std::string key;
        std::string value;
        pairSplit(piece, key, value);
        // The first id after the tenants marker wins; if none is found, CurrentTenantId stays
        // empty.
        if (key == "id") {
            state.CurrentTenantId = value;
            return;
        }
    }
}

void ParseOperationTypeIds(const std::string& answer)
{
    CloudLookupState& state = lookupState();
    std::string operation;
    std::string tenant;
    // When several records match, the last one wins.
    scanTypeRecords(answer, [&](const std::string& id, const std::string& description) {
        if (description == "OPERATION") {
            operation = id;
        } else if (description == "TENANT") {
            tenant = id;
        }
    });
    // Assigned only after the whole scan, so a raise from cutItems keeps the previous ids.
    state.OperationTypeId = operation;
    state.TenantTypeId = tenant;
}

void ParseTenantList(const std::string& answer)
{
    scanTwinList(answer, lookupState().TenantIds, lookupState().TenantNames);
}

void ParseOperationList(const std::string& answer)
{
    // Set before the scan, so it is true even when the answer held no operations.
    lookupState().OperationsScanned = true;
    scanTwinList(answer, lookupState().OperationIds, lookupState().OperationNames);
}

} // namespace cloud
