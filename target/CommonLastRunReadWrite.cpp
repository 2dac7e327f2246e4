/*
 * Reads and writes the g2_server_run row of one facility, keyed by collector id and filename. A
 * successful read caches the row's last run and its audit columns in the members that the getters
 * return. Both operations pick the collector through collector and return false before any query
 * when it is 0. Database errors are trapped and discarded, so they also just give false.
 */
#include "target/CommonLastRunReadWrite.h"

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace target {
namespace {

using platform::db::CursorType;
using platform::db::LockType;

// Error handler for trap that drops the number and the description, so the caller sees only a
// false result.
void ignore(int32_t, const std::string&) {}

} // namespace

bool CommonLastRunReadWrite::ReadLastRunInfo(const std::string& facilID,
                                             platform::db::Connection& aCnn,
                                             vb::VbDate* l,
                                             int32_t interface_id)
{
    const int32_t id = collector(interface_id);
    if (id == 0) {
        return false;
    }
    bool found = false;
    vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH from g2_server_run "
                    "where interface_id = ? and filename=?",
                    aCnn,
                    {vb::Variant(id), vb::Variant(facilID)},
                    CursorType::Static,
                    LockType::Pessimistic);
            // No row for this collector and facility: the call returns false, and the cached
            // members keep whatever an earlier read left in them.
            if (rs.eof() || rs.bof()) {
                return;
            }
            const vb::VbDate lastRun = vb::CDate(rs.value("LASTRUN"));
            // The last run is cached before the text columns are read, so an error in one of those
            // columns still leaves LastRun filled while the call returns false.
            m_lastRun = lastRun;
            m_hasLastRun = true;
            if (l) {
                *l = lastRun;
            }
            m_auditUser = vb::Concat(rs.value("AUDITUSER"));
            m_facilityID = vb::Concat(rs.value("FILENAME"));
            m_workStation = vb::Concat(rs.value("WORKSTATION"));
            m_netUser = vb::Concat(rs.value("NETUSER"));
            m_ip = vb::Concat(rs.value("IP"));
            m_localPath = vb::Concat(rs.value("LOCALPATH"));
            found = true;
        },
        ignore);
    return found;
}

bool CommonLastRunReadWrite::SetLastRunDate(const std::string& facilID,
                                            vb::VbDate l,
                                            platform::db::Connection& aCnn,
                                            int32_t interface_id)
{
    const int32_t id = collector(interface_id);
    if (id == 0) {
        return false;
    }
    return vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("Select INTERFACE_ID, FILENAME, LASTRUN from g2_server_run where interface_id = ? and filename=?",
                    aCnn,
                    {vb::Variant(id), vb::Variant(facilID)},
                    CursorType::Static,
                    LockType::Pessimistic);
            // When there is no row yet, a new one is added. The first call for a facility
            // therefore inserts and later calls update in place, and the key columns are written
            // in both cases.
            if (rs.eof()) {
                rs.addNew();
            }
            rs.field("interface_id") = vb::Variant(id);
            rs.field("FileName") = vb::Variant(facilID);
            rs.field("LASTRUN") = vb::Variant(l);
            rs.update();
            rs.close();
        },
        ignore);
}

std::string CommonLastRunReadWrite::LastRun() const
{
    return m_hasLastRun ? vb::GeneralDateText(m_lastRun) : std::string();
}

} // namespace target
