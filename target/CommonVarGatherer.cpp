/*
 * Gathers, for one collector, the enabled variable ids of every facility. The root Facility table
 * is read first, and each facility's own database is then opened to list its variables.
 * ADHOCAddVariable keeps one ordered, duplicate-free list per upper-cased facility key, and
 * m_facilityIndex maps each key to its slot in m_lists. MoveFirst then walks the lists as two
 * nested cursors, one over facilities and one over the current facility's variables. Facilities
 * whose variables could not be read are collected in m_unreadFacilities and checked against
 * LookupLastRun. ReadAboutCollector separately loads the collector's g2_server row and works out
 * its current time-zone offset.
 */
#include "target/CommonVarGatherer.h"

#include <algorithm>

#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/Procedures.h"
#include "target/Services.h"

namespace target {
namespace {

using platform::db::CursorType;
using platform::db::LockType;
using procedures::numberOrZero;

// Error handler for trap that drops the error. The trapped body then simply stops, leaving
// whatever it had already set.
void ignore(int32_t, const std::string&) {}

// A date column read as a date; false for NULL or a text that is no date.
bool readDate(const vb::Variant& v, vb::VbDate& out)
{
    // Anything other than a date value or a parsable text, such as a number, also gives false.
    if (v.isNull() || v.isEmpty()) {
        return false;
    }
    if (v.type() == vb::VarType::Date) {
        out = v.asDate();
        return true;
    }
    return v.isString() ? vb::TryParseDate(v.asString(), out) : false;
}

} // namespace

CommonVarGatherer::CommonVarGatherer()
    : FacilID2FacilNameHash(std::make_shared<foundation::HashTable>())
    , FacilID2ainfoHash(std::make_shared<foundation::HashTable>())
    , LookupLastRun(std::make_shared<CommonLastRun>())
{
}

bool CommonVarGatherer::ReadKestDRAV(int32_t interface_id, platform::db::Connection& aRootCNN)
{
    // The name and info tables and the unread list start fresh on each read. The variable lists in
    // m_lists are reset only by Clear, so a second read adds to the lists of the first.
    FacilID2FacilNameHash = std::make_shared<foundation::HashTable>();
    FacilID2ainfoHash = std::make_shared<foundation::HashTable>();
    m_unreadFacilities.clear();
    return vb::trap(
        [&] {
            // A LIMITFACILITY setting restricts the run to that one facility, compared upper-cased
            // with the upper-cased filename.
            const std::string limit = vb::UCase(configText("OPTIONS\\NOIU\\LIMITFACILITY"));
            platform::db::Recordset rs;
            if (!limit.empty()) {
                writeLog("Limiting gathering variables to facility: " + limit, 1);
                rs.open("Select upper(filename),name from Facility where upper(filename) = ? order by upper(filename)",
                        aRootCNN,
                        {vb::Variant(limit)},
                        CursorType::Static,
                        LockType::ReadOnly);
            } else {
                const std::string sql = "Select upper(filename),name from Facility order by upper(filename)";
                writeLog("Facility SQL - " + sql, 5);
                rs.open(sql, aRootCNN, CursorType::Static, LockType::ReadOnly);
            }
            writeLog("Found '" + std::to_string(rs.recordCount()) + "'" + " Facilities", 5);
            for (; !rs.eof(); rs.moveNext()) {
                // The facility's variables are read before its name is stored. A failure in
                // readFacilityVariables is handled inside that method, so the loop goes on to the
                // next facility.
                const std::string key = vb::UCase(vb::Trim(vb::Concat(rs.value(0))));
                writeLog("Processing Facility '" + key + "'", 5);
                readFacilityVariables(interface_id, key);
                FacilID2FacilNameHash->Add(key, vb::Variant(vb::Concat(rs.value(1))));
            }
            // Set only when every facility row was processed without a trapped error.
            m_collectorID = interface_id;
        },
        ignore);
}

void CommonVarGatherer::readFacilityVariables(int32_t interface_id, const std::string& key)
{
    // Each facility gets its own connection manager and connection. A manager that cannot be set
    // up counts the facility as unread, just like a failed query.
    ConnectionManager cm;
    if (!InitTargetConnectionManager(cm)) {
        showExclamation("Unable to init Kest DRAV Connection Manager", {});
        m_unreadFacilities.push_back(key);
        return;
    }
    platform::db::Connection cnn;
    vb::trap(
        [&] {
            cm.ConfigCnn4FACILITY(cnn, key);
            cnn.open();
            const std::string sql =
                "Select Varid from Vardesc where G2_Interface_ID = ? and G2_Enabled = -1 order by varid";
            writeLog("SQL to collect variables from Facility '" + key + "' - " + sql, 5);
            platform::db::Recordset rs;
            rs.open(sql, cnn, {vb::Variant(interface_id)}, CursorType::Static, LockType::ReadOnly);
            for (; !rs.eof(); rs.moveNext()) {
                const int32_t id = vb::CLng(rs.value(0));
                // Checking the log level first avoids building the message for every variable when
                // level 5 is not written.
                if (logWouldWrite(5)) {
                    writeLog("Adding Variable to List : Facility - " + key + " VarID - " + std::to_string(id), 5);
                }
                // An error raised here, such as the one for an empty key, is caught by the handler
                // below and marks the facility unread.
                ADHOCAddVariable(key, id);
            }
            rs.close();
            cnn.close();
        },
        [&](int32_t number, const std::string& description) {
            // Its variables are not imported; the run must say so rather than pass over the facility.
            m_unreadFacilities.push_back(key);
            logActivity("Unable to read the variables of facility '" + key +
                            "' from Kest DRAV: " + ConnectionErrorText(vb::VbError(number, description), cnn),
                        0);
        });
}

bool CommonVarGatherer::ReadAboutCollector(int32_t interface_id, platform::db::Connection& aRootCNN)
{
    bool found = false;
    // An empty error text after a false result means the query ran but found no row; a filled one
    // means the query itself failed.
    m_collectorReadError.clear();
    vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("Select audituser, audittimestamp, name,description,enabled,override_audituser,"
                    "collector_dateadjust, collector_nvxtimezoneid from g2_server where interface_id=?",
                    aRootCNN,
                    {vb::Variant(interface_id)},
                    CursorType::Static,
                    LockType::ReadOnly);
            if (rs.eof()) {
                return;
            }
            m_collectorName = vb::Trim(vb::Concat(rs.value("name")));
            m_collectorDescription = vb::Trim(vb::Concat(rs.value("description")));
            m_collectorEnabled = numberOrZero(rs.value("enabled")) != 0;
            m_collectorWriteAsUser = vb::Trim(vb::Concat(rs.value("override_audituser")));
            m_collectorChangedAuditUser = vb::Trim(vb::Concat(rs.value("audituser")));
            vb::VbDate changed;
            // An audit timestamp that is NULL or cannot be read as a date is stored as the zero
            // date.
            m_collectorChangedTimeStamp = readDate(rs.value("audittimestamp"), changed) ? changed : vb::VbDate();
            m_collectorID = interface_id;
            m_collectorTimeZoneID = static_cast<int32_t>(numberOrZero(rs.value("collector_nvxtimezoneid")));
            m_collectorDateAdjust = numberOrZero(rs.value("collector_dateadjust"));
            rs.close();
            // The time zone id must already be stored, because readTimeZoneOffset looks up the
            // bias rows by m_collectorTimeZoneID.
            readTimeZoneOffset(aRootCNN);
            found = true;
        },
        [&](int32_t number, const std::string& description) {
            // A lost connection or a refused statement: no answer about the row.
            m_collectorReadError = std::to_string(number) + " - " + description;
        });
    return found;
}

// Returns the offset from UTC in the same units as the bias, negated. For example, a standard bias
// of 300 gives -300. Without a daylight start the standard bias always applies. Without a standard
// start, the else branch is taken with beforeStandardStart false, so the standard bias applies
// too.
double CommonVarGatherer::zoneOffset(int32_t biasStandard,
                                     int32_t biasDaylight,
                                     const vb::VbDate* startStandard,
                                     const vb::VbDate* startDaylight,
                                     vb::VbDate now)
{
    if (!startDaylight) {
        return -biasStandard;
    }
    bool daylight = false;
    const bool afterDaylightStart = vb::compareDates(now, *startDaylight) >= 0;
    const bool beforeStandardStart = startStandard && vb::compareDates(now, *startStandard) < 0;
    // If standard time starts in April and daylight time in October, then a date in December is
    // after the daylight start and counts as daylight. A date in June falls between the two starts
    // and counts as standard.
    if (startStandard && vb::compareDates(*startStandard, *startDaylight) < 0) {
        // Southern zones: daylight time runs over the year end.
        daylight = afterDaylightStart || beforeStandardStart;
    } else {
        // Northern zones: daylight from its start up to, but not including, the standard start.
        daylight = afterDaylightStart && beforeStandardStart;
    }
    return daylight ? -biasDaylight : -biasStandard;
}

void CommonVarGatherer::readTimeZoneOffset(platform::db::Connection& aRootCNN)
{
    const vb::VbDate now = vb::Now();
    // The local machine's own offset, converted from seconds to minutes.
    m_interfaceTimezoneOffset = vb::GetUTCOffsetSeconds(now) / 60.0;
    // Stays 0 when the zone has no bias row for the current year or the query fails.
    m_collectorTimeZoneOffset = 0;
    vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("select bias_standard, bias_daylight , start_standard, start_daylight from nvxtimezone_bias "
                    "where nvxtimezoneid = ? and yearid=?",
                    aRootCNN,
                    {vb::Variant(m_collectorTimeZoneID), vb::Variant(int32_t(vb::fields(now).year))},
                    CursorType::Static,
                    LockType::ReadOnly);
            if (rs.eof()) {
                return;
            }
            const auto biasStandard = static_cast<int32_t>(numberOrZero(rs.value(0)));
            const auto biasDaylight = static_cast<int32_t>(numberOrZero(rs.value(1)));
            vb::VbDate startStandard;
            vb::VbDate startDaylight;
            const bool hasStandard = readDate(rs.value(2), startStandard);
            const bool hasDaylight = readDate(rs.value(3), startDaylight);
            m_collectorTimeZoneOffset = zoneOffset(biasStandard,
                                                   biasDaylight,
                                                   hasStandard ? &startStandard : nullptr,
                                                   hasDaylight ? &startDaylight : nullptr,
                                                   now);
        },
        ignore);
}

bool CommonVarGatherer::ADHOCAddVariable(const std::string& FacilityID, int32_t VarId)
{
    const std::string key = vb::UCase(FacilityID);
    const vb::Variant index = m_facilityIndex.item(key); // raises 1001 for an empty key
    if (index.isEmpty()) {
        // A new facility takes the next slot in m_lists, and its list starts with this id in both
        // the set and the ordered vector.
        m_facilityIndex.Add(key, vb::Variant(static_cast<int32_t>(m_lists.size())));
        m_lists.push_back({{VarId}, {VarId}});
        ++m_variableCount;
        return true;
    }
    FacilityList& list = m_lists[static_cast<size_t>(index.asLong())];
    // The set ignores a repeated id, so ids keep the order of their first appearance and
    // m_variableCount counts each id only once per facility.
    if (list.listed.insert(VarId).second) {
        list.ids.push_back(VarId);
        ++m_variableCount;
    }
    return true;
}

bool CommonVarGatherer::UnreadFacilityOwesSlots() const
{
    // An unread facility that already has a stored last run has its import skipped this time, so
    // slots after that last run are still owed.
    return std::any_of(m_unreadFacilities.begin(), m_unreadFacilities.end(), [&](const std::string& key) {
        return LookupLastRun->HasLastRun(key);
    });
}

// The cursors are not reset, so MoveFirst must be called before iterating again.
void CommonVarGatherer::Clear()
{
    m_facilityIndex.RemoveAll();
    m_lists.clear();
    m_variableCount = 0;
}

int32_t CommonVarGatherer::TotalFacility() const
{
    return static_cast<int32_t>(m_lists.size());
}

// Copies the id list of the facility under the cursor. The cursor must be within m_facilityKeys.
void CommonVarGatherer::loadCurrentIds()
{
    const vb::Variant index = m_facilityIndex.item(m_facilityKeys[static_cast<size_t>(m_facilityCursor)]);
    m_currentIds = m_lists[static_cast<size_t>(index.asLong())].ids;
}

void CommonVarGatherer::MoveFirst()
{
    m_facilityCursor = -1;
    m_variableCursor = -1;
    m_facilityKeys.clear();
    m_currentIds.clear();
    // With no variables, both cursors stay at -1, so EOF_Facility and EOF_Variable are both true
    // at once.
    if (m_variableCount == 0) {
        return;
    }
    m_facilityKeys = m_facilityIndex.keys();
    m_facilityCursor = 0;
    m_variableCursor = 0;
    loadCurrentIds();
}

bool CommonVarGatherer::EOF_Facility() const
{
    // -1 means MoveFirst has not been called or found nothing.
    return m_facilityCursor == -1 || m_facilityCursor >= static_cast<int32_t>(m_facilityKeys.size());
}

void CommonVarGatherer::MoveNext_Facility()
{
    if (m_facilityCursor == -1) {
        return;
    }
    ++m_facilityCursor;
    // After the last facility the cursor moves past the end, and m_currentIds keeps the ids of the
    // previous facility.
    if (m_facilityCursor < static_cast<int32_t>(m_facilityKeys.size())) {
        loadCurrentIds();
        m_variableCursor = 0;
    }
}

std::string CommonVarGatherer::Current_Facility() const
{
    if (EOF_Facility()) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    return vb::UCase(m_facilityKeys[static_cast<size_t>(m_facilityCursor)]);
}

bool CommonVarGatherer::EOF_Variable() const
{
    return m_variableCursor == -1 || m_variableCursor >= static_cast<int32_t>(m_currentIds.size());
}

void CommonVarGatherer::MoveNext_Variable()
{
    // Before MoveFirst, or when it found nothing, the cursor stays at -1, which EOF_Variable
    // reports as the end.
    if (m_variableCursor != -1) {
        ++m_variableCursor;
    }
}

int32_t CommonVarGatherer::Current_Variable() const
{
    if (EOF_Variable()) {
        // Reading past the end raises subscript out of range instead of indexing beyond
        // m_currentIds.
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    return m_currentIds[static_cast<size_t>(m_variableCursor)];
}

} // namespace target
