// Reading results of a Statement: column descriptions, rows and values as Variants.
#include "platform/db/ByteArray.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Statement.h"
#include "platform/db/odbc/Values.h"

#include <algorithm>
#include <optional>

namespace platform::db::odbc {

// A SQL_NO_DATA from SQLNumResultCols passes check, so n stays 0 and the count reads as no
// columns.
SQLSMALLINT Statement::columnCount()
{
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(m_stmt.get(), &n), "SQLNumResultCols");
    return n;
}

// The cached description is reused only for a prepared statement; a statement run directly is
// described again on every call. A cache that has base names also serves a call that does not ask
// for them. Callers keep their shared_ptr, so a new description never changes a vector they
// already hold.
std::shared_ptr<const std::vector<FieldInfo>> Statement::columns(bool withBaseNames)
{
    if (!m_prepared || !m_columns || (withBaseNames && !m_columnsHaveBaseNames)) {
        m_columns = std::make_shared<const std::vector<FieldInfo>>(describeColumns(withBaseNames));
        m_columnsHaveBaseNames = withBaseNames;
    }
    return m_columns;
}

// Each column's entry is filled from SQLDescribeColW and SQLColAttributeW in column order, index i
// - 1 for column i.
std::vector<FieldInfo> Statement::describeColumns(bool withBaseNames)
{
    const SQLSMALLINT n = columnCount();
    std::vector<FieldInfo> fields(static_cast<size_t>(n));
    for (SQLSMALLINT i = 1; i <= n; ++i) {
        FieldInfo& f = fields[static_cast<size_t>(i - 1)];
        SQLWCHAR name[512];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(m_stmt.get(),
                              static_cast<SQLUSMALLINT>(i),
                              name,
                              static_cast<SQLSMALLINT>(std::size(name)),
                              &nameLength,
                              &sqlType,
                              &size,
                              &digits,
                              &nullable),
              "SQLDescribeCol");
        // nameLength is the full name length even when the name was cut to fit, so it is clamped
        // to 511 units, which leaves room for the terminator.
        f.name = toUtf8(name, std::min<size_t>(static_cast<size_t>(nameLength), std::size(name) - 1));
        f.sqlType = sqlType;
        f.size = static_cast<int64_t>(size);
        f.decimalDigits = digits;
        f.nullable = nullable != SQL_NO_NULLS;
        SQLLEN flag = 0;
        // The return code is not checked: a driver that cannot report it leaves flag at 0, and the
        // column counts as signed.
        SQLColAttributeW(m_stmt.get(), static_cast<SQLUSMALLINT>(i), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &flag);
        f.unsignedType = flag == SQL_TRUE;
        if (withBaseNames) {
            // The attribute length comes back in bytes, so it is divided by sizeof(SQLWCHAR) and
            // clamped to 511 units; a failed call gives an empty string.
            auto text = [&](SQLUSMALLINT field) {
                SQLWCHAR buffer[512];
                SQLSMALLINT bytes = 0;
                if (!succeeded(SQLColAttributeW(
                        m_stmt.get(), static_cast<SQLUSMALLINT>(i), field, buffer, sizeof buffer, &bytes, nullptr))) {
                    return std::string();
                }
                return toUtf8(buffer,
                              std::min<size_t>(static_cast<size_t>(bytes) / sizeof(SQLWCHAR), std::size(buffer) - 1));
            };
            f.baseTable = text(SQL_DESC_BASE_TABLE_NAME);
            f.baseColumn = text(SQL_DESC_BASE_COLUMN_NAME);
            f.catalog = text(SQL_DESC_CATALOG_NAME);
            flag = 0;
            SQLColAttributeW(
                m_stmt.get(), static_cast<SQLUSMALLINT>(i), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &flag);
            f.autoIncrement = flag == SQL_TRUE;
        }
    }
    return fields;
}

// The Waiting guard covers only the SQLFetch call; SQL_NO_DATA means the rows are used up and is
// returned as false before check sees it.
bool Statement::fetch()
{
    m_cnn->checkCallOff();
    const SQLRETURN rc = [&] {
        const ConnectionImpl::Waiting waiting(*m_cnn); // a streamed result reads its rows here
        return SQLFetch(m_stmt.get());
    }();
    if (rc == SQL_NO_DATA) {
        return false;
    }
    check(rc, "SQLFetch");
    return true;
}

bool Statement::nextResult()
{
    const SQLRETURN rc = [&] {
        // The Running guard is tied to this statement's handle for as long as SQLMoreResults is
        // being waited for.
        const ConnectionImpl::Running running(*m_cnn, m_stmt.get());
        return ConnectionImpl::waitFor([&] { return SQLMoreResults(m_stmt.get()); });
    }();
    if (rc == SQL_NO_DATA) {
        m_cursorOpen = m_closeAfterLastResult; // elsewhere past the last result the cursor is closed already
        return false;
    }
    check(rc, "SQLMoreResults");
    return true;
}

void Statement::drainResults()
{
    while (nextResult()) {
    }
}

// n starts at -1, so a SQL_NO_DATA return, which check lets through, reports -1.
long Statement::rowCount()
{
    SQLLEN n = -1;
    check(SQLRowCount(m_stmt.get(), &n), "SQLRowCount");
    return static_cast<long>(n);
}

template <class Unit>
std::optional<size_t> Statement::readPieces(SQLUSMALLINT number, SQLSMALLINT cType, std::vector<Unit>& buffer)
{
    // Text pieces end in a terminator the driver writes into every piece; binary pieces have none.
    const size_t terminator = cType == SQL_C_BINARY ? 0 : 1;
    size_t used = 0;
    for (;;) {
        SQLLEN indicator = 0;
        // room counts Units, but SQLGetData takes a length in bytes, so it is multiplied by
        // sizeof(Unit).
        const size_t room = buffer.size() - used;
        const SQLRETURN rc = SQLGetData(
            m_stmt.get(), number, cType, buffer.data() + used, static_cast<SQLLEN>(room * sizeof(Unit)), &indicator);
        // A later call that returns SQL_NO_DATA means the earlier pieces held the whole value, so
        // the units gathered so far are the result.
        if (rc == SQL_NO_DATA) {
            return used;
        }
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        // The indicator counts what was left before this piece.
        const size_t left = indicator == SQL_NO_TOTAL ? 0 : static_cast<size_t>(indicator) / sizeof(Unit);
        // For example, a 3000-byte narrow text in a 1024-byte buffer: 3000 + 1 > 1024, so 1023
        // bytes are kept and the buffer grows to 3001. The next piece has room 1978 and reports
        // 1977, which fits, so the result is 1023 + 1977 = 3000.
        if (indicator != SQL_NO_TOTAL && left + terminator <= room) {
            return used + left;
        }
        // Without a total the buffer doubles. The next piece starts over the terminator the last
        // piece ended with, and the buffer grows by at least one unit so that room never stays at
        // zero.
        const size_t total = indicator == SQL_NO_TOTAL ? buffer.size() * 2 : used + left + terminator;
        used += room - terminator;
        buffer.resize(std::max(total, buffer.size() + 1));
    }
}

vb::Variant Statement::textValue(SQLUSMALLINT number)
{
    if (m_narrow) {
        // The buffers are thread_local. Each thread keeps the largest size it has needed, and the
        // text is copied out before the next read can reuse the buffer.
        thread_local std::vector<char> buffer(1024);
        const std::optional<size_t> bytes = readPieces(number, SQL_C_CHAR, buffer);
        return bytes ? vb::Variant(std::string(buffer.data(), *bytes)) : vb::Variant(vb::Null);
    }
    thread_local std::vector<SQLWCHAR> buffer(512);
    const std::optional<size_t> units = readPieces(number, SQL_C_WCHAR, buffer);
    return units ? vb::Variant(toUtf8(buffer.data(), *units)) : vb::Variant(vb::Null);
}

vb::Variant Statement::binaryValue(SQLUSMALLINT number)
{
    // Unlike text, each call gets a new 4096-byte buffer, cut to the length read and moved into
    // the result.
    std::vector<uint8_t> bytes(4096);
    const std::optional<size_t> length = readPieces(number, SQL_C_BINARY, bytes);
    if (!length) {
        return vb::Variant(vb::Null);
    }
    bytes.resize(*length);
    return bytesValue(std::move(bytes));
}

template <class T> std::optional<T> Statement::fixedValue(SQLUSMALLINT number, SQLSMALLINT cType)
{
    T value{};
    SQLLEN indicator = 0;
    // The buffer length is 0 because ODBC ignores it for fixed-size C types; the driver writes
    // sizeof(T) bytes into value.
    check(SQLGetData(m_stmt.get(), number, cType, &value, 0, &indicator), "SQLGetData");
    if (indicator == SQL_NULL_DATA) {
        return std::nullopt;
    }
    return value;
}

vb::Variant Statement::column(SQLUSMALLINT number, const FieldInfo& info)
{
    switch (info.sqlType) {
    case SQL_BIT:
        return columnAs(number, DataType::Boolean);
    case SQL_TINYINT:
    case SQL_SMALLINT: {
        if (info.unsignedType && info.sqlType == SQL_SMALLINT) {
            return columnAs(number, DataType::Integer); // up to 65535
        }
        // A TINYINT is also read as a signed short, so it comes back as a 16-bit integer.
        const auto v = fixedValue<SQLSMALLINT>(number, SQL_C_SSHORT);
        return v ? vb::Variant(static_cast<int16_t>(*v)) : vb::Variant(vb::Null);
    }
    case SQL_INTEGER:
        if (!info.unsignedType) {
            return columnAs(number, DataType::Integer);
        }
        [[fallthrough]];
    case SQL_BIGINT: {
        const auto v = fixedValue<SQLBIGINT>(number, SQL_C_SBIGINT);
        if (!v) {
            return vb::Variant(vb::Null);
        }
        // Values in the 32-bit range become Integers; anything outside it, such as an unsigned
        // INTEGER of 3000000000, becomes a Decimal.
        if (*v >= INT32_MIN && *v <= INT32_MAX) {
            return vb::Variant(static_cast<int32_t>(*v));
        }
        return vb::Variant(vb::VbDecimal::fromInt(*v));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return columnAs(number, DataType::Double);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return columnAs(number, DataType::Decimal);
    case SQL_TYPE_DATE: {
        const auto d = fixedValue<SQL_DATE_STRUCT>(number, SQL_C_TYPE_DATE);
        return d ? vb::Variant(fromDate(*d)) : vb::Variant(vb::Null);
    }
    case SQL_TYPE_TIME: {
        const auto t = fixedValue<SQL_TIME_STRUCT>(number, SQL_C_TYPE_TIME);
        return t ? vb::Variant(fromTime(*t)) : vb::Variant(vb::Null);
    }
    // SQL_DATETIME is read as a full timestamp, the same as SQL_TYPE_TIMESTAMP.
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
        return columnAs(number, DataType::Date);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return binaryValue(number);
    // Character and all other unlisted types are read as text.
    default:
        return textValue(number);
    }
}

vb::Variant Statement::columnAs(SQLUSMALLINT number, DataType type)
{
    switch (type) {
    case DataType::Boolean: {
        const auto v = fixedValue<unsigned char>(number, SQL_C_BIT);
        return v ? vb::Variant(*v != 0) : vb::Variant(vb::Null);
    }
    case DataType::Integer: {
        const auto v = fixedValue<SQLINTEGER>(number, SQL_C_SLONG);
        return v ? vb::Variant(static_cast<int32_t>(*v)) : vb::Variant(vb::Null);
    }
    case DataType::BigInt: {
        const auto v = fixedValue<SQLBIGINT>(number, SQL_C_SBIGINT);
        return v ? vb::Variant(static_cast<double>(*v)) : vb::Variant(vb::Null);
    }
    case DataType::Double: {
        const auto v = fixedValue<double>(number, SQL_C_DOUBLE);
        return v ? vb::Variant(*v) : vb::Variant(vb::Null);
    }
    case DataType::Decimal: {
        // The buffer starts zeroed and SQLGetData terminates what it writes, so decimalValue gets
        // a terminated string of at most 127 characters.
        char text[128] = {};
        SQLLEN indicator = 0;
        check(SQLGetData(m_stmt.get(), number, SQL_C_CHAR, text, sizeof text, &indicator), "SQLGetData");
        return indicator == SQL_NULL_DATA ? vb::Variant(vb::Null) : decimalValue(text);
    }
    case DataType::Date: {
        const auto ts = fixedValue<SQL_TIMESTAMP_STRUCT>(number, SQL_C_TYPE_TIMESTAMP);
        return ts ? vb::Variant(fromTimestamp(*ts)) : vb::Variant(vb::Null);
    }
    case DataType::LongVarBinary:
        return binaryValue(number);
    default:
        return textValue(number);
    }
}

} // namespace platform::db::odbc
