#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/HashTable.h"
#include "foundation/vb/VbDate.h"
#include "target/CommonLastRun.h"

namespace platform::db {
class Connection;
}

namespace importing {

// The variables of a CSV-listed run, read from the variable-list file: every row is one variable of
// the pseudo-facility "CSVSCADA", identified by its data text (the row without double quotes, its
// commas turned into ";"). Walked like the target's catalogue.
class CommonVarGathererCSV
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

    const std::string& CollectorName() const { return m_collectorName; }
    const std::string& CollectorDescription() const { return m_collectorDescription; }
    bool CollectorEnabled() const { return m_collectorEnabled; }
    const std::string& CollectorWriteAsUser() const { return m_collectorWriteAsUser; }
    const std::string& CollectorChangedAuditUSer() const { return m_collectorChangedAuditUser; }
    vb::VbDate CollectorChangedTimeStamp() const { return m_collectorChangedTimeStamp; }
    int32_t CollectorID() const { return m_collectorID; }
    int32_t CollectorTimeZoneID() const { return m_collectorTimeZoneID; }
    double CollectorTimeZoneOffset() const { return m_collectorTimeZoneOffset; }
    double CollectorDateAdjust() const { return m_collectorDateAdjust; }
    double InterfaceTimezoneOffset() const { return m_interfaceTimezoneOffset; }

    template <class Gatherer> void CopyCollectorInfo(const Gatherer& x)
    {
        m_collectorChangedAuditUser = x.CollectorChangedAuditUSer();
        m_collectorChangedTimeStamp = x.CollectorChangedTimeStamp();
        m_collectorDateAdjust = x.CollectorDateAdjust();
        m_collectorDescription = x.CollectorDescription();
        m_collectorEnabled = x.CollectorEnabled();
        m_collectorID = x.CollectorID();
        m_collectorName = x.CollectorName();
        m_collectorTimeZoneID = x.CollectorTimeZoneID();
        m_collectorTimeZoneOffset = x.CollectorTimeZoneOffset();
        m_collectorWriteAsUser = x.CollectorWriteAsUser();
        m_interfaceTimezoneOffset = x.InterfaceTimezoneOffset();
    }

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

    std::string m_collectorName;
    std::string m_collectorDescription;
    bool m_collectorEnabled = false;
    std::string m_collectorWriteAsUser;
    std::string m_collectorChangedAuditUser;
    vb::VbDate m_collectorChangedTimeStamp;
    int32_t m_collectorID = 0;
    int32_t m_collectorTimeZoneID = 0;
    double m_collectorTimeZoneOffset = 0;
    double m_collectorDateAdjust = 0;
    double m_interfaceTimezoneOffset = 0;
};

} // namespace importing
