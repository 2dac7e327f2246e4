#pragma once

#include <string>
#include <vector>

namespace cloud {

// What the tenant, type and operation scans found last. The id and name lists are used from index 1;
// index 0 stays empty.
struct CloudLookupState
{
    std::string CurrentTenantId;
    std::string OperationTypeId;
    std::string TenantTypeId;
    std::vector<std::string> TenantIds{""};
    std::vector<std::string> TenantNames{""};
    std::vector<std::string> OperationIds{""};
    std::vector<std::string> OperationNames{""};
    bool OperationsScanned = false; // false until the first operations scan of the process
};

CloudLookupState& lookupState();

} // namespace cloud
