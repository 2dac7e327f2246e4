#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/vb/VbDate.h"
#include "platform/db/DbError.h"

namespace foundation {
class HashTable;
}
namespace platform::db {
class Connection;
}

namespace target {

class DataDDInt;
class DatatblInt;

// Stores the computed values of one facility in its target database, under the lock-date, approval
// level and test-mode rules. Owns its facility connection; the stored-procedure commands are built
// once per connection and reused for every value.
class CommonFacilityWriter
{
  public:
    CommonFacilityWriter();
    ~CommonFacilityWriter();
    CommonFacilityWriter(const CommonFacilityWriter&) = delete;
    CommonFacilityWriter& operator=(const CommonFacilityWriter&) = delete;

    // Outcome of the last WriteToKestDRAV; cleared at its start.
    bool PerfromedPhysicalWrite = false;     // sent to the database by a write procedure
    bool PerfromedLogicalWrite = false;      // passed the rules (also in test mode)
    bool ApprovalLevelDisabledWrite = false; // refused by the lock date or the stored row's approval level
    vb::VbDate PerfromedWriteDateStamp;      // the slot date of the value
    int16_t PerformedAINFOfieldsLogicalWrite = 0;
    int16_t PerformedAINFOfieldsPhysicalWrite = 0;

    void TestMode(bool on) { m_testMode = on; }
    void facilID(const std::string& id) { m_facilID = id; }
    void LockDate(vb::VbDate d) { m_lockDate = d; }

    // Closes and drops the connection (errors ignored); the next write opens a new one.
    void DestroyConnection();
    // Probes the connection with a count of approvalini: true when the server answers it, also with an
    // error of its own about the statement (the table missing, a permission refused); false without a
    // connection or when the server does not answer (a lost connection, a time limit).
    bool ConnectionAlive();
    // After a failed WriteToKestDRAV: why, as the driver or the connection said it ("" when a rule of
    // the writer refused it, as a lock date of 0 does); whether it reached the database (its connection
    // opened and answered the probe, so the failure was its statement's); and whether the database
    // answered the statement with an error of its own (a trigger's or a constraint's refusal) on a
    // connection that still answers the probe, which no new connection mends.
    const std::string& LastWriteError() const { return m_lastError; }
    bool LastWriteReachedTarget() const { return m_reached; }
    // After a failed WriteToKestDRAV: whether it was not sent because the database has not confirmed the
    // end of a write given up on earlier (its session may still run there); a later write checks again.
    bool LastWriteHeldUp() const { return m_heldUp; }
    bool LastWriteRefused();

    // Stores one value. True when the value was handled: stored, counted in test mode, or refused by a
    // rule. False when the facility or lock date is not set, the connection failed, or the write failed
    // (logged at level 0). Additional-information fields (column name to text, "" for NULL) are stored
    // only for values that were not refused.
    bool WriteToKestDRAV(const std::string& Vartype,
                         int32_t VarId,
                         vb::VbDate DateStamp,
                         double CurValue,
                         const std::string& TextValue,
                         int32_t ApprovalLevel,
                         const foundation::HashTable* AdditionalInfoHash = nullptr);

    // A comment under the same guards: daily types in the comments table, others in the intra-day
    // comment procedures; the text is cut to 2000 characters.
    bool WriteCOMtoKestDRAV(const std::string& Vartype,
                            int32_t VarId,
                            vb::VbDate DateStamp,
                            const std::string& TextValue,
                            const foundation::HashTable* AdditionalInfoHash = nullptr);
    bool WriteToLogbook(int32_t InLogBookID,
                        vb::VbDate InDateStamp,
                        vb::VbDate InTimeStamp,
                        const std::string& InComment,
                        int32_t InDefaultLogBookId);
    bool CheckDatesForLabCal(vb::VbDate, vb::VbDate) { return false; }
    bool WriteToLabCal(const std::string&, int32_t, vb::VbDate, vb::VbDate) { return true; }

  private:
    void clearOutcome();
    bool ensureConnection();
    void writeFailed(int32_t number, const std::string& description);
    bool openConnection();
    bool writeDaily(
        int32_t VarId, vb::VbDate DateStamp, double CurValue, const std::string& TextValue, int32_t ApprovalLevel);
    bool writeIntraDay(int32_t intervalsInDay,
                       int32_t VarId,
                       vb::VbDate DateStamp,
                       double CurValue,
                       const std::string& TextValue,
                       int32_t ApprovalLevel);
    bool WriteToKestDRAVainfo(const std::string& Vartype,
                              int32_t VarId,
                              vb::VbDate DateStamp,
                              const foundation::HashTable& hash);
    bool beforeLockDate(vb::VbDate d) const;
    // The approval rule of every value table: a slot without a row, or with a stored status the approval
    // level reaches, takes the value (store runs unless in test mode); any other refuses it.
    template <class Store>
    void applyApproval(bool noMatch, int32_t storedStatus, int32_t ApprovalLevel, vb::VbDate DateStamp, Store&& store);
    DatatblInt& daily();
    DataDDInt& intraDay(int32_t intervalsInDay);

    std::string m_facilID;
    vb::VbDate m_lockDate;
    std::unique_ptr<platform::db::Connection> m_cnn;
    bool m_testMode = false;
    std::string m_lastError;
    platform::db::StatementError m_lastErrorState;
    std::string m_probeError; // of the last probe that failed, "" after one that passed
    bool m_reached = false;
    bool m_heldUp = false;
    std::unique_ptr<DatatblInt> m_daily;
    std::map<int32_t, std::unique_ptr<DataDDInt>> m_intraDay;
};

} // namespace target
