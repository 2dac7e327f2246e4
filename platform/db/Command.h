#pragma once

// A stored-procedure call (or a text command with '?' markers), built once and executed many times:
//
//   platform::db::Command seek;
//   seek.setActiveConnection(cnn);
//   seek.setCommandType(CommandType::StoredProc);
//   seek.setCommandText("SEEKFDDH");
//   seek.createParameter("datestamp_1", DataType::Date, ParameterDirection::Input);
//   seek.createParameter("varid_2", DataType::Integer, ParameterDirection::Input);
//   seek.createParameter("textvalue_4", DataType::VarWChar, ParameterDirection::Output, 255);
//   ...
//   seek.parameter(0) = vb::Variant(slotStart);
//   seek.parameter(1) = vb::Variant(int32_t(42));
//   seek.execute();                        // prepared on the first call, re-executed afterwards
//   if (seek.parameter(4).value().isNull()) ...
//
// Parameters are passed by position in the order they were created. Output values come back as
// Variants of the declared type, Null for a NULL output. Dates are bound rounded to the whole second.
// On MariaDB/MySQL drivers the call runs as "CALL P(?, @o2, ...); SELECT @o2, ..." because their
// {call} output parameters are unreliable; other drivers use {call P(?, ...)} with bound outputs.

#include "platform/db/DbTypes.h"
#include "platform/db/Parameter.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace platform::db {

class Connection;
namespace odbc {
class CommandImpl;
}

class Command
{
  public:
    Command();
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    Command(Command&&) noexcept;
    Command& operator=(Command&&) noexcept;

    void setActiveConnection(Connection& cnn); // drops any prepared statement
    void setCommandType(CommandType type);
    CommandType commandType() const;
    void setCommandText(std::string text); // the procedure name, or SQL for a text command
    const std::string& commandText() const;

    // Appends a parameter; the reference stays valid until the command is destroyed.
    Parameter& createParameter(std::string name,
                               DataType type,
                               ParameterDirection direction,
                               int32_t size = 0,
                               vb::Variant value = vb::Variant(vb::Null));
    size_t parameterCount() const;
    Parameter& parameter(size_t index);          // raises 3265 out of range
    Parameter& parameter(std::string_view name); // case-insensitive; raises 3265 when unknown

    // Executes without a result set. Throws DbError.
    void execute();
    // The same, returning the rows affected (-1 when unknown): one more call to the driver.
    long executeCounted();

  private:
    std::unique_ptr<odbc::CommandImpl> m_impl;
};

} // namespace platform::db
