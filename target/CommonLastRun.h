#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "foundation/vb/VbDate.h"

namespace platform::db {
class Connection;
}

namespace target {

// Date range and lock date of every facility of a run, and the last run stored after a facility's
// unattended import.
class CommonLastRun
{
  public:
    CommonLastRun(); // default start and end: now

    void DefaultStart(vb::VbDate d) { m_defaultStart = d; }
    // The setting the default start was read from, named when a range cannot be imported.
    void DefaultStartSetting(const std::string& setting) { m_defaultStartSetting = setting; }
    void DefaultEnd(vb::VbDate d) { m_defaultEnd = d; }

    // Reads the collector's last runs (service mode only; interactively the table stays empty and only
    // the facilities that have one are noted, for HasLastRun).
    bool ReadKestDRAV(int32_t interface_id, platform::db::Connection& aRootCNN);
    // Reads the lock date of each facility of the "~"-joined list. A facility whose read fails is
    // marked unreadable (LockDateUnreadable) and gets no lock date; the others are read all the same.
    // True when every one was read.
    bool ReadKestDRAVFacilLockDates(const std::string& RequestedFacilityTilda);

    // The facility's last run, else the default start; never before the facility's lock date, when it has one.
    vb::VbDate startdate(const std::string& FacilityID);
    // Where startdate took the facility's start from: its last run stored in Kest DRAV, or the setting of
    // the default start ("the range selected" without one).
    std::string startOrigin(const std::string& FacilityID) const;
    vb::VbDate enddate(const std::string& FacilityID) const;
    // The zero date for a facility without a lock date.
    vb::VbDate LockDate(const std::string& FacilityID) const;
    bool ViolatesLockDate(const std::string& FacilityID) const;
    // True for a facility of the last lock-date read whose lock date could not be read.
    bool LockDateUnreadable(const std::string& FacilityID) const;
    // True in service mode for a facility whose last run was not read because the read of the last
    // runs failed: its range starts at the default, which may lie after slots it still owes.
    bool LastRunUnread(const std::string& FacilityID) const;
    // True when the read of the last runs found one stored for the facility (interactively too).
    bool HasLastRun(const std::string& FacilityID) const;
    // The first slot this run imported into the facility, when a variable caught up from before its start:
    // the facility's calculation request then starts on that slot's day.
    void ImportedFrom(const std::string& FacilityID, vb::VbDate from);

    // Stores l as the facility's last run (and a calculation request when configured, in one
    // transaction with it where the driver allows: a failed request leaves the last run as it was);
    // false after a level-0 log line on any error.
    bool PersistLastRunDate(int32_t interface_id, const std::string& facilID, vb::VbDate l);

    // A lock-date text: "yyyy-mm-dd[ hh:mm:ss]" or "mm/dd/yyyy[ hh:mm:ss]"; false for anything else.
    static bool parseLockDate(const std::string& text, vb::VbDate& out);

  private:
    // Reads one facility's lock date; false when the read fails.
    bool readLockDate(const std::string& facility, vb::VbDate& lockDate) const;
    void submitCalcRequest(platform::db::Connection& cnn, const std::string& facilID, vb::VbDate l);

    vb::VbDate m_defaultStart;
    vb::VbDate m_defaultEnd;
    std::string m_defaultStartSetting;
    std::set<std::string> m_defaulted; // upper-cased facility keys that startdate gave the default start
    std::unordered_map<std::string, vb::VbDate> m_lastRuns;
    std::unordered_map<std::string, vb::VbDate> m_lockDates;
    std::unordered_map<std::string, vb::VbDate> m_importedFrom; // upper-cased facility keys
    std::set<std::string> m_unreadable;
    bool m_lastRunsFailed = false;
    std::set<std::string> m_lastRunsRead; // upper-cased facility keys
};

} // namespace target
