/*
 * Wraps the ODBC C API so that benchmarks can run SQL directly. RawConnection owns an environment
 * handle and a connection handle. execDirect runs one-off SQL on a statement handle that it
 * allocates and frees each time. RawStatement prepares its SQL once, and its Impl keeps one buffer
 * slot per parameter number so the driver reads bound values at each execute. The expected order
 * is bind each parameter once, set values, execute, fetch and read columns, then closeCursor
 * before the next execute. Every failing call becomes std::runtime_error carrying the first
 * diagnostic record's SQLSTATE and text.
 */
#include "bench/RawOdbc.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Reads only diagnostic record 1. The state buffer holds five SQLSTATE characters plus a NUL. If
// SQLGetDiagRec itself fails, the zeroed buffers give a message ending in "[] ".
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + ": [" + reinterpret_cast<char*>(state) + "] " +
                             reinterpret_cast<char*>(text));
}

// SQL_NO_DATA passes as success, so callers that must react to end-of-rows have to test for it
// themselves before or instead of calling this.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        fail(type, handle, what);
    }
}

// The fraction field stays zero from value-initialisation, so sub-second precision is never sent.
SQL_TIMESTAMP_STRUCT toOdbc(const RawTimestamp& t)
{
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(t.year);
    ts.month = static_cast<SQLUSMALLINT>(t.month);
    ts.day = static_cast<SQLUSMALLINT>(t.day);
    ts.hour = static_cast<SQLUSMALLINT>(t.hour);
    ts.minute = static_cast<SQLUSMALLINT>(t.minute);
    ts.second = static_cast<SQLUSMALLINT>(t.second);
    return ts;
}

} // namespace

// The hour offset goes into tm_hour unnormalised and timegm carries it over. For example, hour 23
// on the last day of month 12 plus 2 gives tm_hour 25, which becomes hour 1 on day 1 of month 1 of
// the next year. Negative offsets borrow the same way. Because timegm reads the fields as UTC, no
// daylight-saving shift applies.
RawTimestamp addHours(const RawTimestamp& t, int hours)
{
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour + hours;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    const std::time_t seconds = timegm(&fields);
    // Reads the normalised calendar fields back out of the second count.
    gmtime_r(&seconds, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

RawConnection::RawConnection(const std::string& odbc)
{
    SQLHENV env = SQL_NULL_HENV;
    // No handle exists yet to read diagnostics from, so the message is fixed text.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        throw std::runtime_error("SQLAllocHandle(ENV) failed");
    }
    m_env = env;
    // ODBC requires the version attribute on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
    m_dbc = dbc;
    // The text is copied into a mutable buffer because SQLDriverConnect takes a non-const pointer.
    // The length is passed explicitly, so no NUL terminator is needed.
    std::vector<SQLCHAR> text(odbc.begin(), odbc.end());
    const SQLRETURN rc = SQLDriverConnect(
        dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::string message;
        // The diagnostic text must be read while dbc still exists. Because the constructor throws,
        // the destructor never runs, so both handles are freed here.
        try {
            fail(SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw std::runtime_error(message);
    }
}

RawConnection::~RawConnection()
{
    // Order matters: disconnect before freeing the connection, and free the connection before the
    // environment that owns it.
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

// Any result rows are discarded when the statement handle is freed. SQL_NO_DATA, for example a
// DELETE that matched no rows, counts as success.
void RawConnection::execDirect(const std::string& sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt), SQL_HANDLE_DBC, m_dbc, "SQLAllocHandle(STMT)");
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    const SQLRETURN rc = SQLExecDirect(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        std::string message;
        try {
            fail(SQL_HANDLE_STMT, stmt, "SQLExecDirect");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw std::runtime_error(message);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

struct RawStatement::Impl
{
    // One slot per parameter number, with a buffer for every supported type. Only the member
    // passed to SQLBindParameter is read by the driver, and indicator tells it the byte length for
    // that member.
    struct Param
    {
        SQL_TIMESTAMP_STRUCT timestamp{};
        SQLINTEGER integer = 0;
        double number = 0;
        std::vector<char> text;
        SQLLEN indicator = 0;
    };

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Slots are heap-held so their addresses survive params.resize. The driver keeps raw pointers
    // from bind until execute. Index 0 stays unused because numbers start at 1.
    std::vector<std::unique_ptr<Param>> params;

    // Grows on demand. Asking for number 3 on an empty vector resizes to 4 and creates only slot
    // 3.
    Param& param(int number)
    {
        if (params.size() <= static_cast<size_t>(number)) {
            params.resize(static_cast<size_t>(number) + 1);
        }
        auto& p = params[static_cast<size_t>(number)];
        if (!p) {
            p = std::make_unique<Param>();
        }
        return *p;
    }

    void check(SQLRETURN rc, const char* what) { bench::check(rc, SQL_HANDLE_STMT, stmt, what); }

    void bind(int number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, void* buffer, SQLLEN length)
    {
        check(SQLBindParameter(stmt,
                               static_cast<SQLUSMALLINT>(number),
                               SQL_PARAM_INPUT,
                               cType,
                               sqlType,
                               size,
                               0,
                               buffer,
                               length,
                               &param(number).indicator),
              "SQLBindParameter");
    }

    // The buffer length argument of 0 is ignored for fixed-size C types. An indicator of
    // SQL_NULL_DATA means the column is NULL, and value is then left default.
    template <class T> std::optional<T> fixed(int number, SQLSMALLINT cType)
    {
        T value{};
        SQLLEN indicator = 0;
        check(SQLGetData(stmt, static_cast<SQLUSMALLINT>(number), cType, &value, 0, &indicator), "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        return value;
    }
};

RawStatement::RawStatement(RawConnection& cnn, const std::string& sql)
    : m_impl(std::make_unique<Impl>())
{
    const SQLHDBC dbc = cnn.handle();
    // Allocation diagnostics come from the connection handle, while the prepare diagnostics come
    // from the new statement handle.
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_impl->stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    m_impl->check(SQLPrepare(m_impl->stmt, text.data(), static_cast<SQLINTEGER>(text.size())), "SQLPrepare");
}

RawStatement::~RawStatement()
{
    // Freeing the statement also drops its parameter bindings and any open cursor.
    SQLFreeHandle(SQL_HANDLE_STMT, m_impl->stmt);
}

void RawStatement::bindTimestamp(int number)
{
    Impl::Param& p = m_impl->param(number);
    p.indicator = sizeof p.timestamp;
    // A column size of 19 is the length of "yyyy-mm-dd hh:mm:ss", matching toOdbc sending no
    // fraction.
    m_impl->bind(number, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &p.timestamp, sizeof p.timestamp);
}

void RawStatement::bindInteger(int number)
{
    Impl::Param& p = m_impl->param(number);
    p.indicator = sizeof p.integer;
    // An indicator equal to the buffer size marks the value as non-NULL for every execute.
    m_impl->bind(number, SQL_C_SLONG, SQL_INTEGER, 10, &p.integer, sizeof p.integer);
}

void RawStatement::bindDouble(int number)
{
    Impl::Param& p = m_impl->param(number);
    p.indicator = sizeof p.number;
    m_impl->bind(number, SQL_C_DOUBLE, SQL_DOUBLE, 15, &p.number, sizeof p.number);
}

void RawStatement::bindText(int number, int chars)
{
    Impl::Param& p = m_impl->param(number);
    // Reserves four UTF-8 bytes per character plus a NUL, so 50 characters gives 201 bytes. The
    // indicator stays 0 until set is called, so the parameter goes as an empty string.
    p.text.assign(static_cast<size_t>(chars) * 4 + 1, 0);
    p.indicator = 0;
    m_impl->bind(number,
                 SQL_C_CHAR,
                 SQL_WVARCHAR,
                 static_cast<SQLULEN>(chars),
                 p.text.data(),
                 static_cast<SQLLEN>(p.text.size()));
}

void RawStatement::set(int number, const RawTimestamp& value)
{
    // Each set overload requires that the same number was bound first. Otherwise the slot does not
    // exist or is null.
    m_impl->params[static_cast<size_t>(number)]->timestamp = toOdbc(value);
}

void RawStatement::set(int number, int value)
{
    m_impl->params[static_cast<size_t>(number)]->integer = value;
}

void RawStatement::set(int number, double value)
{
    m_impl->params[static_cast<size_t>(number)]->number = value;
}

void RawStatement::set(int number, const std::string& value)
{
    Impl::Param& p = *m_impl->params[static_cast<size_t>(number)];
    // Longer text is cut to the buffer size minus one byte, and indicator passes the byte count.
    // With chars 2 the buffer is 9 bytes, so at most 8 bytes are sent.
    const size_t n = std::min(value.size(), p.text.size() - 1);
    std::memcpy(p.text.data(), value.data(), n);
    p.text[n] = 0;
    p.indicator = static_cast<SQLLEN>(n);
}

void RawStatement::execute()
{
    m_impl->check(SQLExecute(m_impl->stmt), "SQLExecute");
}

bool RawStatement::fetch()
{
    const SQLRETURN rc = SQLFetch(m_impl->stmt);
    // SQL_NO_DATA is tested before check so that the end of rows yields false.
    if (rc == SQL_NO_DATA) {
        return false;
    }
    m_impl->check(rc, "SQLFetch");
    return true;
}

bool RawStatement::nextResult()
{
    // SQL_NO_DATA means no further result set remains. Any other success moves the cursor to the
    // next result.
    const SQLRETURN rc = SQLMoreResults(m_impl->stmt);
    if (rc == SQL_NO_DATA) {
        return false;
    }
    m_impl->check(rc, "SQLMoreResults");
    return true;
}

int RawStatement::columnCount()
{
    SQLSMALLINT n = 0;
    m_impl->check(SQLNumResultCols(m_impl->stmt, &n), "SQLNumResultCols");
    return n;
}

std::optional<double> RawStatement::doubleColumn(int number)
{
    return m_impl->fixed<double>(number, SQL_C_DOUBLE);
}

std::optional<int> RawStatement::integerColumn(int number)
{
    const auto v = m_impl->fixed<SQLINTEGER>(number, SQL_C_SLONG);
    return v ? std::optional<int>(*v) : std::nullopt;
}

std::optional<RawTimestamp> RawStatement::timestampColumn(int number)
{
    const auto v = m_impl->fixed<SQL_TIMESTAMP_STRUCT>(number, SQL_C_TYPE_TIMESTAMP);
    if (!v) {
        return std::nullopt;
    }
    // The driver's fraction field is dropped, so readings carry whole seconds only.
    return RawTimestamp{v->year, v->month, v->day, v->hour, v->minute, v->second};
}

std::optional<std::string> RawStatement::textColumn(int number)
{
    // Values longer than 1023 bytes come back truncated. SQLGetData then returns
    // SQL_SUCCESS_WITH_INFO, which check accepts, with indicator holding the full length, so the
    // min caps the copy at 1023 bytes.
    char text[1024];
    SQLLEN indicator = 0;
    m_impl->check(
        SQLGetData(m_impl->stmt, static_cast<SQLUSMALLINT>(number), SQL_C_CHAR, text, sizeof text, &indicator),
        "SQLGetData");
    if (indicator == SQL_NULL_DATA) {
        return std::nullopt;
    }
    // SQL_NO_TOTAL gives no length, so the length comes from the NUL the driver writes after the
    // returned bytes.
    const size_t n = indicator == SQL_NO_TOTAL ? std::strlen(text) : std::min<size_t>(indicator, sizeof text - 1);
    return std::string(text, n);
}

void RawStatement::closeCursor()
{
    // SQL_CLOSE discards pending rows but keeps the prepared SQL and the parameter bindings, so
    // execute can run again.
    SQLFreeStmt(m_impl->stmt, SQL_CLOSE);
}

} // namespace bench
