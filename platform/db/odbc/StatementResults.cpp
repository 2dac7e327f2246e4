// Reading results of a Statement: column descriptions, rows and values as Variants.
#include "platform/db/ByteArray.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Statement.h"
#include "platform/db/odbc/Values.h"

#include <algorithm>

namespace platform::db::odbc {

SQLSMALLINT Statement::columnCount()
{
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(m_stmt, &n), "SQLNumResultCols");
    return n;
}

std::shared_ptr<const std::vector<FieldInfo>> Statement::columns(bool withBaseNames)
{
    if (!m_prepared || !m_columns || (withBaseNames && !m_columnsHaveBaseNames)) {
        m_columns = std::make_shared<const std::vector<FieldInfo>>(describeColumns(withBaseNames));
        m_columnsHaveBaseNames = withBaseNames;
    }
    return m_columns;
}

std::vector<FieldInfo> Statement::describeColumns(bool withBaseNames)
{
    const SQLSMALLINT n = columnCount();
    std::vector<FieldInfo> fields(static_cast<size_t>(n));
    for (SQLSMALLINT i = 1; i <= n; ++i) {
        FieldInfo& f = fields[static_cast<size_t>(i - 1)];
        SQLWCHAR name[512];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(m_stmt,
                              static_cast<SQLUSMALLINT>(i),
                              name,
                              static_cast<SQLSMALLINT>(std::size(name)),
                              &nameLength,
                              &sqlType,
                              &size,
                              &digits,
                              &nullable),
              "SQLDescribeCol");
        f.name = toUtf8(name, std::min<size_t>(static_cast<size_t>(nameLength), std::size(name) - 1));
        f.sqlType = sqlType;
        f.size = static_cast<int64_t>(size);
        f.decimalDigits = digits;
        f.nullable = nullable != SQL_NO_NULLS;
        SQLLEN flag = 0;
        SQLColAttributeW(m_stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &flag);
        f.unsignedType = flag == SQL_TRUE;
        if (withBaseNames) {
            auto text = [&](SQLUSMALLINT field) {
                SQLWCHAR buffer[512];
                SQLSMALLINT bytes = 0;
                if (!succeeded(SQLColAttributeW(
                        m_stmt, static_cast<SQLUSMALLINT>(i), field, buffer, sizeof buffer, &bytes, nullptr))) {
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
                m_stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &flag);
            f.autoIncrement = flag == SQL_TRUE;
        }
    }
    return fields;
}

bool Statement::fetch()
{
    const SQLRETURN rc = SQLFetch(m_stmt);
    if (rc == SQL_NO_DATA) {
        return false;
    }
    check(rc, "SQLFetch");
    return true;
}

bool Statement::nextResult()
{
    const SQLRETURN rc = SQLMoreResults(m_stmt);
    if (rc == SQL_NO_DATA) {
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

long Statement::rowCount()
{
    SQLLEN n = -1;
    check(SQLRowCount(m_stmt, &n), "SQLRowCount");
    return static_cast<long>(n);
}

std::string Statement::readNarrowText(SQLUSMALLINT number, bool& isNull)
{
    thread_local std::vector<char> buffer(1024);
    size_t used = 0;
    isNull = false;
    for (;;) {
        SQLLEN indicator = 0;
        const size_t room = buffer.size() - used;
        const SQLRETURN rc =
            SQLGetData(m_stmt, number, SQL_C_CHAR, buffer.data() + used, static_cast<SQLLEN>(room), &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return {};
        }
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) < room) {
            used += static_cast<size_t>(indicator);
            break;
        }
        // Truncated: the driver filled the room less the terminator.
        used += room - 1;
        const size_t total = indicator == SQL_NO_TOTAL ? buffer.size() * 2 : used + static_cast<size_t>(indicator) + 1;
        buffer.resize(std::max(total, buffer.size() + 1));
    }
    return std::string(buffer.data(), used);
}

std::string Statement::readText(SQLUSMALLINT number, bool& isNull)
{
    if (m_narrow) {
        return readNarrowText(number, isNull);
    }
    thread_local std::vector<SQLWCHAR> buffer(512);
    size_t used = 0;
    isNull = false;
    for (;;) {
        SQLLEN indicator = 0;
        const size_t room = buffer.size() - used;
        const SQLRETURN rc = SQLGetData(m_stmt,
                                        number,
                                        SQL_C_WCHAR,
                                        buffer.data() + used,
                                        static_cast<SQLLEN>(room * sizeof(SQLWCHAR)),
                                        &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return {};
        }
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) < room) {
            used += static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
            break;
        }
        // Truncated: the driver filled the room less the terminator.
        used += room - 1;
        const size_t total = indicator == SQL_NO_TOTAL ? buffer.size() * 2
                                                       : used + static_cast<size_t>(indicator) / sizeof(SQLWCHAR) + 1;
        buffer.resize(std::max(total, buffer.size() + 1));
    }
    return toUtf8(buffer.data(), used);
}

std::vector<uint8_t> Statement::readBinary(SQLUSMALLINT number, bool& isNull)
{
    std::vector<uint8_t> bytes(4096);
    size_t used = 0;
    isNull = false;
    for (;;) {
        SQLLEN indicator = 0;
        const size_t room = bytes.size() - used;
        const SQLRETURN rc =
            SQLGetData(m_stmt, number, SQL_C_BINARY, bytes.data() + used, static_cast<SQLLEN>(room), &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return {};
        }
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room) {
            used += static_cast<size_t>(indicator);
            break;
        }
        used += room;
        const size_t total =
            indicator == SQL_NO_TOTAL ? bytes.size() * 2 : used + static_cast<size_t>(indicator) - room;
        bytes.resize(std::max(total, bytes.size() + 1));
    }
    bytes.resize(used);
    return bytes;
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
        SQLSMALLINT v = 0;
        SQLLEN ind = 0;
        check(SQLGetData(m_stmt, number, SQL_C_SSHORT, &v, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(static_cast<int16_t>(v));
    }
    case SQL_INTEGER:
        if (!info.unsignedType) {
            return columnAs(number, DataType::Integer);
        }
        [[fallthrough]];
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        check(SQLGetData(m_stmt, number, SQL_C_SBIGINT, &v, 0, &ind), "SQLGetData");
        if (ind == SQL_NULL_DATA) {
            return vb::Variant(vb::Null);
        }
        if (v >= INT32_MIN && v <= INT32_MAX) {
            return vb::Variant(static_cast<int32_t>(v));
        }
        return vb::Variant(vb::VbDecimal::fromInt(v));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return columnAs(number, DataType::Double);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return columnAs(number, DataType::Decimal);
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        SQLLEN ind = 0;
        check(SQLGetData(m_stmt, number, SQL_C_TYPE_DATE, &d, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(fromDate(d));
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        SQLLEN ind = 0;
        check(SQLGetData(m_stmt, number, SQL_C_TYPE_TIME, &t, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(fromTime(t));
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
        return columnAs(number, DataType::Date);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return columnAs(number, DataType::LongVarBinary);
    default:
        return columnAs(number, DataType::VarWChar);
    }
}

vb::Variant Statement::columnAs(SQLUSMALLINT number, DataType type)
{
    SQLLEN ind = 0;
    switch (type) {
    case DataType::Boolean: {
        unsigned char v = 0;
        check(SQLGetData(m_stmt, number, SQL_C_BIT, &v, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(v != 0);
    }
    case DataType::Integer: {
        SQLINTEGER v = 0;
        check(SQLGetData(m_stmt, number, SQL_C_SLONG, &v, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(static_cast<int32_t>(v));
    }
    case DataType::BigInt: {
        SQLBIGINT v = 0;
        check(SQLGetData(m_stmt, number, SQL_C_SBIGINT, &v, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(static_cast<double>(v));
    }
    case DataType::Double: {
        double v = 0;
        check(SQLGetData(m_stmt, number, SQL_C_DOUBLE, &v, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(v);
    }
    case DataType::Decimal: {
        char text[128] = {};
        check(SQLGetData(m_stmt, number, SQL_C_CHAR, text, sizeof text, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : decimalValue(text);
    }
    case DataType::Date: {
        SQL_TIMESTAMP_STRUCT ts{};
        check(SQLGetData(m_stmt, number, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind), "SQLGetData");
        return ind == SQL_NULL_DATA ? vb::Variant(vb::Null) : vb::Variant(fromTimestamp(ts));
    }
    case DataType::LongVarBinary: {
        bool isNull = false;
        std::vector<uint8_t> bytes = readBinary(number, isNull);
        return isNull ? vb::Variant(vb::Null) : bytesValue(std::move(bytes));
    }
    default: {
        bool isNull = false;
        std::string text = readText(number, isNull);
        return isNull ? vb::Variant(vb::Null) : vb::Variant(std::move(text));
    }
    }
}

} // namespace platform::db::odbc
