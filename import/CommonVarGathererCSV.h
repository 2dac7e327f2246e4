#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/HashTable.h"
#include "foundation/vb/VbDate.h"
#include "target/CollectorRecord.h"
#include "target/CommonLastRun.h"

namespace platform::db {
class Connection;
}

namespace importing {

// The variables of a CSV-listed run, read from the variable-list file: every row is one variable of
// the pseudo-facility "CSVSCADA", identified by its data text (the row without double quotes, its
// commas turned into ";"). Walked like the target's catalogue.
class CommonVarGathererCSV : public target::CollectorRecord
{
  public:
    static constexpr const char* Facility = "CSVSCADA";

    CommonVarGathererCSV();

    std::shared_ptr<foundation::HashTable> FacilID2FacilNameHash;
    std::shared_ptr<foundation::HashTable> FacilID2ainfoHash; // never filled: a list has no extra info
    std::shared_ptr<target::CommonLastRun> LookupLastRun;

    // Reads CsvInPath joined with CsvInFileName. False (with an activity line) for a missing file or
    // one without rows; false for an unreadable file, a row of more than 14 fields or more than 32767
    // lines, keeping the rows listed so far.
    bool ReadKestDRAV();
    // Reads the list file at path; ReadKestDRAV with the configured path.
    bool readListFile(const std::string& path);
    // A list names no collector: nothing is read and the collector record keeps its initial values.
    bool ReadAboutCollector(int32_t, platform::db::Connection&) { return true; }
    // Adds the row to the facility unless it lists exactly that text already (letter case counts).
    bool ADHOCAddVariable(const std::string& FacilityID, std::string& VarData);
    void Clear();

    int32_t TotalFacility() const { return static_cast<int32_t>(m_lists.size()); }
    int32_t TotalVariable() const { return m_variableCount; }

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    std::string Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    std::string Current_Variable() const;

    // A list line as its data text: double quotes removed, commas turned into ";".
    static std::string dataText(const std::string& line);

  private:
    struct FacilityList
    {
        std::string key;
        std::vector<std::string> rows;
        std::unordered_set<std::string> listed;
    };

    const FacilityList* currentList() const;

    std::vector<FacilityList> m_lists; // in order of first addition
    int32_t m_variableCount = 0;
    int32_t m_facilityCursor = -1;
    int32_t m_variableCursor = -1;
};

} // namespace importing
