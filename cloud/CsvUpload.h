#pragma once

#include "cloud/CloudSettings.h"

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

// "" when the cloud accepted the file, "Error" otherwise.
std::string UploadCsvFile(const CloudSettings& settings,
                          const std::string& accessToken,
                          const std::string& operationId,
                          const std::string& filePath);

// Gathers the operations of the sub-tenants of the user's tenant into UploadTargets(); true when the walk
// ended normally. Targets gathered before a failure stay.
bool BuildSubTenantTargets(const CloudSettings& settings);

} // namespace cloud
