/*
 * Writes one value per call into a facility database's daily or intraday table, guarded by a lock
 * date and by approval levels. WriteToKestDRAV clears the outcome flags, makes sure a connection
 * answers, normalises the date for the var type and hands off to writeDaily or writeIntraDay. Each
 * of those seeks the stored row and lets applyApproval decide whether to write. Table commands are
 * created on first use, one per table and interval count, and are dropped before the connection
 * closes. Errors are caught, logged and kept in m_lastError for callers and LastWriteRefused.
 */
#include "target/CommonFacilityWriter.h"

#include "foundation/HashTable.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/DataDDInt.h"
#include "target/DatatblInt.h"
#include "target/Services.h"
#include "target/VarTypeFunctions.h"

namespace target {
namespace {

// Minute precision, used only in the level-9 trace lines.
std::string minuteText(vb::VbDate d)
{
    return vb::FormatDate(d, "mm/dd/yyyy hh:nn");
}

} // namespace

CommonFacilityWriter::CommonFacilityWriter()
{
    // In the constructor there is nothing to drop yet, so this only leaves every member empty.
    DestroyConnection();
}

CommonFacilityWriter::~CommonFacilityWriter()
{
    DestroyConnection();
}

// Every per-call outcome is reset, so flags or an error from an earlier value never carry over to
// this one.
void CommonFacilityWriter::clearOutcome()
{
    PerfromedPhysicalWrite = false;
    PerfromedLogicalWrite = false;
    ApprovalLevelDisabledWrite = false;
    PerfromedWriteDateStamp = vb::VbDate();
    PerformedAINFOfieldsLogicalWrite = 0;
    PerformedAINFOfieldsPhysicalWrite = 0;
    m_lastError.clear();
    m_lastErrorState.clear();
    m_reached = false;
    m_heldUp = false;
}

// Keeps the number and text for the caller and records the database layer's statement error state,
// which LastWriteRefused reads later.
void CommonFacilityWriter::writeFailed(int32_t number, const std::string& description)
{
    m_lastError = std::to_string(number) + " - " + description;
    m_lastErrorState = platform::db::handledStatementError();
    writeLog(m_lastError, 0);
}

bool CommonFacilityWriter::LastWriteRefused()
{
    // True only when this call got as far as a connection, the error state says the server itself
    // answered, and a fresh probe still answers. The result is a refusal by the server, not a lost
    // link.
    return m_reached && platform::db::answeredByServer(m_lastErrorState) && ConnectionAlive();
}

void CommonFacilityWriter::DestroyConnection()
{
    // Commands hold the connection: drop them first.
    m_daily.reset();
    m_intraDay.clear();
    if (m_cnn) {
        // An error while closing is swallowed, so teardown and reconnection go on; the pointer is
        // reset either way.
        try {
            m_cnn->close();
        } catch (const vb::VbError&) {
        }
        m_cnn.reset();
    }
}

bool CommonFacilityWriter::ConnectionAlive()
{
    // Without a connection object there is nothing to probe, and no open is attempted here.
    if (!m_cnn) {
        return false;
    }
    // The server's own error about the probe (approvalini dropped or renamed, a permission taken) still
    // proves the connection: each write is then judged by its own statement.
    static const std::string probe = "select count(id) from approvalini";
    platform::db::Connection::PingAnswer ping = m_cnn->answerPing(probe);
    // The probe error is kept only when unanswered; WriteToKestDRAV adds it to its failure text.
    m_probeError = ping.answered ? std::string() : std::move(ping.error);
    return ping.answered;
}

bool CommonFacilityWriter::openConnection()
{
    // Created before the attempt so that its driver error list can be read in the catch below.
    m_cnn = std::make_unique<platform::db::Connection>();
    try {
        ConnectionManager cm;
        // Unusable settings give false with no log line and no m_lastError.
        if (!InitTargetConnectionManager(cm)) {
            return false;
        }
        cm.ConfigCnn4FACILITY(*m_cnn, m_facilID);
        m_cnn->open();
        return true;
    } catch (const vb::VbError& e) {
        const auto* db = dynamic_cast<const platform::db::DbError*>(&e);
        // Set only for a database error that reports an earlier call as unconfirmed.
        m_heldUp = db != nullptr && db->earlierCallUnconfirmed;
        const auto& errors = m_cnn->errors();
        // The connection's first driver error is preferred over the exception's own number and
        // text when one exists.
        const int32_t number = errors.empty() ? e.number : errors.front().number;
        const std::string& description = errors.empty() ? e.description : errors.front().description;
        m_lastError = ConnectionErrorText(vb::VbError(number, description), *m_cnn);
        // At level 0: the run's "Unable to connect" line that may follow has no reason of its own.
        logActivity("Unable to Open Connection to Kest DRAV. Error : " + m_lastError, 0);
    }
    return false;
}

bool CommonFacilityWriter::ensureConnection()
{
    // An open is attempted only when no connection object exists; the probe runs on every call.
    if (!m_cnn && !openConnection()) {
        return false;
    }
    return ConnectionAlive();
}

DatatblInt& CommonFacilityWriter::daily()
{
    // Built on the current connection on first use and kept until DestroyConnection drops it.
    if (!m_daily) {
        auto table = std::make_unique<DatatblInt>();
        table->Connect(*m_cnn);
        m_daily = std::move(table);
    }
    return *m_daily;
}

DataDDInt& CommonFacilityWriter::intraDay(int32_t intervalsInDay)
{
    // One command set per intervals-in-day value. operator[] inserts an empty slot first, which is
    // filled here.
    auto& slot = m_intraDay[intervalsInDay];
    if (!slot) {
        auto table = std::make_unique<DataDDInt>();
        table->ConnectTo(*m_cnn, intervalsInDay);
        slot = std::move(table);
    }
    return *slot;
}

bool CommonFacilityWriter::beforeLockDate(vb::VbDate d) const
{
    // Only dates strictly earlier than the lock date are blocked; a date equal to it can be
    // written.
    return vb::compareDates(d, m_lockDate) < 0;
}

bool CommonFacilityWriter::WriteToKestDRAV(const std::string& Vartype,
                                           int32_t VarId,
                                           vb::VbDate DateStamp,
                                           double CurValue,
                                           const std::string& TextValue,
                                           int32_t ApprovalLevel,
                                           const foundation::HashTable* AdditionalInfoHash)
{
    clearOutcome();
    // Without a facility or a lock date the call gives false with no error text and m_reached
    // unset.
    if (m_facilID.empty() || m_lockDate.isZero()) {
        return false;
    }
    if (!ensureConnection()) {
        // An error already set by openConnection is kept; otherwise the generic text is used, with
        // the probe's error added when there is one.
        if (m_lastError.empty()) {
            m_lastError = "the connection to the facility's database does not answer";
            if (!m_probeError.empty()) {
                m_lastError += " (" + m_probeError + ")";
            }
        }
        return false;
    }
    // Set before writing, so LastWriteRefused can tell a refused statement from a failed
    // connection.
    m_reached = true;
    bool ok = false;
    if (VarTypeFunctions::VT_IsDaily(Vartype)) {
        // Daily rows are keyed by the date alone, so the time of day is dropped.
        DateStamp = vb::dateOnly(DateStamp);
        ok = writeDaily(VarId, DateStamp, CurValue, TextValue, ApprovalLevel);
    } else {
        if (logWouldWrite(9)) {
            writeLog("DateStamp = " + minuteText(DateStamp) + " Prior to VarTypeFunctions.VT_TruncateToTimeIncrement",
                     9);
        }
        // Intraday stamps are truncated to the var type's time increment before the seek, so the
        // seek and the write use the same slot.
        DateStamp = VarTypeFunctions::VT_TruncateToTimeIncrement(DateStamp, Vartype);
        if (logWouldWrite(9)) {
            writeLog("DateStamp = " + minuteText(DateStamp) + " After VarTypeFunctions.VT_TruncateToTimeIncrement", 9);
        }
        ok = writeIntraDay(
            VarTypeFunctions::VT_GetIntervalsInDay(Vartype), VarId, DateStamp, CurValue, TextValue, ApprovalLevel);
    }
    // Additional info is written only after a main write that raised nothing and was not blocked
    // by approval. Its failure is logged at level 9 and does not change the true result.
    if (!ok) {
        return false;
    }
    if (AdditionalInfoHash && !ApprovalLevelDisabledWrite && AdditionalInfoHash->Count() > 0 &&
        !WriteToKestDRAVainfo(Vartype, VarId, DateStamp, *AdditionalInfoHash)) {
        writeLog("CommonFacilityWriter.WriteToKestDRAV() : WriteToKestDRAVainfo returned failure during write of "
                 "Additional Info Fields",
                 9);
    }
    return true;
}

template <class Store>
void CommonFacilityWriter::applyApproval(
    bool noMatch, int32_t storedStatus, int32_t ApprovalLevel, vb::VbDate DateStamp, Store&& store)
{
    // A value is written when no row is stored or the new level is at least the stored status.
    // With stored 2, an incoming 2 writes and an incoming 1 is blocked. In test mode only the
    // logical flag is set. The date stamp is recorded in every case.
    if (noMatch || ApprovalLevel >= storedStatus) {
        if (!m_testMode) {
            store();
            PerfromedPhysicalWrite = true;
        }
        PerfromedLogicalWrite = true;
    } else {
        ApprovalLevelDisabledWrite = true;
    }
    PerfromedWriteDateStamp = DateStamp;
}

bool CommonFacilityWriter::writeDaily(
    int32_t VarId, vb::VbDate DateStamp, double CurValue, const std::string& TextValue, int32_t ApprovalLevel)
{
    return vb::trap(
        [&] {
            // A date before the lock date is reported as blocked by approval without any seek or
            // write.
            if (beforeLockDate(DateStamp)) {
                ApprovalLevelDisabledWrite = true;
                PerfromedWriteDateStamp = DateStamp;
                return;
            }
            DatatblInt& table = daily();
            double value = 0;
            std::string text;
            std::string auditUser;
            vb::VbDate auditTime;
            int32_t forced = 0;
            int32_t status = 0;
            // Value, text, audit and forced outputs are read but unused; only status and NoMatch
            // decide.
            table.SeekDateVarId(DateStamp, VarId, value, text, &auditUser, &auditTime, &forced, &status);
            applyApproval(table.NoMatch(), status, ApprovalLevel, DateStamp, [&] {
                table.WriteData(DateStamp, VarId, CurValue, TextValue, ApprovalLevel);
            });
        },
        [this](int32_t number, const std::string& description) { writeFailed(number, description); });
}

bool CommonFacilityWriter::writeIntraDay(int32_t intervalsInDay,
                                         int32_t VarId,
                                         vb::VbDate DateStamp,
                                         double CurValue,
                                         const std::string& TextValue,
                                         int32_t ApprovalLevel)
{
    return vb::trap(
        [&] {
            if (beforeLockDate(DateStamp)) {
                ApprovalLevelDisabledWrite = true;
                PerfromedWriteDateStamp = DateStamp;
                return;
            }
            const bool trace = logWouldWrite(9);
            // The number is formatted only when tracing, so untraced writes skip the cost.
            const std::string valueText = trace ? vb::GeneralNumberText(CurValue) : std::string();
            if (trace) {
                writeLog("WriteToKestDravDailyDetailData - Prior to seek - DateStamp = " + minuteText(DateStamp) +
                             " Value = " + valueText,
                         9);
            }
            DataDDInt& table = intraDay(intervalsInDay);
            vb::VbDate dateOut;
            double value = 0;
            std::string text;
            std::string auditUser;
            vb::VbDate auditTime;
            int32_t status = 0;
            int32_t forced = 0;
            table.SeekData(DateStamp, VarId, dateOut, value, text, &auditUser, &auditTime, &status, &forced);
            applyApproval(table.NoMatch(), status, ApprovalLevel, DateStamp, [&] {
                if (trace) {
                    writeLog("Writing DD Value to database.", 9);
                    writeLog("WriteToKestDravDailyDetailData - After seek - DateStamp = " + minuteText(DateStamp) +
                                 " Value = " + valueText,
                             9);
                }
                table.WriteData(DateStamp, DateStamp, VarId, CurValue, TextValue, ApprovalLevel);
            });
        },
        [this](int32_t number, const std::string& description) { writeFailed(number, description); });
}

} // namespace target
