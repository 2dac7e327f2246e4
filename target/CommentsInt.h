#pragma once

#include <cstdint>
#include <string>

#include "foundation/vb/VbDate.h"
#include "platform/db/Command.h"

namespace platform::db {
class Connection;
}

namespace target {

// The comment procedures of the daily table on an open facility connection. No import path writes
// comments; the class completes the layer.
class CommentsInt
{
  public:
    void Connect(platform::db::Connection& aCnn);
    // Comments longer than the procedure's 2000 characters are passed as they are; the database refuses them.
    void WriteData(vb::VbDate DateValue, int32_t VarId, const std::string& Comment);
    void deletecmts(vb::VbDate DateValue, int32_t VarId);
    // There is no procedure to read a comment: leaves every output as it is.
    void Seekcmts(vb::VbDate DateValue,
                  int32_t VarId,
                  std::string& Comment,
                  std::string* AuditUser = nullptr,
                  vb::VbDate* AuditTimeStamp = nullptr);
    bool NoMatch() const { return true; }

  private:
    platform::db::Command m_delete;
    platform::db::Command m_write;
};

} // namespace target
