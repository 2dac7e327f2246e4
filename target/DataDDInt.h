#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>

#include "foundation/vb/VbDate.h"
#include "platform/db/Command.h"

namespace platform::db {
class Connection;
}

namespace target {

// The stored procedures of one intra-day value table (one slot length) on an open facility connection.
// Commands are built by ConnectTo and prepared on their first execution.
class DataDDInt
{
  public:
    // Keeps the connection (not owned) and builds every command for the slot count. Raises 5 for a slot
    // count that no value table stores (only 6, 24, 48, 96, 288 and 1440 have one).
    void ConnectTo(platform::db::Connection& aCnn, int32_t IntervalsInDay);

    // Reads the stored row of the slot; NoMatch tells whether there is one. A missing row leaves every
    // output untouched. A NULL stored value, status or forced flag reads as 0. Raises database errors.
    void SeekData(vb::VbDate SlotStartDatetime,
                  int32_t VarId,
                  vb::VbDate& DateOut,
                  double& Value,
                  std::string& TextValue,
                  std::string* AuditUser = nullptr,
                  vb::VbDate* AuditTimeStamp = nullptr,
                  int32_t* Status = nullptr,
                  int32_t* FORCED = nullptr);
    // Inserts or replaces the slot's value (the procedure decides), with the audit user.
    void WriteData(vb::VbDate SlotStartDatetime,
                   vb::VbDate NewDateTime,
                   int32_t VarId,
                   double Value,
                   const std::string& TextValue,
                   int32_t Status = 0);
    bool NoMatch() const { return m_noMatch; }

    void DeleteData(vb::VbDate SlotStartDatetime, int32_t VarId);
    void SetForced(vb::VbDate DateTimeStamp, int32_t VarId, int32_t FORCED);
    void SetStatus(vb::VbDate DateTimeStamp, int32_t VarId, int32_t Status);
    void SeekNext(vb::VbDate SlotStartDatetime,
                  vb::VbDate SlotEndDatetime,
                  int32_t VarId,
                  vb::VbDate& DateOut,
                  double& Value,
                  std::string& TextValue,
                  std::string* AuditUser,
                  vb::VbDate* AuditTimeStamp,
                  int32_t* Status,
                  int32_t* FORCED,
                  int32_t GetNthRecord);
    void WriteComment(vb::VbDate SlotStartDatetime, vb::VbDate NewDateTime, int32_t VarId, const std::string& Comment);
    void DeleteComment(vb::VbDate SlotStartDatetime, int32_t VarId);
    void SeekComment(vb::VbDate SlotStartDatetime,
                     int32_t VarId,
                     std::string& comment_out,
                     std::string* AuditUser = nullptr,
                     vb::VbDate* AuditTimeStamp = nullptr);

    int32_t GetCurrentIntervalsInDay() const { return m_intervalsInDay; }
    int32_t GetMinutesPerInterval() const { return m_minutesPerInterval; }
    // Start of the slot that holds the time stamp for the current slot length.
    vb::VbDate GetSlotStartDateTime(vb::VbDate DateTimeStamp) const;

    // The procedure-name suffix of a slot count ("" when no table stores it).
    static std::string suffixFor(int32_t intervalsInDay);
    // The procedure-name suffix of the connected slot count.
    const std::string& suffix() const { return m_suffix; }

  private:
    vb::VbDate slotEnd(vb::VbDate slotStart) const;

    int32_t m_intervalsInDay = -1;
    int32_t m_minutesPerInterval = 0;
    std::string m_suffix;
    bool m_noMatch = true;
    mutable std::optional<std::pair<double, vb::VbDate>> m_lastSlot; // start serial and its end
    platform::db::Command m_write;
    platform::db::Command m_seek;
    platform::db::Command m_seekNext;
    platform::db::Command m_delete;
    platform::db::Command m_setForced;
    platform::db::Command m_seekComment;
    platform::db::Command m_writeComment;
    platform::db::Command m_deleteComment;
};

} // namespace target
