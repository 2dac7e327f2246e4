#pragma once

#include <cstdint>
#include <string>

#include "foundation/vb/VbDate.h"
#include "platform/db/Command.h"

namespace platform::db {
class Connection;
}

namespace target {

// The stored procedures of the daily value table DATATBL on an open facility connection.
class DatatblInt
{
  public:
    // Keeps the connection (not owned) and builds the four commands.
    void Connect(platform::db::Connection& aCnn);

    // Reads the day's row. FORCED is set to 0 first; a missing row leaves the other outputs untouched.
    // A NULL stored value, status or forced flag reads as 0. Raises database errors.
    void SeekDateVarId(vb::VbDate DateValue,
                       int32_t VarId,
                       double& Value,
                       std::string& TextValue,
                       std::string* AuditUser = nullptr,
                       vb::VbDate* AuditTimeStamp = nullptr,
                       int32_t* FORCED = nullptr,
                       int32_t* Status = nullptr);
    void WriteData(vb::VbDate DateValue, int32_t VarId, double Value, const std::string& TextValue, int32_t Status = 0);
    bool NoMatch() const { return m_noMatch; }

    void deletedtbl(vb::VbDate DateValue, int32_t VarId);
    void SetForced(vb::VbDate DateValue, int32_t VarId, int32_t FORCED);
    void SetStatus(vb::VbDate DateValue, int32_t VarId, int32_t Status);

  private:
    bool m_noMatch = true;
    platform::db::Command m_seek;
    platform::db::Command m_delete;
    platform::db::Command m_write;
    platform::db::Command m_setForced;
};

} // namespace target
