/*
 * Keeps per-facility start dates, lock dates and the storing of a finished run. ReadKestDRAV loads
 * each facility's last run from g2_server_run on the root connection, and
 * ReadKestDRAVFacilLockDates opens each facility's own database to read its LockDate setting;
 * startdate then combines the two, raising a last run that lies before the lock date. ImportedFrom
 * collects the earliest slot written per facility during the import. PersistLastRunDate stores the
 * new last run and, when configured, a calculation request whose start reaches back to that slot.
 * Lookups by facility use the upper-case name.
 */
#include "target/CommonLastRun.h"

#include <regex>

#include "foundation/SettingValue.h"
#include "foundation/NetInfo.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/LastRunSession.h"
#include "target/Services.h"

namespace target {
namespace {

using platform::db::CursorType;
using platform::db::LockType;

// A key with no entry gives the zero date.
vb::VbDate lookup(const std::unordered_map<std::string, vb::VbDate>& table, const std::string& key)
{
    auto it = table.find(key);
    return it == table.end() ? vb::VbDate() : it->second;
}

// As every other date of the log: 24-hour, with its time also at midnight.
std::string dateText(vb::VbDate d)
{
    return vb::LogDateText(d);
}

// Starts a transaction when the driver supports one; false (and nothing started) otherwise.
bool beginTransaction(platform::db::Connection& cnn)
{
    try {
        cnn.beginTrans();
        return true;
    } catch (const platform::db::DbError&) {
        // The driver's error is cleared, so the refused attempt leaves nothing on the connection
        // for later code to read.
        cnn.clearErrors();
        return false;
    }
}

bool validDate(int year, int month, int day, int hour, int minute, int second)
{
    // Years below 100 are refused, so two-digit years never reach dateSerial. Hour, minute and
    // second need only upper bounds, since the patterns admit no sign.
    if (year < 100 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // dateSerial rolls a day past the month's end into the next month, so the round trip catches
    // it: 4/31 comes back as May 1, the month differs, and the text is refused.
    const vb::DateFields f = vb::fields(vb::dateSerial(year, month, day));
    return f.month == month && f.day == day;
}

} // namespace

// Start and end both begin at construction time; startdate falls back to m_defaultStart for a
// facility without a last run.
CommonLastRun::CommonLastRun()
    : m_defaultStart(vb::Now())
    , m_defaultEnd(m_defaultStart)
{
}

bool CommonLastRun::ReadKestDRAV(int32_t interface_id, platform::db::Connection& aRootCNN)
{
    // Every result of an earlier read is dropped first, so a failed read never leaves stale last
    // runs behind.
    m_lastRuns.clear();
    m_defaulted.clear();
    m_lastRunsRead.clear();
    m_lastRunsFailed = false;
    // In interactive mode no last runs are used and read errors are ignored. m_lastRunsFailed
    // stays false there, so LastRunUnread is false for every facility.
    if (!serviceMode()) {
        // The range is the operator's; which facilities this collector imported before still tells
        // whether one whose variables could not be listed holds some of its variables.
        vb::trap(
            [&] {
                platform::db::Recordset rs;
                rs.open("Select Filename from g2_server_run where interface_id = ?",
                        aRootCNN,
                        {vb::Variant(interface_id)},
                        CursorType::Static,
                        LockType::ReadOnly);
                for (; !rs.eof(); rs.moveNext()) {
                    m_lastRunsRead.insert(vb::UCase(vb::CStr(rs.value(0))));
                }
            },
            [](int32_t, const std::string&) {});
        return true;
    }
    const bool read = vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("Select Filename,lastrun from g2_server_run where interface_id = ?",
                    aRootCNN,
                    {vb::Variant(interface_id)},
                    CursorType::Static,
                    LockType::ReadOnly);
            for (; !rs.eof(); rs.moveNext()) {
                const std::string facility = vb::CStr(rs.value(0));
                const vb::VbDate lastRun = vb::CDate(rs.value(1));
                // A second row for the same facility name raises DuplicateKey, which ends the read
                // as failed; rows read before it stay in the maps.
                if (!m_lastRuns.emplace(facility, lastRun).second) {
                    vb::raiseError(vb::err::DuplicateKey);
                }
                // The read set holds upper-case names, so HasLastRun and LastRunUnread match a
                // name in any case.
                m_lastRunsRead.insert(vb::UCase(facility));
                writeLog("Last Run Date for facility " + facility + " was detected to be " + dateText(lastRun), 0);
            }
        },
        [](int32_t, const std::string&) {});
    // A failed read marks every facility it did not reach as unread.
    m_lastRunsFailed = !read;
    return read;
}

bool CommonLastRun::HasLastRun(const std::string& FacilityID) const
{
    return m_lastRunsRead.count(vb::UCase(FacilityID)) != 0;
}

bool CommonLastRun::LastRunUnread(const std::string& FacilityID) const
{
    // True only after a failed service-mode read, and only for facilities that read did not reach.
    return m_lastRunsFailed && m_lastRunsRead.count(vb::UCase(FacilityID)) == 0;
}

bool CommonLastRun::ReadKestDRAVFacilLockDates(const std::string& RequestedFacilityTilda)
{
    bool all = true;
    // Each name between "~" is read on its own; one failure does not stop the others.
    for (const std::string& facility : vb::Split(RequestedFacilityTilda, "~")) {
        vb::VbDate lockDate;
        if (!readLockDate(facility, lockDate)) {
            // A failed read drops any lock date kept from an earlier call, so the facility has no
            // bound rather than a stale one. LockDateUnreadable reports it until a later read
            // succeeds.
            m_lockDates.erase(facility);
            m_unreadable.insert(vb::UCase(facility));
            all = false;
            continue;
        }
        m_unreadable.erase(vb::UCase(facility));
        m_lockDates[facility] = lockDate;
    }
    return all;
}

bool CommonLastRun::readLockDate(const std::string& facility, vb::VbDate& lockDate) const
{
    return vb::trap(
        [&] {
            // The default that is kept when no LockDate row exists or its value is NULL or cannot
            // be parsed.
            lockDate = vb::makeDate(1970, 1, 1);
            ConnectionManager cm;
            if (!InitTargetConnectionManager(cm)) {
                vb::raiseError(vb::err::InvalidProcedureCall, "Unable to init Kest DRAV Connection Manager");
            }
            platform::db::Connection cnn;
            // A separate connection per facility, configured for that facility's database and
            // closed after the read.
            cm.ConfigCnn4FACILITY(cnn, facility);
            cnn.open();
            platform::db::Recordset rs;
            rs.open("Select curvalue from Settings Where Setting = 'LockDate'",
                    cnn,
                    CursorType::Static,
                    LockType::ReadOnly);
            if (rs.eof()) {
                return;
            }
            const vb::Variant& value = rs.value(0);
            vb::VbDate parsed;
            // A date column is taken as it is; text is parsed in the two accepted layouts.
            if (value.type() == vb::VarType::Date) {
                lockDate = value.asDate();
            } else if (!value.isNull() && parseLockDate(vb::Concat(value), parsed)) {
                lockDate = parsed;
            }
            rs.close();
            cnn.close();
            logActivity("Facility " + facility + " lockdate set to " + dateText(lockDate), 9);
        },
        [](int32_t, const std::string&) {});
}

// Accepts "yyyy-m-d" or "m/d/yyyy", each with an optional " h:mm:ss". Anything else, or fields
// outside the calendar, gives false and leaves out unchanged. In the slash layout the first number
// is the month and the second the day.
bool CommonLastRun::parseLockDate(const std::string& text, vb::VbDate& out)
{
    static const std::regex iso(R"((\d{4})-(\d{1,2})-(\d{1,2})(?: (\d{1,2}):(\d{2}):(\d{2}))?)");
    static const std::regex us(R"((\d{1,2})/(\d{1,2})/(\d{4})(?: (\d{1,2}):(\d{2}):(\d{2}))?)");
    // Only surrounding blanks are removed; regex_match needs the whole remaining text to match.
    const std::string t = vb::Trim(text);
    std::smatch m;
    int year = 0, month = 0, day = 0;
    if (std::regex_match(t, m, iso)) {
        year = std::stoi(m[1]);
        month = std::stoi(m[2]);
        day = std::stoi(m[3]);
    } else if (std::regex_match(t, m, us)) {
        month = std::stoi(m[1]);
        day = std::stoi(m[2]);
        year = std::stoi(m[3]);
    } else {
        return false;
    }
    // A missing time means midnight.
    const int hour = m[4].matched ? std::stoi(m[4]) : 0;
    const int minute = m[5].matched ? std::stoi(m[5]) : 0;
    const int second = m[6].matched ? std::stoi(m[6]) : 0;
    if (!validDate(year, month, day, hour, minute, second)) {
        return false;
    }
    out = vb::makeDate(year, month, day, hour, minute, second);
    return true;
}

vb::VbDate CommonLastRun::startdate(const std::string& FacilityID)
{
    // try_emplace stores the default for a facility without a last run and records it as
    // defaulted, so startOrigin does not present it as stored.
    const std::string key = vb::UCase(FacilityID);
    const auto [it, defaulted] = m_lastRuns.try_emplace(key, m_defaultStart);
    if (defaulted) {
        m_defaulted.insert(key);
    }
    vb::VbDate start = it->second;
    // Without a lock date (none read, as on a CSV-listed run) the zero date is no bound: a start
    // before 1900 is taken as written.
    const auto lock = m_lockDates.find(key);
    // A start before the lock date is raised to it: a last run two days before the lock date
    // returns the lock date. The raised value is not stored back into m_lastRuns.
    if (lock != m_lockDates.end() && vb::compareDates(start, lock->second) < 0) {
        start = lock->second;
    }
    return start;
}

std::string CommonLastRun::startOrigin(const std::string& FacilityID) const
{
    const std::string key = vb::UCase(FacilityID);
    // A facility counts as stored only when its entry came from ReadKestDRAV, not from startdate's
    // default.
    if (m_lastRuns.count(key) != 0 && m_defaulted.count(key) == 0) {
        return "the last run stored for facility " + FacilityID + " in Kest DRAV";
    }
    // The configured start description, else a generic phrase.
    return m_defaultStartSetting.empty() ? std::string("the range selected") : m_defaultStartSetting;
}

vb::VbDate CommonLastRun::enddate(const std::string&) const
{
    // Every facility gets the same end.
    return m_defaultEnd;
}

vb::VbDate CommonLastRun::LockDate(const std::string& FacilityID) const
{
    return lookup(m_lockDates, vb::UCase(FacilityID));
}

bool CommonLastRun::ViolatesLockDate(const std::string& FacilityID) const
{
    // True when the run's end lies before the facility's lock date.
    return vb::compareDates(enddate(FacilityID), LockDate(FacilityID)) < 0;
}

bool CommonLastRun::LockDateUnreadable(const std::string& FacilityID) const
{
    return m_unreadable.count(vb::UCase(FacilityID)) != 0;
}

void CommonLastRun::ImportedFrom(const std::string& FacilityID, vb::VbDate from)
{
    // Keeps the earliest date reported per facility; a later date never moves it.
    const auto [it, added] = m_importedFrom.try_emplace(vb::UCase(FacilityID), from);
    if (!added && vb::compareDates(from, it->second) < 0) {
        it->second = from;
    }
}

// Stores one facility's last run in g2_server_run on the root connection, updating its row or
// adding one, along with the audit user, host details and program path. True when everything,
// including an optional calculation request, succeeded; any raised error is logged at level 0 and
// gives false.
bool CommonLastRun::PersistLastRunDate(int32_t interface_id, const std::string& facilID, vb::VbDate l)
{
    return vb::trap(
        [&] {
            writeLog("PersistLastRunDate: About to Setup connection", 9);
            ConnectionManager cm;
            if (!InitTargetConnectionManager(cm)) {
                vb::raiseError(vb::err::InvalidProcedureCall, "Unable to init Kest DRAV Connection Manager");
            }
            writeLog("PersistLastRunDate: About to get NetInfo", 9);
            foundation::NetInfo host;
            host.GetNetInfo();
            writeLog("NetInfo Complete: IP=" + host.IPAddrs(), 9);
            platform::db::Connection cnn;
            cm.ConfigCnn4NVXROOT(cnn);
            cnn.open();
            writeLog("NVXROOT Connection Opened", 9);
            // Named before anything is written: a commit whose answer is lost can then be settled.
            reportLastRunSession(cnn);
            // The last run and its calculation request are stored together or not at all: a last run
            // advanced without its request would never be calculated. Closing rolls back a failure.
            const bool submit = configText("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST") == "YES";
            // A transaction is used only when a request follows and the driver supports one.
            const bool inTransaction = submit && beginTransaction(cnn);
            const std::string sql = "Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,"
                                    "NetUser,IP,LOCALPATH from g2_server_run where interface_id = ? and filename=?";
            platform::db::Recordset rs;
            rs.open(
                sql, cnn, {vb::Variant(interface_id), vb::Variant(facilID)}, CursorType::Static, LockType::Optimistic);
            writeLog("SQL " + sql, 9);
            // No row for this interface and facility yet: a new one is added. The key fields are
            // written either way.
            if (rs.eof()) {
                writeLog("Record not found, adding", 9);
                rs.addNew();
            }
            rs.field("AUDITUSER") = vb::Variant(GetAuditUser());
            rs.field("AUDITTIMESTAMP") = vb::Variant(vb::Now());
            writeLog("Audit Fields set", 9);
            rs.field("interface_id") = vb::Variant(interface_id);
            rs.field("FileName") = vb::Variant(facilID);
            rs.field("LASTRUN") = vb::Variant(l);
            writeLog("InterfaceID,FileName, LastRun set" + std::to_string(interface_id) + " " + facilID + " " +
                         dateText(l),
                     9);
            rs.field("WorkStation") = vb::Variant(host.WorkStation());
            rs.field("NetUser") = vb::Variant(host.NetUser());
            rs.field("IP") = vb::Variant(host.IPAddrs());
            writeLog("PC Info Set", 9);
            rs.field("LOCALPATH") = vb::Variant(vb::AppInfo::path());
            rs.update();
            writeLog("Rec Updated", 9);
            rs.close();
            if (submit) {
                submitCalcRequest(cnn, facilID, l);
            }
            // Committed only when beginTransaction started a transaction here.
            if (inTransaction) {
                cnn.commitTrans();
            }
            writeLog("Updated Last Run Date for facility " + facilID + " to " + dateText(l), 0);
            cnn.close();
        },
        [](int32_t number, const std::string& description) {
            writeLog("PersistLastRunDate Error: " + std::to_string(number) + " - " + description, 0);
        });
}

void CommonLastRun::submitCalcRequest(platform::db::Connection& cnn, const std::string& facilID, vb::VbDate l)
{
    try {
        // The request starts at the day of the run's start, not its time, before any shift is
        // applied.
        vb::VbDate start = vb::dateOnly(startdate(facilID));
        const char* shiftKey = "OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE";
        const int32_t shift = foundation::settingLong(shiftKey, configText(shiftKey));
        // The shift is in minutes and may be negative: -60 moves the start to 23:00 of the
        // previous day.
        if (shift != 0) {
            start = vb::DateAdd("n", shift, start);
        }
        // Slots a variable owed were written as well: their days are calculated again too.
        const auto owed = m_importedFrom.find(vb::UCase(facilID));
        // Pulled back to the day of the earliest slot written for this facility when that day lies
        // before the shifted start.
        if (owed != m_importedFrom.end() && vb::compareDates(vb::dateOnly(owed->second), start) < 0) {
            start = vb::dateOnly(owed->second);
        }
        platform::db::Recordset rs;
        rs.open("select * from CALCQUEUE where ID=0", cnn, CursorType::Static, LockType::Pessimistic);
        rs.addNew();
        // A new request with status 0 and an empty variable list, covering the start up to the new
        // last run.
        rs.field("status") = vb::Variant(int32_t(0));
        rs.field("vlist") = vb::Variant(std::string());
        rs.field("datestart") = vb::Variant(start);
        rs.field("dateend") = vb::Variant(l);
        rs.field("facility") = vb::Variant(facilID);
        rs.field("audituser") = vb::Variant(GetAuditUser());
        rs.update();
        rs.close();
        writeLog("Submitted Calc Request for facility " + facilID + " for dates from " +
                     vb::FormatDate(start, "mm/dd/yyyy hh:nn:ss") + " to " + vb::FormatDate(l, "mm/dd/yyyy hh:nn:ss"),
                 0);
    } catch (const vb::VbError& e) {
        writeLog("Unable to submit Calc Request for facility " + facilID + ": " + std::to_string(e.number) + " - " +
                     e.description,
                 0);
        // Rethrown after logging so that PersistLastRunDate's handler sees the failure and returns
        // false without committing.
        throw;
    }
}

} // namespace target
