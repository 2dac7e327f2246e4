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

namespace target {

// The variables one run imports: the facilities of the root database and, per facility, the enabled
// variables linked to the collector; with the collector's record and the run's last-run object.
class CommonVarGatherer : public CollectorRecord
{
  public:
    CommonVarGatherer();

    // Facility key (upper-cased file name) to display name, every facility listed.
    std::shared_ptr<foundation::HashTable> FacilID2FacilNameHash;
    std::shared_ptr<foundation::HashTable> FacilID2ainfoHash;
    std::shared_ptr<CommonLastRun> LookupLastRun;

    // Lists the facilities and the collector's enabled variables of each; false on any error of the
    // listing. A facility database that cannot be read is skipped, said at level 0 and kept in
    // UnreadFacilities.
    bool ReadKestDRAV(int32_t interface_id, platform::db::Connection& aRootCNN);
    // Reads the collector's row of g2_server and its time-zone offsets; false when it has no row or it
    // could not be read (CollectorReadError says why then).
    bool ReadAboutCollector(int32_t interface_id, platform::db::Connection& aRootCNN);
    // "number - description" of the error that kept ReadAboutCollector from reading the row; "" when
    // it was read, or the collector has none.
    const std::string& CollectorReadError() const { return m_collectorReadError; }
    // Adds the variable unless the facility lists it already; raises 1001 for an empty facility id.
    bool ADHOCAddVariable(const std::string& FacilityID, int32_t VarId);
    void Clear();

    int32_t TotalFacility() const;
    int32_t TotalVariable() const { return m_variableCount; }
    // The facilities whose variables could not be listed (upper-cased keys).
    const std::vector<std::string>& UnreadFacilities() const { return m_unreadFacilities; }
    // An unread facility that this collector has a last run for: its slots wait, so a run without it
    // is not complete. Every collector lists every facility, so one it never imported does not count.
    bool UnreadFacilityOwesSlots() const;

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    std::string Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    int32_t Current_Variable() const;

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
    std::vector<std::string> m_unreadFacilities;
    std::string m_collectorReadError;
};

} // namespace target
