#pragma once

#include "cloud/CloudSettings.h"

#include <functional>
#include <string>
#include <vector>

namespace cloud {

// One operation that receives the run's files.
struct UploadTarget
{
    std::string tenantName; // empty for the configured single operation
    std::string operationName;
    std::string operationId;
};

// The targets of the last upload, rebuilt by every upload.
std::vector<UploadTarget>& UploadTargets();

// Sends every file the run wrote (in the order written; the last is the current file) to the configured
// operation, or to every operation of every sub-tenant. True only when at least one upload was made and
// every upload succeeded.
bool UploadCsvFiles(const CloudSettings& settings, const std::vector<std::string>& runFiles);

// What an upload asks of the list it works from, and tells it file by file, so that a file the cloud
// took is never sent again, whatever happens to the rest.
struct UploadProgress
{
    // True when the operation took the file before: it is not sent again (and counts as taken).
    std::function<bool(const std::string& operationId, const std::string& file)> sent;
    // Called as soon as the operation took the file; false when that could not be kept: the upload ends
    // there, as every further file taken would be sent again by the next upload.
    std::function<bool(const std::string& operationId, const std::string& file)> accepted;
    // Called when it did not: why, and whether the cloud's answer refuses this file (UploadAnswer::Refused)
    // rather than telling of an outage, which is no fault of the file.
    std::function<void(const std::string& file, const std::string& reason, bool refusesFile)> refused;
};

// What the answer to one upload says.
enum class UploadAnswer
{
    Taken,       // 201
    Refused,     // a 4xx other than 401, 403, 408 and 429: this file is refused
    Unavailable, // any other answer: the cloud, or the account's access to it, is out
};
UploadAnswer classifyUploadStatus(long status);
// The same with progress: true when every file reached every operation, at least one file was offered
// and at least one operation was found. An upload refused with 401 or 403 is sent once more with a fresh
// token (once per call). Once an operation gives no answer at all (time-out, network or TLS failure), its
// remaining files wait for the next call: an outage costs one time-out per operation, not one per file.
bool UploadCsvFiles(const CloudSettings& settings,
                    const std::vector<std::string>& files,
                    const UploadProgress& progress);

// "" when the cloud accepted the file, "Error" otherwise. calledOff, when given, tells whether the upload
// was called off.
std::string UploadCsvFile(const CloudSettings& settings,
                          const std::string& accessToken,
                          const std::string& operationId,
                          const std::string& filePath,
                          bool* calledOff = nullptr);

// Gathers the operations of the sub-tenants of the user's tenant into UploadTargets(); true when the walk
// ended normally. Targets gathered before a failure stay.
bool BuildSubTenantTargets(const CloudSettings& settings);

} // namespace cloud
