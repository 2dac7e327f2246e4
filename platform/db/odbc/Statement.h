#pragma once

// One ODBC statement handle with its parameter buffers: prepare once, bind, execute, read.

#include "foundation/vb/Variant.h"
#include "platform/db/DbTypes.h"
#include "platform/db/Field.h"
#include "platform/db/odbc/Odbc.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db::odbc {

class ConnectionImpl;

struct ParamSlot
{
    SQLSMALLINT io = 0;
    SQLSMALLINT cType = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    std::vector<char> buffer;
    SQLLEN indicator = SQL_NULL_DATA;
    bool bound = false;
    // What the caller last set it as: the same again only refreshes the buffer.
    bool described = false;
    DataType type = DataType::Integer;
    ParameterDirection direction = ParameterDirection::Input;
    int32_t size = 0;
};

class Statement
{
  public:
    // The owner keeps the connection alive longer than the statement.
    explicit Statement(ConnectionImpl& cnn);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_stmt.get(); }
    bool valid() const { return m_stmt != nullptr; } // false once the connection has closed
    void release() noexcept;                         // the connection frees the handle before it disconnects

    void prepare(const std::string& sql);
    void execute();                             // the prepared statement
    void executeDirect(const std::string& sql); // no parameters, nothing kept

    // Parameters by position; buffers are kept and reused between executions.
    void setParameter(size_t index, const vb::Variant& value);  // SQL type taken from the value
    void setParameters(const std::vector<vb::Variant>& values); // by position, types from the values
    void
    setParameter(size_t index, DataType type, ParameterDirection direction, int32_t size, const vb::Variant& value);
    vb::Variant outputValue(size_t index, DataType type) const;

    SQLSMALLINT columnCount();
    // Described once per prepared statement; base table names only when asked for.
    std::shared_ptr<const std::vector<FieldInfo>> columns(bool withBaseNames);
    bool fetch();
    vb::Variant column(SQLUSMALLINT number, const FieldInfo& info); // SQLGetData, in column order
    vb::Variant columnAs(SQLUSMALLINT number, DataType type);
    bool nextResult();   // false when no further result remains
    void drainResults(); // reads past every remaining result
    void closeCursor() noexcept;
    long rowCount();

  private:
    void check(SQLRETURN rc, const char* operation)
    {
        if (!succeeded(rc) && rc != SQL_NO_DATA) {
            fail(rc, operation);
        }
    }
    [[noreturn]] void fail(SQLRETURN rc, const char* operation);
    void applyTimeout(const char* operation); // raises 3704 once the connection has closed
    void bind(size_t index,
              SQLSMALLINT io,
              SQLSMALLINT cType,
              SQLSMALLINT sqlType,
              SQLULEN columnSize,
              SQLSMALLINT digits,
              size_t capacity);
    // Binds the slot for the value's type and size where it is not bound so already, and writes the value.
    void bindValue(size_t index, DataType type, ParameterDirection direction, int32_t size, const vb::Variant& value);
    // Writes an input value into a slot bound for it before; false when the value needs binding anew
    // (a text longer than the buffer, a value of another type).
    bool refresh(ParamSlot& slot, const vb::Variant& value);
    std::vector<FieldInfo> describeColumns(bool withBaseNames);
    void setText(size_t index, SQLSMALLINT io, SQLSMALLINT sqlType, const std::string& text, size_t declaredChars);
    // A long value read with SQLGetData piece by piece into a growing buffer: the units read, none for NULL.
    template <class Unit>
    std::optional<size_t> readPieces(SQLUSMALLINT number, SQLSMALLINT cType, std::vector<Unit>& buffer);
    template <class T> std::optional<T> fixedValue(SQLUSMALLINT number, SQLSMALLINT cType);
    vb::Variant textValue(SQLUSMALLINT number);
    vb::Variant binaryValue(SQLUSMALLINT number);

    ConnectionImpl* m_cnn;
    UniqueHandle m_stmt{nullptr, HandleFree{SQL_HANDLE_STMT}};
    bool m_narrow = false; // text as UTF-8 SQL_C_CHAR instead of SQL_C_WCHAR
    bool m_prepared = false;
    bool m_cursorOpen = false; // closing a closed cursor costs some drivers a round trip
    // MariaDB's driver frees the parts of a multi-statement call at a close for less than it pays to free
    // them at the next call's change of result, and a close past the last result sends nothing.
    bool m_closeAfterLastResult = false;
    int32_t m_timeout = -1;
    std::vector<std::unique_ptr<ParamSlot>> m_params;
    std::shared_ptr<const std::vector<FieldInfo>> m_columns;
    bool m_columnsHaveBaseNames = false;
};

} // namespace platform::db::odbc
