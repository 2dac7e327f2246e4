#include "platform/db/odbc/QueryKiller.h"

#include <utility>

namespace platform::db::odbc {
namespace {

bool run(SQLHDBC dbc, const std::string& sql, uint64_t* firstValue) noexcept
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        return false;
    }
    const UniqueHandle owner(stmt, HandleFree{SQL_HANDLE_STMT});
    std::u16string text = toUtf16(sql);
    if (!succeeded(SQLExecDirectW(stmt, wide(text), static_cast<SQLINTEGER>(text.size())))) {
        return false;
    }
    if (!firstValue) {
        return true;
    }
    SQLUBIGINT value = 0;
    SQLLEN indicator = 0;
    const bool read = succeeded(SQLFetch(stmt)) &&
                      succeeded(SQLGetData(stmt, 1, SQL_C_UBIGINT, &value, sizeof value, &indicator)) &&
                      indicator != SQL_NULL_DATA;
    SQLFreeStmt(stmt, SQL_CLOSE);
    *firstValue = read ? value : 0;
    return read;
}

} // namespace

uint64_t readServerSessionId(SQLHDBC dbc) noexcept
{
    uint64_t id = 0;
    run(dbc, "SELECT CONNECTION_ID()", &id);
    return id;
}

QueryKiller::QueryKiller(std::string connectText, uint64_t sessionId)
    : m_connectText(std::move(connectText))
    , m_sessionId(sessionId)
{
}

QueryKiller::~QueryKiller()
{
    if (m_dbc) {
        SQLDisconnect(m_dbc.get());
    }
}

bool QueryKiller::kill() noexcept
{
    if (!m_dbc) {
        SQLHDBC dbc = SQL_NULL_HDBC;
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) {
            return false;
        }
        UniqueHandle owner(dbc, HandleFree{SQL_HANDLE_DBC});
        std::u16string text = toUtf16(m_connectText);
        if (!succeeded(SQLDriverConnectW(dbc,
                                         nullptr,
                                         wide(text),
                                         static_cast<SQLSMALLINT>(text.size()),
                                         nullptr,
                                         0,
                                         nullptr,
                                         SQL_DRIVER_NOPROMPT))) {
            return false;
        }
        m_dbc = std::move(owner);
    }
    // On a session between statements it does nothing: the server clears it as the next one starts.
    return run(m_dbc.get(), "KILL QUERY " + std::to_string(m_sessionId), nullptr);
}

} // namespace platform::db::odbc
