#include "platform/db/odbc/Statement.h"

#include "platform/db/ByteArray.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Values.h"

#include <algorithm>
#include <cstring>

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

template <class T> void store(ParamSlot& slot, const T& value)
{
    std::memcpy(slot.buffer.data(), &value, sizeof value);
    slot.indicator = sizeof value;
}

} // namespace

Statement::Statement(ConnectionImpl& cnn)
    : m_cnn(&cnn)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    const SQLHDBC dbc = cnn.dbc();
    cnn.check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    m_stmt = stmt;
    cnn.registerStatement(this);
}

Statement::~Statement()
{
    release();
    m_cnn->unregisterStatement(this);
}

void Statement::release() noexcept
{
    if (m_stmt != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = SQL_NULL_HSTMT;
    }
    m_prepared = false;
    for (auto& slot : m_params) {
        slot->bound = false;
    }
}

void Statement::check(SQLRETURN rc, const char* operation)
{
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
        m_cnn->fail(SQL_HANDLE_STMT, m_stmt, rc, operation);
    }
}

void Statement::applyTimeout()
{
    if (m_stmt == SQL_NULL_HSTMT) {
        ConnectionImpl::raiseClosed("Statement");
    }
    if (m_timeout != m_cnn->commandTimeout) {
        check(SQLSetStmtAttr(m_stmt,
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
    applyTimeout();
    closeCursor();
    m_prepared = false;
    m_sql = sql;
    std::u16string text = toUtf16(sql);
    check(SQLPrepareW(m_stmt, wide(text), static_cast<SQLINTEGER>(text.size())), "SQLPrepare");
    m_prepared = true;
}

void Statement::execute()
{
    applyTimeout();
    closeCursor();
    check(SQLExecute(m_stmt), "SQLExecute");
}

void Statement::executeDirect(const std::string& sql)
{
    applyTimeout();
    closeCursor();
    m_prepared = false;
    std::u16string text = toUtf16(sql);
    check(SQLExecDirectW(m_stmt, wide(text), static_cast<SQLINTEGER>(text.size())), "SQLExecDirect");
}

void Statement::closeCursor() noexcept
{
    if (m_stmt != SQL_NULL_HSTMT) {
        SQLFreeStmt(m_stmt, SQL_CLOSE);
    }
}

void Statement::setParameterCount(size_t count)
{
    if (count < m_params.size()) {
        SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
        m_params.clear();
    }
    while (m_params.size() < count) {
        m_params.push_back(std::make_unique<ParamSlot>());
    }
}

void Statement::bind(size_t index,
                     SQLSMALLINT io,
                     SQLSMALLINT cType,
                     SQLSMALLINT sqlType,
                     SQLULEN columnSize,
                     SQLSMALLINT digits,
                     size_t capacity)
{
    if (index >= m_params.size()) {
        setParameterCount(index + 1);
    }
    ParamSlot& slot = *m_params[index];
    if (slot.bound && slot.io == io && slot.cType == cType && slot.sqlType == sqlType &&
        slot.columnSize == columnSize && slot.digits == digits && slot.buffer.size() >= capacity) {
        return;
    }
    if (slot.buffer.size() < capacity) {
        slot.buffer.assign(capacity, 0);
    }
    slot.io = io;
    slot.cType = cType;
    slot.sqlType = sqlType;
    slot.columnSize = columnSize;
    slot.digits = digits;
    check(SQLBindParameter(m_stmt,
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
    slot.bound = true;
}

void Statement::setText(
    size_t index, SQLSMALLINT io, SQLSMALLINT sqlType, const std::string& text, size_t declaredChars)
{
    const std::u16string units = toUtf16(text);
    // Outputs get room for the declared size even when every character needs a surrogate pair.
    const size_t room = std::max(units.size(), io == SQL_PARAM_INPUT ? 0 : declaredChars * 2);
    const size_t columnSize = declaredChars ? std::max(declaredChars, units.size()) : roundUpPow2(units.size());
    bind(index, io, SQL_C_WCHAR, sqlType, columnSize, 0, (roundUpPow2(room + 1)) * sizeof(SQLWCHAR));
    ParamSlot& slot = *m_params[index];
    std::memcpy(slot.buffer.data(), units.data(), units.size() * sizeof(SQLWCHAR));
    std::memset(slot.buffer.data() + units.size() * sizeof(SQLWCHAR), 0, sizeof(SQLWCHAR));
    slot.indicator = static_cast<SQLLEN>(units.size() * sizeof(SQLWCHAR));
}

void Statement::setParameter(size_t index, const vb::Variant& value)
{
    switch (value.type()) {
    case vb::VarType::Boolean:
        setParameter(index, DataType::Boolean, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Integer:
    case vb::VarType::Long:
        setParameter(index, DataType::Integer, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Double:
        setParameter(index, DataType::Double, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Decimal:
        setParameter(index, DataType::Decimal, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Date:
        setParameter(index, DataType::Date, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Object:
        if (asBytes(value)) {
            setParameter(index, DataType::LongVarBinary, ParameterDirection::Input, 0, value);
            return;
        }
        throw DbError("SQLBindParameter", "an object value cannot be bound as a parameter");
    case vb::VarType::String:
        setParameter(index, DataType::VarWChar, ParameterDirection::Input, 0, value);
        return;
    case vb::VarType::Empty:
    case vb::VarType::Null:
        break;
    }
    // Null keeps the slot's earlier type, so a re-execution with a value does not rebind.
    if (index < m_params.size() && m_params[index]->bound) {
        m_params[index]->indicator = SQL_NULL_DATA;
        return;
    }
    bind(index, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, 2 * sizeof(SQLWCHAR));
    m_params[index]->indicator = SQL_NULL_DATA;
}

void Statement::setParameter(
    size_t index, DataType type, ParameterDirection direction, int32_t size, const vb::Variant& value)
{
    const SQLSMALLINT io = ioType(direction);
    const bool hasValue = direction != ParameterDirection::Output && !value.isNull() && !value.isEmpty();
    switch (type) {
    case DataType::Boolean:
        bind(index, io, SQL_C_BIT, SQL_BIT, 1, 0, sizeof(unsigned char));
        if (hasValue) {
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
        const std::string text = hasValue ? vb::CDec(value).toString() : std::string();
        const int scale = hasValue ? vb::CDec(value).scale() : 0;
        bind(index, io, SQL_C_CHAR, SQL_DECIMAL, 38, static_cast<SQLSMALLINT>(scale), 64);
        if (hasValue) {
            ParamSlot& slot = *m_params[index];
            std::memcpy(slot.buffer.data(), text.c_str(), text.size() + 1);
            slot.indicator = static_cast<SQLLEN>(text.size());
        }
        break;
    }
    case DataType::Date:
        bind(index, io, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, sizeof(SQL_TIMESTAMP_STRUCT));
        if (hasValue) {
            const vb::VbDate date = value.type() == vb::VarType::Date ? value.asDate() : vb::CDate(value);
            store(*m_params[index], toTimestamp(date));
        }
        break;
    case DataType::VarChar:
    case DataType::VarWChar:
    case DataType::LongVarWChar: {
        const SQLSMALLINT sqlType = type == DataType::LongVarWChar ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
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
    if (!hasValue) {
        ParamSlot& slot = *m_params[index];
        if (direction == ParameterDirection::Output) {
            // Outputs start zeroed: a driver that reads them anyway sees a valid empty value.
            std::fill(slot.buffer.begin(), slot.buffer.end(), 0);
            slot.indicator = 0;
        } else {
            slot.indicator = SQL_NULL_DATA;
        }
    }
}

vb::Variant Statement::outputValue(size_t index, DataType type) const
{
    const ParamSlot& slot = *m_params.at(index);
    if (slot.indicator == SQL_NULL_DATA) {
        return vb::Variant(vb::Null);
    }
    const char* data = slot.buffer.data();
    switch (type) {
    case DataType::Boolean:
        return vb::Variant(*reinterpret_cast<const unsigned char*>(data) != 0);
    case DataType::Integer: {
        SQLINTEGER v;
        std::memcpy(&v, data, sizeof v);
        return vb::Variant(static_cast<int32_t>(v));
    }
    case DataType::BigInt: {
        SQLBIGINT v;
        std::memcpy(&v, data, sizeof v);
        return vb::Variant(static_cast<double>(v));
    }
    case DataType::Double: {
        double v;
        std::memcpy(&v, data, sizeof v);
        return vb::Variant(v);
    }
    case DataType::Decimal:
        return decimalValue(std::string(data, std::strlen(data)));
    case DataType::Date: {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, data, sizeof ts);
        return vb::Variant(fromTimestamp(ts));
    }
    case DataType::LongVarBinary: {
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max<SQLLEN>(slot.indicator, 0)), slot.buffer.size());
        return bytesValue(std::vector<uint8_t>(data, data + n));
    }
    default: {
        size_t units = slot.indicator == SQL_NO_TOTAL ? slot.buffer.size() / sizeof(SQLWCHAR) - 1
                                                      : static_cast<size_t>(slot.indicator) / sizeof(SQLWCHAR);
        units = std::min(units, slot.buffer.size() / sizeof(SQLWCHAR) - 1);
        return vb::Variant(toUtf8(reinterpret_cast<const SQLWCHAR*>(data), units));
    }
    }
}

SQLSMALLINT Statement::columnCount()
{
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(m_stmt, &n), "SQLNumResultCols");
    return n;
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

std::string Statement::readText(SQLUSMALLINT number, bool& isNull)
{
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
