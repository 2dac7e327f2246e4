#pragma once

#include <string>

namespace cloud {

// The process-wide CSV and cloud settings that the cloud exchange reads. The run control owns them and
// hands them in, so the cloud code keeps no copy that could go stale after the options form applies.
struct CloudSettings
{
    std::string CsvExpUrl;
    std::string CsvExpUser;
    std::string CsvExpPassword; // plain text, never logged
    std::string CsvExpPlant;
    std::string CsvExpPlantId;
    bool CsvExportSubTenants = false;
    std::string CsvInPath;
    std::string CsvInFileName;
};

} // namespace cloud
