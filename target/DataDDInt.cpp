/*
 * Wraps the stored procedures of one intra-day value table, chosen by its slot count, behind calls
 * that seek, write and delete values and comments, set the forced flag and change a status.
 * ConnectTo must run first. It maps the slot count to a procedure-name suffix, derives the minutes
 * per slot and builds eight commands, whose parameters the other methods fill by position. Each
 * call that names a slot sends its start and an end from slotEnd, which caches the last start
 * asked. Seeks set NoMatch from a NULL output id, and SetStatus pairs a seek with a write.
 */
#include "target/DataDDInt.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/Procedures.h"
#include "target/Services.h"

namespace target {

using namespace procedures;

// Only these six slot counts have a suffix; any other count yields "", which ConnectTo refuses.
std::string DataDDInt::suffixFor(int32_t intervalsInDay)
{
    switch (intervalsInDay) {
    case 24:
        return "H";
    case 6:
        return "4";
    case 48:
        return "3";
    case 96:
        return "F";
    case 288:
        return "5";
    case 1440:
        return "1";
    default:
        return {};
    }
}

void DataDDInt::ConnectTo(platform::db::Connection& aCnn, int32_t IntervalsInDay)
{
    const std::string s = suffixFor(IntervalsInDay);
    // The error is raised before any member changes, so a failed ConnectTo leaves the earlier slot
    // length and commands in place.
    if (s.empty()) {
        // Writing into the hourly table instead would store the value in the wrong slot.
        vb::raiseError(vb::err::InvalidProcedureCall,
                       "No intra-day value table stores " + std::to_string(IntervalsInDay) + " slots per day");
    }
    m_intervalsInDay = IntervalsInDay;
    // For 96 slots this gives 1440/96 = 15 minutes; for 288 it gives 5, and for 6 it gives 240.
    // Rounding absorbs floating error from 1.0/n, which can leave 239.999… instead of 240.
    m_minutesPerInterval = static_cast<int32_t>(vb::roundHalfEven((1.0 / IntervalsInDay) * 1440.0));
    // The slot length may have changed, so an end cached for the old length must not be reused.
    m_lastSlot.reset();
    m_suffix = s;

    // The order of each list fixes the parameter indices used below; here 0 is the date and 7 the
    // status. Reordering a list means updating every parameter(n) that uses it.
    m_write = make(aCnn,
                   "WRITEDD" + s,
                   {{"date", Date},
                    {"varid", Integer},
                    {"value", Double},
                    {"textvalue", VarWChar, In, 255},
                    {"audituser", VarChar, In, 50},
                    {"slotstarttime", Date},
                    {"slotendtime", Date},
                    {"status", Integer}});
    // Indices 0, 1, 8 and 9 are inputs; the rest are outputs read by SeekData.
    m_seek = make(aCnn,
                  "SEEKFDD" + s,
                  {{"datestamp_1", Date},
                   {"varid_2", Integer},
                   {"curvalue_3", Double, Out},
                   {"textvalue_4", VarWChar, Out, 255},
                   {"varid_5", Integer, Out},
                   {"audituser", VarChar, Out, 50},
                   {"audittimestamp", Date, Out},
                   {"datestamp_out", Date, Out},
                   {"slotstarttime", Date},
                   {"slotendtime", Date},
                   {"status", Integer, Out},
                   {"forced", Integer, Out}});
    m_seekNext = make(aCnn,
                      "SEEKNEXTDD" + s,
                      {{"varid_in", Integer},
                       {"slotstart_in", Date},
                       {"slotend_in", Date},
                       {"topnum_in", Integer},
                       {"varid_out", Integer, Out},
                       {"datestamp_out", Date, Out},
                       {"curvalue_out", Double, Out},
                       {"textvalue_out", VarWChar, Out, 255},
                       {"audituser_out", VarChar, Out, 50},
                       {"audittimestamp_out", Date, Out},
                       {"status_out", Integer, Out},
                       {"forced_out", Integer, Out}});
    m_delete =
        make(aCnn,
             "DELETEDD" + s,
             {{"slotstarttime", Date}, {"varid", Integer}, {"audituser", VarChar, In, 50}, {"slotendtime", Date}});
    m_setForced = make(aCnn,
                       "SETFDD" + s,
                       {{"slotstarttime", Date},
                        {"slotendtime", Date},
                        {"varid", Integer},
                        {"audituser", VarChar, In, 50},
                        {"forced", Integer}});
    m_seekComment = make(aCnn,
                         "SEEKDD" + s + "_C",
                         {{"varid_in", Integer},
                          {"comment_out", VarWChar, Out, 2000},
                          {"audituser", VarChar, Out, 50},
                          {"audittimestamp", Date, Out},
                          {"slotstarttime", Date},
                          {"slotendtime", Date}});
    m_writeComment = make(aCnn,
                          "WRITEDD" + s + "_C",
                          {{"datestamp_1", Date},
                           {"varid_2", Integer},
                           {"comment_in", VarWChar, In, 2000},
                           {"audituser", VarChar, In, 50},
                           {"slotstarttime", Date},
                           {"slotendtime", Date}});
    m_deleteComment =
        make(aCnn,
             "DELETEDD" + s + "_C",
             {{"slotstarttime", Date}, {"varid_2", Integer}, {"slotendtime", Date}, {"audituser", VarChar, In, 50}});
}

// The cache is keyed by the start's serial, so a seek followed by a write of the same slot
// computes DateAdd once. With 15-minute slots, a start of 10:00 gives an end of 10:15, which is
// also the next slot's start.
vb::VbDate DataDDInt::slotEnd(vb::VbDate slotStart) const
{
    // The seek and the write of a value ask for the same slot.
    if (!m_lastSlot || m_lastSlot->first != slotStart.serial) {
        m_lastSlot.emplace(slotStart.serial, vb::DateAdd("n", m_minutesPerInterval, slotStart));
    }
    return m_lastSlot->second;
}

void DataDDInt::SeekData(vb::VbDate SlotStartDatetime,
                         int32_t VarId,
                         vb::VbDate& DateOut,
                         double& Value,
                         std::string& TextValue,
                         std::string* AuditUser,
                         vb::VbDate* AuditTimeStamp,
                         int32_t* Status,
                         int32_t* FORCED)
{
    m_seek.parameter(0) = vb::Variant(SlotStartDatetime);
    m_seek.parameter(1) = vb::Variant(VarId);
    m_seek.parameter(8) = vb::Variant(SlotStartDatetime);
    // The end comes from the connected slot length; the caller gives only the start.
    m_seek.parameter(9) = vb::Variant(slotEnd(SlotStartDatetime));
    m_seek.execute();
    // A NULL output variable id means no row, and in that case every output argument is left as
    // the caller passed it.
    if (m_seek.parameter(4).value().isNull()) {
        m_noMatch = true;
        return;
    }
    m_noMatch = false;
    // NULL stored values map to defaults here: a NULL number reads as 0 and NULL text becomes an
    // empty trimmed string.
    Value = numberOrZero(m_seek.parameter(2).value());
    DateOut = requiredDate(m_seek.parameter(7).value());
    TextValue = trimmedText(m_seek.parameter(3).value());
    readOptional(AuditUser, m_seek.parameter(5).value());
    readOptional(AuditTimeStamp, m_seek.parameter(6).value());
    readOptional(Status, m_seek.parameter(10).value());
    readOptional(FORCED, m_seek.parameter(11).value());
}

void DataDDInt::WriteData(vb::VbDate SlotStartDatetime,
                          vb::VbDate NewDateTime,
                          int32_t VarId,
                          double Value,
                          const std::string& TextValue,
                          int32_t Status)
{
    // The end is computed before logging, so the log shows the same end that is sent.
    const vb::VbDate end = slotEnd(SlotStartDatetime);
    // Checking the level first skips formatting the number and dates when level 9 would not be
    // written.
    if (logWouldWrite(9)) {
        const std::string value = vb::GeneralNumberText(Value);
        writeLog("DataDDInt Value = " + value +
                     " SlotStart = " + vb::FormatDate(SlotStartDatetime, "mm/dd/yyyy hh:nn") +
                     "  SlotEnd = " + vb::FormatDate(end, "mm/dd/yyyy hh:nn") + " Value = " + value,
                 9);
    }
    // Index 0 takes the row's date stamp, NewDateTime, while the slot start goes to index 5.
    m_write.parameter(0) = vb::Variant(NewDateTime);
    m_write.parameter(1) = vb::Variant(VarId);
    m_write.parameter(2) = vb::Variant(Value);
    m_write.parameter(3) = vb::Variant(TextValue);
    m_write.parameter(4) = vb::Variant(GetAuditUser());
    m_write.parameter(5) = vb::Variant(SlotStartDatetime);
    m_write.parameter(6) = vb::Variant(end);
    m_write.parameter(7) = vb::Variant(Status);
    m_write.execute();
}

void DataDDInt::DeleteData(vb::VbDate SlotStartDatetime, int32_t VarId)
{
    m_delete.parameter(0) = vb::Variant(SlotStartDatetime);
    m_delete.parameter(1) = vb::Variant(VarId);
    m_delete.parameter(2) = vb::Variant(GetAuditUser());
    // The delete procedure takes the audit user at index 2 and the end at index 3, unlike the
    // write.
    m_delete.parameter(3) = vb::Variant(slotEnd(SlotStartDatetime));
    m_delete.execute();
}

vb::VbDate DataDDInt::GetSlotStartDateTime(vb::VbDate DateTimeStamp) const
{
    // A stamp a hair before midnight shows as the next day and counts there: stepStart rounds it first.
    const int64_t slotSeconds = int64_t(m_minutesPerInterval) * 60;
    // A zero slot length means ConnectTo never succeeded. With 15-minute slots the step is 900
    // seconds.
    if (slotSeconds <= 0) {
        vb::raiseError(vb::err::InvalidProcedureCall, "DataDDInt is not connected");
    }
    return vb::stepStart(DateTimeStamp, slotSeconds);
}

void DataDDInt::SetForced(vb::VbDate DateTimeStamp, int32_t VarId, int32_t FORCED)
{
    // Unlike SeekData, this accepts any time stamp and moves it to its slot start first.
    const vb::VbDate start = GetSlotStartDateTime(DateTimeStamp);
    m_setForced.parameter(0) = vb::Variant(start);
    m_setForced.parameter(1) = vb::Variant(slotEnd(start));
    m_setForced.parameter(2) = vb::Variant(VarId);
    m_setForced.parameter(3) = vb::Variant(GetAuditUser());
    m_setForced.parameter(4) = vb::Variant(FORCED);
    m_setForced.execute();
}

void DataDDInt::SetStatus(vb::VbDate DateTimeStamp, int32_t VarId, int32_t Status)
{
    const vb::VbDate start = GetSlotStartDateTime(DateTimeStamp);
    vb::VbDate dateOut;
    double value = 0;
    std::string text;
    int32_t stored = 0;
    // Only the stored status is wanted; the audit outputs are passed as null and FORCED is left at
    // its default.
    SeekData(start, VarId, dateOut, value, text, nullptr, nullptr, &stored);
    // A write happens only when a row exists and its status differs. The write resends the stored
    // date, value and text with the new status, and stamps the current audit user.
    if (!m_noMatch && stored != Status) {
        WriteData(start, dateOut, VarId, value, text, Status);
    }
}

void DataDDInt::SeekNext(vb::VbDate SlotStartDatetime,
                         vb::VbDate SlotEndDatetime,
                         int32_t VarId,
                         vb::VbDate& DateOut,
                         double& Value,
                         std::string& TextValue,
                         std::string* AuditUser,
                         vb::VbDate* AuditTimeStamp,
                         int32_t* Status,
                         int32_t* FORCED,
                         int32_t GetNthRecord)
{
    m_seekNext.parameter(0) = vb::Variant(VarId);
    m_seekNext.parameter(1) = vb::Variant(SlotStartDatetime);
    m_seekNext.parameter(2) = vb::Variant(SlotEndDatetime);
    // The caller supplies both ends here, with no slotEnd. GetNthRecord is sent as topnum_in.
    m_seekNext.parameter(3) = vb::Variant(GetNthRecord);
    m_seekNext.execute();
    // As in SeekData, a NULL output id sets NoMatch and leaves the outputs untouched.
    if (m_seekNext.parameter(4).value().isNull()) {
        m_noMatch = true;
        return;
    }
    m_noMatch = false;
    DateOut = requiredDate(m_seekNext.parameter(5).value());
    Value = numberOrZero(m_seekNext.parameter(6).value());
    TextValue = trimmedText(m_seekNext.parameter(7).value());
    readOptional(AuditUser, m_seekNext.parameter(8).value());
    readOptional(AuditTimeStamp, m_seekNext.parameter(9).value());
    readOptional(Status, m_seekNext.parameter(10).value());
    readOptional(FORCED, m_seekNext.parameter(11).value());
}

void DataDDInt::WriteComment(vb::VbDate SlotStartDatetime,
                             vb::VbDate NewDateTime,
                             int32_t VarId,
                             const std::string& Comment)
{
    m_writeComment.parameter(0) = vb::Variant(NewDateTime);
    m_writeComment.parameter(1) = vb::Variant(VarId);
    m_writeComment.parameter(2) = vb::Variant(Comment);
    m_writeComment.parameter(3) = vb::Variant(GetAuditUser());
    m_writeComment.parameter(4) = vb::Variant(SlotStartDatetime);
    // The comment procedures take the same slot start and end pair as the value procedures.
    m_writeComment.parameter(5) = vb::Variant(slotEnd(SlotStartDatetime));
    m_writeComment.execute();
}

void DataDDInt::DeleteComment(vb::VbDate SlotStartDatetime, int32_t VarId)
{
    m_deleteComment.parameter(0) = vb::Variant(SlotStartDatetime);
    m_deleteComment.parameter(1) = vb::Variant(VarId);
    // The comment delete takes the end at index 2 and the audit user at index 3, the reverse of
    // DeleteData.
    m_deleteComment.parameter(2) = vb::Variant(slotEnd(SlotStartDatetime));
    m_deleteComment.parameter(3) = vb::Variant(GetAuditUser());
    m_deleteComment.execute();
}

void DataDDInt::SeekComment(vb::VbDate SlotStartDatetime,
                            int32_t VarId,
                            std::string& comment_out,
                            std::string* AuditUser,
                            vb::VbDate* AuditTimeStamp)
{
    m_seekComment.parameter(0) = vb::Variant(VarId);
    m_seekComment.parameter(4) = vb::Variant(SlotStartDatetime);
    m_seekComment.parameter(5) = vb::Variant(slotEnd(SlotStartDatetime));
    m_seekComment.execute();
    // comment_out is assigned on every call, and NoMatch is not updated by a comment seek.
    comment_out = vb::Concat(m_seekComment.parameter(1).value());
    readOptional(AuditUser, m_seekComment.parameter(2).value());
    readOptional(AuditTimeStamp, m_seekComment.parameter(3).value());
}

} // namespace target
