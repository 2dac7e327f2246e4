#include "platform/db/odbc/QueryKiller.h"

#include "platform/db/odbc/OpeningSockets.h"

#include <thread>
#include <utility>

namespace platform::db::odbc {
namespace {

struct Answer
{
    bool ok = false;
    SQLINTEGER nativeError = 0; // the server's code when it refused
};

// Runs sql; with a value to fill, reads that column of the first row as a number into it.
Answer run(SQLHDBC dbc, const std::string& sql, SQLUSMALLINT column = 0, uint64_t* value = nullptr) noexcept
{
    Answer answer;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        return answer;
    }
    const UniqueHandle owner(stmt, HandleFree{SQL_HANDLE_STMT});
    std::u16string text = toUtf16(sql);
    if (!succeeded(SQLExecDirectW(stmt, wide(text), static_cast<SQLINTEGER>(text.size())))) {
        SQLWCHAR state[6] = {};
        SQLSMALLINT length = 0;
        SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &answer.nativeError, nullptr, 0, &length);
        return answer;
    }
    if (!value) {
        answer.ok = true;
        return answer;
    }
    SQLUBIGINT number = 0;
    SQLLEN indicator = 0;
    answer.ok = succeeded(SQLFetch(stmt)) &&
                succeeded(SQLGetData(stmt, column, SQL_C_UBIGINT, &number, sizeof number, &indicator)) &&
                indicator != SQL_NULL_DATA;
    SQLFreeStmt(stmt, SQL_CLOSE);
    *value = answer.ok ? number : 0;
    return answer;
}

} // namespace

uint64_t readServerSessionId(SQLHDBC dbc) noexcept
{
    uint64_t id = 0;
    run(dbc, "SELECT CONNECTION_ID()", 1, &id);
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

bool QueryKiller::connect() noexcept
{
    if (m_dbc) {
        return true;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) {
        return false;
    }
    UniqueHandle owner(dbc, HandleFree{SQL_HANDLE_DBC});
    std::u16string text = toUtf16(m_connectText);
    const DriverSocketsScope closedOnExec;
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
    return true;
}

bool QueryKiller::kill() noexcept
{
    // On a session between statements it does nothing: the server clears it as the next one starts.
    return connect() && run(m_dbc.get(), "KILL QUERY " + std::to_string(m_sessionId)).ok;
}

bool QueryKiller::endSession(std::chrono::steady_clock::time_point openedAt,
                             std::chrono::milliseconds patience) noexcept
{
    using std::chrono::steady_clock;
    if (!connect()) {
        return false;
    }
    uint64_t uptime = 0;
    if (!run(m_dbc.get(), "SHOW GLOBAL STATUS LIKE 'Uptime'", 2, &uptime).ok) {
        return false;
    }
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - openedAt).count();
    if (static_cast<int64_t>(uptime) + 2 < age) {
        return true;
    }
    const std::string id = std::to_string(m_sessionId);
    constexpr SQLINTEGER UnknownThread = 1094;
    constexpr SQLINTEGER NotOwner = 1095; // the id names another login's session: ours has gone
    const Answer killed = run(m_dbc.get(), "KILL CONNECTION " + id);
    if (!killed.ok && killed.nativeError != UnknownThread && killed.nativeError != NotOwner) {
        return false;
    }
    const auto until = steady_clock::now() + patience;
    for (;;) {
        uint64_t listed = 0;
        if (!run(m_dbc.get(), "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, 1, &listed).ok) {
            return false;
        }
        if (listed == 0) {
            return true;
        }
        if (steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace platform::db::odbc
