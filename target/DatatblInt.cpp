/*
 * Wraps four stored procedures on DATATBL behind typed calls. Connect must run first: it builds
 * each command once, and every later call fills that command's input parameters by position,
 * executes it and reads outputs by position. SeekDateVarId records in m_noMatch whether a row was
 * found. SetStatus relies on that flag, reading the row and then rewriting it.
 */
#include "target/DatatblInt.h"

#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/Procedures.h"

namespace target {

using namespace procedures;

// The parameter lists are positional. Each method below addresses parameter(n) as the n-th entry
// here, so reordering an entry shifts every index that reads or writes it.
void DatatblInt::Connect(platform::db::Connection& aCnn)
{
    m_seek = make(aCnn,
                  "seekddatevarid",
                  {{"datestamp_1", Date},
                   {"varid_2", Integer},
                   {"curvalue_3", Double, Out},
                   {"textvalue_4", VarWChar, Out, 255},
                   {"varid_5", Integer, Out},
                   {"audituser", VarChar, Out, 50},
                   {"audittimestamp", Date, Out},
                   {"forced", Integer, Out},
                   {"status", Integer, Out}});
    m_delete = make(aCnn, "deletedtbl", {{"date", Date}, {"varid", Integer}, {"audituser", VarChar, In, 50}});
    m_write = make(aCnn,
                   "writedtbl",
                   {{"date", Date},
                    {"varid", Integer},
                    {"value", Double},
                    {"textvalue", VarWChar, In, 255},
                    {"audituser", VarChar, In, 50},
                    {"status", Integer}});
    m_setForced = make(
        aCnn, "SETFORCED", {{"date", Date}, {"varid", Integer}, {"audituser", VarChar, In, 50}, {"forced", Integer}});
}

void DatatblInt::SeekDateVarId(vb::VbDate DateValue,
                               int32_t VarId,
                               double& Value,
                               std::string& TextValue,
                               std::string* AuditUser,
                               vb::VbDate* AuditTimeStamp,
                               int32_t* FORCED,
                               int32_t* Status)
{
    m_seek.parameter(0) = vb::Variant(DateValue);
    m_seek.parameter(1) = vb::Variant(VarId);
    m_seek.execute();
    // Cleared before the match test, so a caller that passes FORCED sees 0 rather than a stale
    // value when no row exists.
    if (FORCED) {
        *FORCED = 0;
    }
    // Whether a row exists is judged by varid_5 (index 4) alone. A row whose value columns are
    // NULL still counts as a match and reads as 0 and empty text.
    if (m_seek.parameter(4).value().isNull()) {
        m_noMatch = true;
        return;
    }
    m_noMatch = false;
    Value = numberOrZero(m_seek.parameter(2).value());
    TextValue = trimmedText(m_seek.parameter(3).value());
    readOptional(AuditUser, m_seek.parameter(5).value());
    readOptional(AuditTimeStamp, m_seek.parameter(6).value());
    readOptional(FORCED, m_seek.parameter(7).value());
    readOptional(Status, m_seek.parameter(8).value());
}

void DatatblInt::WriteData(
    vb::VbDate DateValue, int32_t VarId, double Value, const std::string& TextValue, int32_t Status)
{
    m_write.parameter(0) = vb::Variant(DateValue);
    m_write.parameter(1) = vb::Variant(VarId);
    m_write.parameter(2) = vb::Variant(Value);
    m_write.parameter(3) = vb::Variant(TextValue);
    // The audit user comes from GetAuditUser at each call rather than from the caller, as in
    // deletedtbl and SetForced.
    m_write.parameter(4) = vb::Variant(GetAuditUser());
    m_write.parameter(5) = vb::Variant(Status);
    m_write.execute();
}

void DatatblInt::deletedtbl(vb::VbDate DateValue, int32_t VarId)
{
    m_delete.parameter(0) = vb::Variant(DateValue);
    m_delete.parameter(1) = vb::Variant(VarId);
    m_delete.parameter(2) = vb::Variant(GetAuditUser());
    m_delete.execute();
}

void DatatblInt::SetForced(vb::VbDate DateValue, int32_t VarId, int32_t FORCED)
{
    m_setForced.parameter(0) = vb::Variant(DateValue);
    m_setForced.parameter(1) = vb::Variant(VarId);
    m_setForced.parameter(2) = vb::Variant(GetAuditUser());
    m_setForced.parameter(3) = vb::Variant(FORCED);
    m_setForced.execute();
}

void DatatblInt::SetStatus(vb::VbDate DateValue, int32_t VarId, int32_t Status)
{
    double value = 0;
    std::string text;
    int32_t stored = 0;
    // Reads back the stored value and text so the rewrite below keeps them; only the status output
    // is requested.
    SeekDateVarId(DateValue, VarId, value, text, nullptr, nullptr, nullptr, &stored);
    // Writes only when a row exists and its status differs. With no row nothing is created. A
    // stored NULL status reads as 0, so Status 0 then causes no write.
    if (!m_noMatch && stored != Status) {
        WriteData(DateValue, VarId, value, text, Status);
    }
}

} // namespace target
