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

namespace target {

// The variables one run imports: the facilities of the root database and, per facility, the enabled
// variables linked to the collector; with the collector's record and the run's last-run object.
class CommonVarGatherer
{
  public:
    CommonVarGatherer();

    // Facility key (upper-cased file name) to display name, every facility listed.
    std::shared_ptr<foundation::HashTable> FacilID2FacilNameHash;
    std::shared_ptr<foundation::HashTable> FacilID2ainfoHash;
    std::shared_ptr<CommonLastRun> LookupLastRun;

    // Lists the facilities and the collector's enabled variables of each; false on any error of the
    // listing. A facility database that cannot be read is skipped.
    bool ReadKestDRAV(int32_t interface_id, platform::db::Connection& aRootCNN);
    // Reads the collector's row of g2_server and its time-zone offsets; false when it has no row.
    bool ReadAboutCollector(int32_t interface_id, platform::db::Connection& aRootCNN);
    // Adds the variable unless the facility lists it already; raises 1001 for an empty facility id.
    bool ADHOCAddVariable(const std::string& FacilityID, int32_t VarId);
    void Clear();

    int32_t TotalFacility() const;
    int32_t TotalVariable() const { return m_variableCount; }

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    std::string Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    int32_t Current_Variable() const;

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

    // Copies the collector record of another catalogue of either kind.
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

    // Minutes east of UTC of a zone row at the given local time: the daylight bias inside the daylight
    // period (which wraps the year end when standard time starts first), else the standard bias.
    static double zoneOffset(int32_t biasStandard,
                             int32_t biasDaylight,
                             const vb::VbDate* startStandard,
                             const vb::VbDate* startDaylight,
                             vb::VbDate now);

  private:
    struct FacilityList
    {
        std::vector<int32_t> ids;
        std::unordered_set<int32_t> listed;
    };

    void readFacilityVariables(int32_t interface_id, const std::string& key);
    void readTimeZoneOffset(platform::db::Connection& aRootCNN);
    void loadCurrentIds();

    // Facility key to its index in m_lists; enumerated in the table's order by the walk.
    foundation::HashTable m_facilityIndex;
    std::vector<FacilityList> m_lists;
    int32_t m_variableCount = 0;

    int32_t m_facilityCursor = -1;
    std::vector<std::string> m_facilityKeys;
    int32_t m_variableCursor = -1;
    std::vector<int32_t> m_currentIds;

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

} // namespace target
