/*
 * Uploads the run's CSV files to one operation or to every operation of every sub-tenant, and
 * reports file by file what each operation did with them. UploadCsvFiles gets a token and fills
 * the shared UploadTargets() list, either with the configured operation or through
 * BuildSubTenantTargets. It then sends each file to each target through sendFile, which wraps
 * UploadCsvFile. Each send's outcome is read back from the shared UploadStatusCode() and
 * UploadErrorText() values. The UploadProgress callbacks let the caller skip files already taken
 * and record each acceptance or refusal as soon as it happens.
 */
#include "cloud/CsvUpload.h"

#include "cloud/CRequestUploadFileCSV.h"
#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudLookups.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/vb/VbError.h"

namespace cloud {

std::vector<UploadTarget>& UploadTargets()
{
    // A function-local static, so one list serves the whole process; each upload clears it and
    // each sub-tenant walk clears it before refilling it.
    static std::vector<UploadTarget> targets;
    return targets;
}

std::string UploadCsvFile(const CloudSettings& settings,
                          const std::string& accessToken,
                          const std::string& operationId,
                          const std::string& filePath,
                          bool* calledOff)
{
    // This stays false when the handler runs, so any raised error becomes "Error".
    bool accepted = false;
    // vb::trap runs the first lambda and hands the number and description of any raised error to
    // the second lambda instead of letting the error escape.
    vb::trap(
        [&] {
            CRequestUploadFileCSV upload;
            // The request goes to the address BuildApiHostUrl derives from the configured portal
            // address, not to the portal address itself.
            upload.Url = BuildApiHostUrl(settings.CsvExpUrl, "api");
            upload.PlantID = operationId;
            upload.filepath = filePath;
            upload.AccessToken = accessToken;
            accepted = upload.pvPostFileHTTP(filePath);
        },
        [&](int32_t number, const std::string& description) {
            // An operator interrupt is reported through calledOff and is not logged; when no
            // calledOff is given, it falls through and is logged like any other error.
            if (number == vb::err::UserInterrupt && calledOff) {
                *calledOff = true;
                return;
            }
            foundation::AppLog().WriteLog("UploadCsvFile Error: " + std::to_string(number) + " - " + description, 0);
            // What stopped the request before it was sent (an address without an API host) is its reason.
            if (UploadErrorText().empty()) {
                UploadErrorText() = description;
            }
        });
    // The result carries no detail; callers read UploadStatusCode() and UploadErrorText() to learn
    // what happened.
    return accepted ? std::string() : std::string("Error");
}

bool BuildSubTenantTargets(const CloudSettings& settings)
{
    // Cleared first, so the list holds only targets gathered by this call.
    UploadTargets().clear();
    bool aborted = false;
    bool walked = vb::trap(
        [&] {
            std::string token;
            // The login's result is not checked here: the users look-up that follows is the first
            // thing that can end the walk.
            GetCloudAccessToken(settings, token, false);
            std::string users = GetUsers(settings, token);
            // The walk ends without raising, so the trap still reports success; aborted carries
            // the failure into the result.
            if (users.rfind("Error", 0) == 0) {
                LogActivity(users + " - Import is being aborted!", 0);
                aborted = true;
                return;
            }
            ParseUserTenant(users, settings.CsvExpUser);
            ParseOperationTypeIds(GetOperationTypeIds(settings, token));
            ParseTenantList(GetTenantList(settings, token));
            CloudLookupState& state = lookupState();
            // Copies taken before the loop, which changes CurrentTenantId and parses each tenant's
            // operations into the same shared state.
            const std::vector<std::string> tenantIds = state.TenantIds;
            const std::vector<std::string> tenantNames = state.TenantNames;
            // Index 0 is skipped here and in the inner loop, because the lookup lists are read
            // from index 1, as LoadOperations and LookupPlantId also do.
            for (size_t i = 1; i < tenantIds.size(); ++i) {
                // The operations request puts CurrentTenantId into its path, so CurrentTenantId
                // must be set before each call.
                state.CurrentTenantId = tenantIds[i];
                ParseOperationList(GetOperationList(settings, token));
                for (size_t k = 1; k < state.OperationIds.size(); ++k) {
                    // Operations with an empty id are skipped, because an upload puts the id in
                    // its path.
                    if (!state.OperationIds[k].empty()) {
                        UploadTargets().push_back({tenantNames[i], state.OperationNames[k], state.OperationIds[k]});
                    }
                }
            }
        },
        [](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog(
                "BuildSubTenantTargets Error: " + std::to_string(number) + " - " + description, 0);
        });
    // Also false when the users look-up failed, even though nothing was raised.
    return walked && !aborted;
}

bool UploadCsvFiles(const CloudSettings& settings, const std::vector<std::string>& runFiles)
{
    // Without callbacks, nothing is skipped and nothing is recorded per file.
    return UploadCsvFiles(settings, runFiles, UploadProgress{});
}

UploadAnswer classifyUploadStatus(long status)
{
    // Only 201 counts as taken; the tests pin 200 and 202 as not taken.
    if (status == 201) {
        return UploadAnswer::Taken;
    }
    // For example, 400 or 404 gives Refused, while 401, 403, 408, 429, 500 or 302 gives
    // Unavailable.
    const bool refusesFile =
        status >= 400 && status <= 499 && status != 401 && status != 403 && status != 408 && status != 429;
    return refusesFile ? UploadAnswer::Refused : UploadAnswer::Unavailable;
}

namespace {

// One upload's outcome: the answer's status, 0 when there was none.
struct Sent
{
    long status = 0;
    // True whenever the request left any status code, whatever its value.
    bool answered = false;
    bool exchanged = false; // false when the file could not be read: nothing was sent
    bool calledOff = false; // by the operator, or by the program closing
};

Sent sendFile(const CloudSettings& settings,
              const std::string& token,
              const std::string& operationId,
              const std::string& file)
{
    // Cleared first because the tests show that a missing file leaves UploadStatusCode()
    // untouched; a stale "201" would otherwise pass for a success.
    UploadStatusCode().clear();
    UploadErrorText().clear();
    Sent sent;
    UploadCsvFile(settings, token, operationId, file, &sent.calledOff);
    sent.answered = !UploadStatusCode().empty();
    sent.status = sent.answered ? std::stol(UploadStatusCode()) : 0;
    sent.exchanged = sent.answered || !UploadErrorText().empty();
    return sent;
}

// The operation as a reason names it: without an empty tenant field for the configured single operation.
std::string reasonNames(const UploadTarget& target)
{
    return target.tenantName.empty() ? target.operationName : target.tenantName + " - " + target.operationName;
}

} // namespace

bool UploadCsvFiles(const CloudSettings& settings,
                    const std::vector<std::string>& runFiles,
                    const UploadProgress& progress)
{
    foundation::AppLog().WriteLog("Start of file upload", 9);
    std::string token;
    bool loginCalledOff = false;
    // Only a called-off login ends the upload here; a login that fails any other way goes on with
    // the token it left, and each file's answer then decides its outcome.
    GetCloudAccessToken(settings, token, false, &loginCalledOff);
    if (loginCalledOff) {
        return false; // every file waits for the next upload
    }
    // Rebuilt on every call; targets that a failing sub-tenant walk gathered still receive the
    // files.
    UploadTargets().clear();
    if (settings.CsvExportSubTenants) {
        BuildSubTenantTargets(settings);
    } else {
        foundation::AppLog().WriteLog("Uploading file to single Operation.", 9);
        UploadTargets().push_back({"", settings.CsvExpPlant, settings.CsvExpPlantId});
    }
    LogActivity("File to Upload " + (runFiles.empty() ? std::string() : runFiles.back()), 0);

    // Counts every file-and-target pair offered, including pairs skipped as already sent; with no
    // files or no targets this stays 0 and the result is false.
    int attempts = 0;
    int failures = 0;
    // Shared by all targets, so the token is renewed at most once per call, not once per target.
    bool tokenRenewed = false;
    for (const UploadTarget& target : UploadTargets()) {
        bool reachable = true;
        for (const std::string& file : runFiles) {
            // For example, with files a and b where progress.sent is true for a, only b is sent,
            // yet attempts reaches 2.
            if (progress.sent && progress.sent(target.operationId, file)) {
                ++attempts; // taken by an earlier upload that ended before the list learnt it
                continue;
            }
            ++attempts;
            if (!reachable) {
                ++failures; // waits, as the file that found the operation unreachable does
                continue;
            }
            if (runFiles.size() > 1) {
                LogActivity("File to Upload " + file, 0);
            }
            Sent sent = sendFile(settings, token, target.operationId, file);
            if ((sent.status == 401 || sent.status == 403) && !tokenRenewed) {
                // The token may have run out during a long upload: one fresh token, then the answer holds.
                tokenRenewed = true;
                bool renewalCalledOff = false;
                GetCloudAccessToken(settings, token, false, &renewalCalledOff);
                // A called-off renewal stands for a called-off send. Otherwise the same file goes
                // again with the new token, and that second answer is final even when it is 401 or
                // 403 again.
                sent = renewalCalledOff ? Sent{.calledOff = true} : sendFile(settings, token, target.operationId, file);
            }
            if (sent.calledOff) {
                // The files from this one on wait for the next upload; nothing more is sent.
                LogActivity(foundation::NVXmsgBoxHandler::calledOffText("The upload of " + file), 0);
                // refusesFile is false, so the caller does not blame the file.
                if (progress.refused) {
                    progress.refused(file, "the upload was cancelled", false);
                }
                return false;
            }
            const std::string names = target.tenantName + " - " + target.operationName;
            if (sent.answered && classifyUploadStatus(sent.status) == UploadAnswer::Taken) {
                LogActivity("Upload succeeded for " + names, 0);
                // Returns false although this file was taken, which leaves the later files and
                // targets unsent.
                if (progress.accepted && !progress.accepted(target.operationId, file)) {
                    return false;
                }
                continue;
            }
            ++failures;
            LogActivity("Upload failed for " + names, 0);
            std::string reason;
            // Any status is the cloud's answer. No status but an error text means the request got
            // no answer. Neither means the upload stopped before sending, which sendFile takes as
            // an unreadable file.
            if (sent.answered) {
                reason = "the cloud answered " + std::to_string(sent.status) + " for " + reasonNames(target);
            } else if (sent.exchanged) {
                // Only this case skips the operation's remaining files; any status, even 500, lets
                // the next file be sent.
                reachable = false;
                reason = "the cloud could not be reached (" + UploadErrorText() + ")";
            } else {
                reason = "the file could not be read";
            }
            if (progress.refused) {
                // True only for an answered Refused status such as 404; an outage or an unreadable
                // file passes false.
                progress.refused(
                    file, reason, sent.answered && classifyUploadStatus(sent.status) == UploadAnswer::Refused);
            }
        }
    }
    // For example, two targets and three files with one 500 answer give 6 attempts and 1 failure,
    // so the result is false.
    return attempts > 0 && failures == 0;
}

} // namespace cloud
