/*
 * Loads the operations below the cloud user's tenant for the options form, and maps a chosen
 * operation name back to its id. LoadOperations runs the login and then the users, operation-type
 * and operation look-ups in order, each filling the shared lookup state. LookupPlantId later reads
 * that state, so only a completed scan can change an id.
 */
#include "cloud/OperationsLoad.h"

#include "cloud/CloudLogin.h"
#include "cloud/CloudLookups.h"

#include "foundation/vb/VbError.h"

namespace cloud {

OperationsLoad LoadOperations(const CloudSettings& settings, const std::string& formUser)
{
    OperationsLoad result;
    std::string token;
    // A called-off login returns before any look-up, so every list keeps its old contents.
    GetCloudAccessToken(settings, token, false, &result.calledOff);
    if (result.calledOff) {
        return result;
    }
    bool ok = vb::trap(
        [&] {
            std::string users = GetUsers(settings, token);
            if (users.rfind("Error", 0) == 0) {
                result.usersFailed = true;
                return;
            }
            ParseUserTenant(users, formUser);
            ParseOperationTypeIds(GetOperationTypeIds(settings, token, GetOpTypeIDsTexts));
            ParseOperationList(GetOperationList(settings, token, GetOpListTexts));
            const CloudLookupState& state = lookupState();
            // Index 0 of the lookup lists is skipped, so the form gets the entries from index 1
            // on.
            result.operationNames.assign(state.OperationNames.begin() + 1, state.OperationNames.end());
        },
        [&](int32_t number, const std::string& description) {
            // A raised interrupt counts as called off rather than failed, but its error text is
            // still filled in.
            result.calledOff = number == vb::err::UserInterrupt;
            result.error = "Error " + std::to_string(number) + ": " + description;
        });
    result.failed = !ok && !result.calledOff;
    return result;
}

void LookupPlantId(const std::string& comboText, std::string& operationId)
{
    const CloudLookupState& state = lookupState();
    if (!state.OperationsScanned) {
        return;
    }
    if (state.OperationNames.size() <= 1) {
        operationId.clear();
        return;
    }
    // Starts at 1 to match the lists' use of index 0; the first name that matches wins.
    for (size_t i = 1; i < state.OperationNames.size(); ++i) {
        if (state.OperationNames[i] == comboText) {
            operationId = state.OperationIds[i];
            return;
        }
    }
}

} // namespace cloud
