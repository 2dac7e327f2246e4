/*
 * Wraps one ODBC statement handle for a connection: the constructor allocates and registers it,
 * and release closes any cursor and frees it. Each prepare or execute first applies the command
 * timeout and closes the previous cursor. Parameters live in heap slots whose buffers stay bound
 * to the handle. setParameter first tries to rewrite a slot in place through refresh, else
 * bindValue binds it anew through bind, which skips SQLBindParameter when the description is
 * unchanged. Text goes as UTF-8 bytes or UTF-16 units per the connection's narrow setting, and
 * outputValue turns a slot back into a Variant.
 */
#include "platform/db/odbc/Statement.h"

#include "platform/db/ByteArray.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Values.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::db::odbc {
namespace {

size_t roundUpPow2(size_t n)
{
    size_t r = 16;
    while (r < n) {
        r *= 2;
    }
    return r;
}

// Anything but Output and InputOutput binds as input.
SQLSMALLINT ioType(ParameterDirection direction)
{
    switch (direction) {
    case ParameterDirection::Output:
        return SQL_PARAM_OUTPUT;
    case ParameterDirection::InputOutput:
        return SQL_PARAM_INPUT_OUTPUT;
    default:
        return SQL_PARAM_INPUT;
    }
}

// The indicator becomes the value's byte length, which also replaces an earlier SQL_NULL_DATA.
template <class T> void store(ParamSlot& slot, const T& value)
{
    std::memcpy(slot.buffer.data(), &value, sizeof value);
    slot.indicator = sizeof value;
}

template <class T> T load(const ParamSlot& slot)
{
    // Copied out byte by byte, as the slot buffer is a char array with no alignment for T.
    T value;
    std::memcpy(&value, slot.buffer.data(), sizeof value);
    return value;
}

// The type a value binds as; none for Null and Empty.
std::optional<DataType> parameterType(const vb::Variant& value)
{
    switch (value.type()) {
    case vb::VarType::Boolean:
        return DataType::Boolean;
    case vb::VarType::Integer:
    case vb::VarType::Long:
        return DataType::Integer;
    case vb::VarType::Double:
        return DataType::Double;
    case vb::VarType::Decimal:
        return DataType::Decimal;
    case vb::VarType::Date:
        return DataType::Date;
    case vb::VarType::Object:
        // Only byte arrays can bind; any other object raises.
        if (asBytes(value)) {
            return DataType::LongVarBinary;
        }
        throw DbError("SQLBindParameter", "an object value cannot be bound as a parameter");
    case vb::VarType::String: {
        // Long texts go as long text: some drivers refuse a (n)varchar longer than 4000.
        constexpr size_t LongText = 4000;
        // Measured in bytes of the string, so text with multibyte characters switches to long text
        // before 4000 characters.
        return value.asString().size() > LongText ? DataType::LongVarWChar : DataType::VarWChar;
    }
    case vb::VarType::Empty:
    case vb::VarType::Null:
        break;
    }
    // Null and Empty carry no type; setParameter then keeps the slot's type or picks one.
    return std::nullopt;
}

} // namespace

Statement::Statement(ConnectionImpl& cnn)
    : m_cnn(&cnn)
    , m_narrow(cnn.translated().narrowUtf8)
    , m_closeAfterLastResult(cnn.translated().family == DriverFamily::MySql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    const SQLHDBC dbc = cnn.dbc("Statement");
    // A failed allocation raises before the statement registers with the connection.
    cnn.check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    m_stmt.reset(stmt);
    // The connection holds this pointer until the destructor unregisters it.
    cnn.registerStatement(this);
}

Statement::~Statement()
{
    // The cursor is closed while this statement is still registered with the connection.
    release();
    m_cnn->unregisterStatement(this);
}

void Statement::release() noexcept
{
    closeCursor(); // freeing the handle would read what is left of a streamed result unwatched
    m_stmt.reset();
    m_prepared = false;
    // Bindings belonged to the freed handle, so every slot must bind again before use.
    for (auto& slot : m_params) {
        slot->bound = false;
        slot->described = false;
    }
}

void Statement::fail(SQLRETURN rc, const char* operation)
{
    m_cnn->fail(SQL_HANDLE_STMT, m_stmt.get(), rc, operation);
}

void Statement::applyTimeout(const char* operation)
{
    if (!m_stmt) {
        throw DbError::objectClosed(operation);
    }
    // Set only when the connection's timeout differs from the one last applied; a negative timeout
    // is set as 0, which ODBC treats as no limit.
    if (m_timeout != m_cnn->commandTimeout) {
        check(SQLSetStmtAttr(m_stmt.get(),
                             SQL_ATTR_QUERY_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, m_cnn->commandTimeout))),
                             0),
              "SQLSetStmtAttr(SQL_ATTR_QUERY_TIMEOUT)");
        m_timeout = m_cnn->commandTimeout;
    }
    m_cnn->applyServerTimeout();
}

void Statement::prepare(const std::string& sql)
{
    applyTimeout("SQLPrepare");
    // A new statement text needs the earlier cursor closed first.
    closeCursor();
    m_prepared = false;
    // Cached column descriptions belong to the old text.
    m_columns.reset();
    std::u16string text = toUtf16(sql);
    // The server prepares it.
    check(
        m_cnn->waitWatched([&] { return SQLPrepareW(m_stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size())); }),
        "SQLPrepare");
    // Set only after success, so a failed prepare leaves it false.
    m_prepared = true;
}

void Statement::execute()
{
    applyTimeout("SQLExecute");
    closeCursor();
    m_cursorOpen = true; // even on failure: a multi-statement call may leave results pending
    const ConnectionImpl::Running running(*m_cnn, m_stmt.get());
    check(ConnectionImpl::waitFor([&] { return SQLExecute(m_stmt.get()); }), "SQLExecute");
}

void Statement::executeDirect(const std::string& sql)
{
    applyTimeout("SQLExecDirect");
    closeCursor();
    // Direct text replaces any prepared text on this handle.
    m_prepared = false;
    std::u16string text = toUtf16(sql);
    m_cursorOpen = true;
    const ConnectionImpl::Running running(*m_cnn, m_stmt.get());
    check(ConnectionImpl::waitFor(
              [&] { return SQLExecDirectW(m_stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size())); }),
          "SQLExecDirect");
}

void Statement::closeCursor() noexcept
{
    if (m_stmt && m_cursorOpen) {
        const ConnectionImpl::Waiting waiting(*m_cnn); // results not read yet are read to their end
        SQLFreeStmt(m_stmt.get(), SQL_CLOSE);
    }
    // Cleared even without a handle, as after release.
    m_cursorOpen = false;
}

void Statement::bind(size_t index,
                     SQLSMALLINT io,
                     SQLSMALLINT cType,
                     SQLSMALLINT sqlType,
                     SQLULEN columnSize,
                     SQLSMALLINT digits,
                     size_t capacity)
{
    // Slots are heap objects, so their buffer and indicator, whose addresses the driver keeps,
    // stay put when the vector grows.
    while (m_params.size() <= index) {
        m_params.push_back(std::make_unique<ParamSlot>());
    }
    ParamSlot& slot = *m_params[index];
    // Same description and enough room: the driver's binding still holds and only the buffer
    // contents change.
    if (slot.bound && slot.io == io && slot.cType == cType && slot.sqlType == sqlType &&
        slot.columnSize == columnSize && slot.digits == digits && slot.buffer.size() >= capacity) {
        return;
    }
    // The buffer only grows; a smaller value keeps the larger buffer.
    if (slot.buffer.size() < capacity) {
        slot.buffer.assign(capacity, 0);
    }
    slot.io = io;
    slot.cType = cType;
    slot.sqlType = sqlType;
    slot.columnSize = columnSize;
    slot.digits = digits;
    check(SQLBindParameter(m_stmt.get(),
                           static_cast<SQLUSMALLINT>(index + 1),
                           io,
                           cType,
                           sqlType,
                           columnSize,
                           digits,
                           slot.buffer.data(),
                           static_cast<SQLLEN>(slot.buffer.size()),
                           &slot.indicator),
          "SQLBindParameter");
    // Marked only after SQLBindParameter succeeds.
    slot.bound = true;
}

void Statement::setText(
    size_t index, SQLSMALLINT io, SQLSMALLINT sqlType, const std::string& text, size_t declaredChars)
{
    if (m_narrow) {
        // Outputs get room for the declared size in characters of up to four bytes.
        const size_t room = std::max(text.size(), io == SQL_PARAM_INPUT ? 0 : declaredChars * 4);
        // A declared size is used unless the text is longer; without one the length is rounded so
        // the binding stays stable. Example: an output declared as 10 characters gets 40 bytes of
        // room, a 64-byte buffer after adding 1 and rounding.
        const size_t columnSize = declaredChars ? std::max(declaredChars, text.size()) : roundUpPow2(text.size());
        bind(index, io, SQL_C_CHAR, sqlType, columnSize, 0, roundUpPow2(room + 1));
        ParamSlot& slot = *m_params[index];
        std::memcpy(slot.buffer.data(), text.data(), text.size());
        // The NUL fits because capacity was taken from room + 1.
        slot.buffer[text.size()] = 0;
        slot.indicator = static_cast<SQLLEN>(text.size());
        return;
    }
    const std::u16string units = toUtf16(text);
    // Outputs get room for the declared size even when every character needs a surrogate pair.
    const size_t room = std::max(units.size(), io == SQL_PARAM_INPUT ? 0 : declaredChars * 2);
    const size_t columnSize = declaredChars ? std::max(declaredChars, units.size()) : roundUpPow2(units.size());
    // Example: a 5-character input has 5 units, so the buffer holds roundUpPow2(6) = 16 units of
    // SQLWCHAR.
    bind(index, io, SQL_C_WCHAR, sqlType, columnSize, 0, (roundUpPow2(room + 1)) * sizeof(SQLWCHAR));
    ParamSlot& slot = *m_params[index];
    std::memcpy(slot.buffer.data(), units.data(), units.size() * sizeof(SQLWCHAR));
    std::memset(slot.buffer.data() + units.size() * sizeof(SQLWCHAR), 0, sizeof(SQLWCHAR));
    // The indicator counts bytes, not characters.
    slot.indicator = static_cast<SQLLEN>(units.size() * sizeof(SQLWCHAR));
}

void Statement::setParameter(size_t index, const vb::Variant& value)
{
    if (const std::optional<DataType> type = parameterType(value)) {
        setParameter(index, *type, ParameterDirection::Input, 0, value);
        return;
    }
    // Null keeps the slot's earlier type, so a re-execution with a value does not rebind.
    if (index < m_params.size() && m_params[index]->bound) {
        m_params[index]->indicator = SQL_NULL_DATA;
        return;
    }
    // A Null with no earlier binding binds as a one-character wide text, with room for a
    // terminator.
    if (m_narrow) {
        bind(index, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 1, 0, 16);
    } else {
        bind(index, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, 2 * sizeof(SQLWCHAR));
    }
    m_params[index]->indicator = SQL_NULL_DATA;
}

void Statement::setParameters(const std::vector<vb::Variant>& values)
{
    // Each value binds at its own index; slots past the end of values keep their earlier bindings.
    for (size_t i = 0; i < values.size(); ++i) {
        setParameter(i, values[i]);
    }
}

// Rewrites the value in the existing binding; false means the value does not fit it, and the
// caller binds anew.
bool Statement::refresh(ParamSlot& slot, const vb::Variant& value)
{
    switch (slot.type) {
    case DataType::Integer:
        // Only a Long refreshes; an Integer variant goes through bindValue.
        if (value.type() != vb::VarType::Long) {
            return false;
        }
        store(slot, static_cast<SQLINTEGER>(value.asLong()));
        return true;
    case DataType::Double:
        if (value.type() != vb::VarType::Double) {
            return false;
        }
        store(slot, value.asDouble());
        return true;
    case DataType::Date:
        if (value.type() != vb::VarType::Date) {
            return false;
        }
        store(slot, toTimestamp(value.asDate()));
        return true;
    case DataType::VarChar:
    case DataType::VarWChar: {
        // Only narrow text is refreshed in place; wide text always goes through setText.
        if (!m_narrow || value.type() != vb::VarType::String) {
            return false;
        }
        const std::string& text = value.asString();
        // Needs room for the NUL and must not exceed the bound column size. Example: buffer 32 and
        // column size 32: 31 bytes fit, 32 do not.
        if (text.size() + 1 > slot.buffer.size() || text.size() > slot.columnSize) {
            return false;
        }
        std::memcpy(slot.buffer.data(), text.data(), text.size());
        slot.buffer[text.size()] = 0;
        slot.indicator = static_cast<SQLLEN>(text.size());
        return true;
    }
    default:
        return false;
    }
}

void Statement::setParameter(
    size_t index, DataType type, ParameterDirection direction, int32_t size, const vb::Variant& value)
{
    // The fast path is only for inputs whose slot bindValue last described with the same type,
    // direction and size.
    if (direction == ParameterDirection::Input && index < m_params.size()) {
        ParamSlot& slot = *m_params[index];
        if (slot.bound && slot.described && slot.type == type && slot.direction == direction && slot.size == size &&
            refresh(slot, value)) {
            return;
        }
    }
    bindValue(index, type, direction, size, value);
}

void Statement::bindValue(
    size_t index, DataType type, ParameterDirection direction, int32_t size, const vb::Variant& value)
{
    // Outputs send no value; Null and Empty send SQL_NULL_DATA, set at the end.
    const bool hasValue = direction != ParameterDirection::Output && !value.isNull() && !value.isEmpty();
    const SQLSMALLINT io = ioType(direction);
    switch (type) {
    case DataType::Boolean:
        bind(index, io, SQL_C_BIT, SQL_BIT, 1, 0, sizeof(unsigned char));
        if (hasValue) {
            // Any nonzero number is true.
            store(*m_params[index], static_cast<unsigned char>(vb::CDbl(value) != 0 ? 1 : 0));
        }
        break;
    case DataType::Integer:
        bind(index, io, SQL_C_SLONG, SQL_INTEGER, 10, 0, sizeof(SQLINTEGER));
        if (hasValue) {
            store(*m_params[index], static_cast<SQLINTEGER>(vb::CLng(value)));
        }
        break;
    case DataType::BigInt:
        bind(index, io, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, sizeof(SQLBIGINT));
        if (hasValue) {
            // Converted through a double before narrowing to 64 bits.
            store(*m_params[index], static_cast<SQLBIGINT>(vb::CDbl(value)));
        }
        break;
    case DataType::Double:
        bind(index, io, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, sizeof(double));
        if (hasValue) {
            store(*m_params[index], vb::CDbl(value));
        }
        break;
    case DataType::Decimal: {
        const vb::VbDecimal decimal = hasValue ? vb::CDec(value) : vb::VbDecimal();
        // Decimal binds as text with the value's scale; a Null uses a default decimal's scale. The
        // text is written into a 64-byte buffer.
        bind(index, io, SQL_C_CHAR, SQL_DECIMAL, 38, static_cast<SQLSMALLINT>(decimal.scale()), 64);
        if (hasValue) {
            const std::string text = decimal.toString();
            ParamSlot& slot = *m_params[index];
            std::memcpy(slot.buffer.data(), text.c_str(), text.size() + 1);
            slot.indicator = static_cast<SQLLEN>(text.size());
        }
        break;
    }
    case DataType::Date:
        bind(index, io, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, sizeof(SQL_TIMESTAMP_STRUCT));
        if (hasValue) {
            // Values that are not dates are converted.
            const vb::VbDate date = value.type() == vb::VarType::Date ? value.asDate() : vb::CDate(value);
            store(*m_params[index], toTimestamp(date));
        }
        break;
    case DataType::VarChar:
    case DataType::VarWChar:
    case DataType::LongVarWChar: {
        const SQLSMALLINT sqlType = type == DataType::LongVarWChar ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        // An output or Null text binds as an empty string; a negative size counts as 0.
        setText(index, io, sqlType, hasValue ? vb::CStr(value) : std::string(), static_cast<size_t>(std::max(0, size)));
        break;
    }
    case DataType::LongVarBinary: {
        const std::vector<uint8_t>* bytes = hasValue ? asBytes(value) : nullptr;
        if (hasValue && !bytes) {
            throw DbError("SQLBindParameter", "a binary parameter needs a byte array");
        }
        const size_t length = bytes ? bytes->size() : 0;
        const size_t room =
            std::max<size_t>(length, io == SQL_PARAM_INPUT ? 0 : static_cast<size_t>(std::max(0, size)));
        // Column size is at least 1 even for empty input: 0 bytes give room 0, column size 1 and a
        // 16-byte buffer.
        bind(index, io, SQL_C_BINARY, SQL_LONGVARBINARY, std::max<size_t>(room, 1), 0, roundUpPow2(room + 1));
        if (bytes) {
            ParamSlot& slot = *m_params[index];
            if (!bytes->empty()) {
                std::memcpy(slot.buffer.data(), bytes->data(), bytes->size());
            }
            slot.indicator = static_cast<SQLLEN>(bytes->size());
        }
        break;
    }
    }
    // Recorded so a later setParameter with the same description can refresh in place.
    ParamSlot& slot = *m_params[index];
    slot.described = true;
    slot.type = type;
    slot.direction = direction;
    slot.size = size;
    if (!hasValue) {
        if (direction == ParameterDirection::Output) {
            // Outputs start zeroed: a driver that reads them anyway sees a valid empty value.
            std::fill(slot.buffer.begin(), slot.buffer.end(), 0);
            slot.indicator = 0;
        } else {
            // Overrides the length that the text or binary cases wrote.
            slot.indicator = SQL_NULL_DATA;
        }
    }
}

vb::Variant Statement::outputValue(size_t index, DataType type) const
{
    const ParamSlot& slot = *m_params.at(index);
    // SQL_NULL_DATA gives Null for every type.
    if (slot.indicator == SQL_NULL_DATA) {
        return vb::Variant(vb::Null);
    }
    const char* data = slot.buffer.data();
    switch (type) {
    case DataType::Boolean:
        return vb::Variant(load<unsigned char>(slot) != 0);
    case DataType::Integer:
        return vb::Variant(static_cast<int32_t>(load<SQLINTEGER>(slot)));
    case DataType::BigInt:
        // BigInt comes back as a Double.
        return vb::Variant(static_cast<double>(load<SQLBIGINT>(slot)));
    case DataType::Double:
        return vb::Variant(load<double>(slot));
    case DataType::Decimal:
        // Decimal text is read up to its NUL.
        return decimalValue(std::string(data, std::strlen(data)));
    case DataType::Date:
        return vb::Variant(fromTimestamp(load<SQL_TIMESTAMP_STRUCT>(slot)));
    case DataType::LongVarBinary: {
        // A negative indicator counts as 0, and the length is clamped to the buffer.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max<SQLLEN>(slot.indicator, 0)), slot.buffer.size());
        return bytesValue(std::vector<uint8_t>(data, data + n));
    }
    default: {
        if (slot.cType == SQL_C_CHAR) {
            // SQL_NO_TOTAL means the driver gave no length, so the text is read up to its NUL;
            // either way it is clamped to leave room for the terminator.
            size_t bytes = slot.indicator == SQL_NO_TOTAL ? std::strlen(data) : static_cast<size_t>(slot.indicator);
            return vb::Variant(std::string(data, std::min(bytes, slot.buffer.size() - 1)));
        }
        size_t units = slot.indicator == SQL_NO_TOTAL ? slot.buffer.size() / sizeof(SQLWCHAR) - 1
                                                      : static_cast<size_t>(slot.indicator) / sizeof(SQLWCHAR);
        // Example with 2-byte SQLWCHAR: a 64-byte buffer holds 32 units, so a reported 80 bytes
        // (40 units) is cut to 31.
        units = std::min(units, slot.buffer.size() / sizeof(SQLWCHAR) - 1);
        return vb::Variant(toUtf8(reinterpret_cast<const SQLWCHAR*>(data), units));
    }
    }
}

} // namespace platform::db::odbc
