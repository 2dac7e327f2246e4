// Additional-information fields, comments and logbook entries of the facility writer.
#include "target/CommonFacilityWriter.h"

#include "foundation/HashTable.h"
#include "foundation/TimeUtils.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommentsInt.h"
#include "target/CommonGlobals.h"
#include "target/DataDDInt.h"
#include "target/Services.h"
#include "target/VarTypeFunctions.h"

namespace target {
namespace {

using platform::db::CursorType;
using platform::db::LockType;

// Prefix of every line the additional-information error dump writes, so all of its lines can be
// found together in the log.
constexpr const char* Ainfo = "CommonFacilityWriter.WriteToKestDRAVainfo(): ";

// One logged field of an additional-information write: "(Test) " in test mode, then the column
// name in brackets and the value as text. For example, key "remark" with value "ok" gives "Wrote
// Additional Info [Field] Value : [remark] ok".
std::string ainfoLine(bool test, const std::string& key, const std::string& value)
{
    return std::string(test ? "(Test) " : "") + "Wrote Additional Info [Field] Value :" + " [" + key + "] " + value;
}

} // namespace

// Stores the additional-information fields of one value in the "_I" companion of its data table
// (DATATBL_I for daily types), one row per varid and datestamp. The row is updated when present,
// else added. It uses m_cnn as it stands, so it runs only after a write has opened it. True when
// all fields were assigned and, outside test mode, saved; false after a logged VbError.
bool CommonFacilityWriter::WriteToKestDRAVainfo(const std::string& Vartype,
                                                int32_t VarId,
                                                vb::VbDate DateStamp,
                                                const foundation::HashTable& hash)
{
    // Kept outside the try so that the error dump can name the field and value being assigned when
    // the error was raised; both stay empty if the error came before the loop.
    std::string whenKey;
    std::string whenValue;
    try {
        const std::string table =
            VarTypeFunctions::VT_IsDaily(Vartype) ? "DATATBL" : VarTypeFunctions::VT_GetDataTableName(Vartype);
        platform::db::Recordset rs;
        rs.open("select * from " + table + "_I where varid=? and datestamp=?",
                *m_cnn,
                {vb::Variant(VarId), vb::Variant(DateStamp)},
                CursorType::Static,
                LockType::Optimistic);
        // No row yet for this slot: a new one gets its key columns. An existing row keeps them,
        // and only the named columns change.
        if (rs.eof()) {
            rs.addNew();
            rs.field("datestamp") = vb::Variant(DateStamp);
            rs.field("varid") = vb::Variant(VarId);
        }
        rs.field("audituser") = vb::Variant(GetAuditUser());
        rs.field("audittimestamp") = vb::Variant(foundation::TimeUtils::GetServerNow());
        // Each key is used as a column name as it stands; an empty text becomes NULL, so "" clears
        // that column.
        const std::vector<std::string> keys = hash.keys();
        for (const std::string& key : keys) {
            whenKey = key;
            whenValue = vb::Concat(hash.item(key));
            rs.field(key) = whenValue.empty() ? vb::Variant(vb::Null) : vb::Variant(whenValue);
        }
        // In test mode the fields are assigned but not saved, yet the logical counter below still
        // counts them, as test mode counts values.
        if (!m_testMode) {
            rs.update();
        }
        rs.close();
        // Both counters are the number of keys, whether or not a stored value changed, cut to 16
        // bits; the physical counter is left unchanged in test mode.
        PerformedAINFOfieldsLogicalWrite = static_cast<int16_t>(keys.size());
        if (!m_testMode) {
            PerformedAINFOfieldsPhysicalWrite = static_cast<int16_t>(keys.size());
        }
        // Checked first so that the per-field lines, which re-read and concatenate every value,
        // are built only when level 5 is logged.
        if (logWouldWrite(5)) {
            for (const std::string& key : keys) {
                writeLog(ainfoLine(m_testMode, key, vb::Concat(hash.item(key))), 5);
            }
        }
        return true;
    } catch (const vb::VbError& e) {
        writeLog(std::string(Ainfo) + " Error Handler dump BEGIN --------------------------", 9);
        writeLog(std::string(Ainfo) + " WHEN_KEY = " + whenKey + ", WHEN_VALUE = " + whenValue, 9);
        writeLog(std::string(Ainfo) + " WHEN_FACILID = " + m_facilID + ", WHEN_VARID = " + std::to_string(VarId) +
                     ", WHEN_DATESTAMP = " + vb::GeneralDateText(DateStamp),
                 9);
        // A non-positive number is not logged as a generic error; the connection's own driver
        // errors follow at level 0 either way.
        if (e.number > 0) {
            writeLog(std::string(Ainfo) + "Generic Error #" + std::to_string(e.number) + " - '" + e.description +
                         "' occured",
                     0);
        }
        const auto& errors = m_cnn->errors();
        for (size_t i = 0; i < errors.size(); ++i) {
            writeLog(std::string(Ainfo) + "Connection Error (" + std::to_string(i) + ") #" +
                         std::to_string(errors[i].number) + " - '" + errors[i].description + "' occured",
                     0);
        }
        // The whole hash is dumped at level 9, so the failing field can be compared with the
        // others sent with it.
        for (const std::string& key : hash.keys()) {
            writeLog(std::string(Ainfo) + "HASH_DUMP : " + ainfoLine(m_testMode, key, vb::Concat(hash.item(key))), 9);
        }
        writeLog(std::string(Ainfo) + " Error Handler dump END   --------------------------", 9);
    }
    return false;
}

bool CommonFacilityWriter::WriteCOMtoKestDRAV(const std::string& Vartype,
                                              int32_t VarId,
                                              vb::VbDate DateStamp,
                                              const std::string& TextValue,
                                              const foundation::HashTable* AdditionalInfoHash)
{
    // Flags and stamp are reset first, so after a guard's refusal they all read as nothing
    // written.
    clearOutcome();
    // A missing facility or a zero lock date fails without touching the database; the connection
    // is opened on first use.
    if (m_facilID.empty() || m_lockDate.isZero() || !ensureConnection()) {
        return false;
    }
    const bool isDaily = VarTypeFunctions::VT_IsDaily(Vartype);
    // The stamp is moved to its slot before the lock-date check and the additional-information
    // write: the day for daily types, else the start of the type's time increment, so both tables
    // get the same key.
    DateStamp = isDaily ? vb::dateOnly(DateStamp) : VarTypeFunctions::VT_TruncateToTimeIncrement(DateStamp, Vartype);
    const std::string comment = vb::Left(TextValue, 2000);
    const bool ok = vb::trap(
        [&] {
            PerfromedWriteDateStamp = DateStamp;
            // A slot before the lock date is refused, but the call still succeeds: the refusal is
            // a handled outcome, marked only in ApprovalLevelDisabledWrite. Comments carry no
            // approval level, so this is their only refusal.
            if (beforeLockDate(DateStamp)) {
                ApprovalLevelDisabledWrite = true;
                return;
            }
            if (!m_testMode) {
                if (isDaily) {
                    CommentsInt comments;
                    comments.Connect(*m_cnn);
                    comments.WriteData(DateStamp, VarId, comment);
                } else {
                    // The intra-day table object is chosen by the type's intervals per day; the
                    // slot is passed as both start and end of the comment.
                    intraDay(VarTypeFunctions::VT_GetIntervalsInDay(Vartype))
                        .WriteComment(DateStamp, DateStamp, VarId, comment);
                }
                PerfromedPhysicalWrite = true;
            }
            PerfromedLogicalWrite = true;
        },
        [](int32_t number, const std::string& description) {
            writeLog("Error in WriteCOMtoKestDRAV: " + std::to_string(number) + " - " + description, 0);
        });
    // Additional information follows only a comment that was handled and not refused, and only
    // when the hash has entries. Its failure is logged at level 9 and does not change the result.
    if (ok && AdditionalInfoHash && !ApprovalLevelDisabledWrite && AdditionalInfoHash->Count() > 0 &&
        !WriteToKestDRAVainfo(Vartype, VarId, DateStamp, *AdditionalInfoHash)) {
        writeLog("CommonFacilityWriter.WriteToKestDRAV() : WriteToKestDRAVainfo returned failure during write of "
                 "Additional Info Fields",
                 9);
    }
    return ok;
}

bool CommonFacilityWriter::WriteToLogbook(int32_t InLogBookID,
                                          vb::VbDate InDateStamp,
                                          vb::VbDate InTimeStamp,
                                          const std::string& InComment,
                                          int32_t InDefaultLogBookId)
{
    // No lock-date rule and no test-mode check here: a logbook entry needs only the facility and a
    // connection.
    if (m_facilID.empty() || !ensureConnection()) {
        return false;
    }
    return vb::trap(
        [&] {
            platform::db::Recordset book;
            book.open("select id from logbook where id=?",
                      *m_cnn,
                      {vb::Variant(InLogBookID)},
                      CursorType::Static,
                      LockType::ReadOnly);
            // An id with no row in logbook is replaced by InDefaultLogBookId, which is not looked
            // up itself.
            const int32_t logbook = book.eof() ? InDefaultLogBookId : InLogBookID;
            book.close();
            platform::db::Recordset rs;
            // The "1=0" query returns no rows; it only gives a recordset with the table's columns
            // to add the new entry to.
            rs.open("select * from logbookentries where 1=0", *m_cnn, CursorType::Static, LockType::Optimistic);
            rs.addNew();
            rs.field("comment") = vb::Variant(InComment);
            rs.field("timestamp") = vb::Variant(InTimeStamp);
            rs.field("datestamp") = vb::Variant(InDateStamp);
            rs.field("lbid") = vb::Variant(logbook);
            rs.field("audituser") = vb::Variant(GetAuditUser());
            rs.field("audittimestamp") = vb::Variant(vb::Now());
            rs.update();
            rs.close();
        },
        [](int32_t number, const std::string& description) {
            writeLog("Error in WriteToLogbook: " + std::to_string(number) + " - " + description, 0);
        });
}

} // namespace target
