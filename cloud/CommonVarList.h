#pragma once

#include "cloud/CloudSettings.h"

#include <string>
#include <vector>

namespace cloud {

// One parameter line of the variable-list file.
struct VarListRow
{
    std::string Location;
    std::string Test;
    std::string Ud1; // always empty
    std::string DecPlaces;
    std::string VarType;
};

// Builds the CSV variable-list file from the cloud catalogue: the parameter twins (type COLUMN) below the
// configured operation that are bound to a source tag, with a variable-type letter from their sub-type.
class CommonVarList
{
  public:
    static constexpr const char* HeaderLine = "Location,Test,Ud1,DecPlaces,VarType";

    // True when at least one parameter was found and the file was replaced.
    static bool CreateVarList(const CloudSettings& settings);

    static void ParseTwinTypeIds(const std::string& answer);
    static std::string GetTwinSubTypes(const CloudSettings& settings, const std::string& token);
    static void ParseTwinSubTypes(const std::string& answer);
    static std::string GetParameters(const CloudSettings& settings, const std::string& token);
    static void ParseParameters(const std::string& answer);
    static std::string GetVarTypeCode(bool isNumeric,
                                      const std::string& subTypeId,
                                      const std::string& bindingId,
                                      const std::string& dataSource);
    // First index from start whose entry equals text regardless of case; -1 when none.
    static int FindStringIndex(const std::string& text, int start, const std::vector<std::string>& list);
    // Replaces the file atomically: a failed write leaves the old file as it was.
    static bool WriteVarListFile(const CloudSettings& settings);

    // Module state of the last build.
    static std::string VarListAccessToken;
    static std::string ColumnTypeId;
    static std::vector<std::string> TwinSubTypeIds; // slots 1 15 minutes, 2 hour, 3 4 hours, 4 daily
    static std::vector<VarListRow> VarListTable;
    static bool VarListFound;
};

} // namespace cloud
