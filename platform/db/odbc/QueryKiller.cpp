/*
 * Names, kills and proves the end of MariaDB or MySQL sessions through plain SQL over ODBC.
 * openServerSession runs once on a fresh session, reading its connection id and its server's
 * identity and taking a lock with a random name. endServerSession and QueryKiller later ask which
 * id holds that lock before they send any KILL, and they prove a session's end by taking the lock
 * themselves. QueryKiller opens its own connection on first use and keeps it. It checks the lock's
 * holder once and caches whether KILL QUERY may be sent.
 */
#include "platform/db/odbc/QueryKiller.h"

#include "platform/db/odbc/OpeningSockets.h"

#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace platform::db::odbc {
namespace {

// ok is false on any failure; values may then be filled only up to the column that failed.
struct Answer
{
    bool ok = false;
    std::vector<std::optional<std::string>> values; // the first row's, as text; none for NULL
};

// Runs sql, with the text bound to its one parameter marker when given; with columns, reads that many
// columns of the first row as text.
Answer run(SQLHDBC dbc,
           const std::string& sql,
           SQLUSMALLINT columns = 0,
           const std::optional<std::string>& parameter = std::nullopt) noexcept
{
    Answer answer;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        return answer;
    }
    // The statement handle is freed on every return below.
    const UniqueHandle owner(stmt, HandleFree{SQL_HANDLE_STMT});
    try {
        // bound must outlive the execute, since the driver reads the parameter from its buffer;
        // length gives the text's size without the terminator.
        std::string bound = parameter.value_or(std::string());
        SQLLEN length = static_cast<SQLLEN>(bound.size());
        if (parameter && !succeeded(SQLBindParameter(stmt,
                                                     1,
                                                     SQL_PARAM_INPUT,
                                                     SQL_C_CHAR,
                                                     SQL_VARCHAR,
                                                     bound.size() + 1,
                                                     0,
                                                     bound.data(),
                                                     static_cast<SQLLEN>(bound.size() + 1),
                                                     &length))) {
            return answer;
        }
        std::u16string text = toUtf16(sql);
        if (!succeeded(SQLExecDirectW(stmt, wide(text), static_cast<SQLINTEGER>(text.size())))) {
            return answer;
        }
        // Without columns, a successful execute is the whole answer.
        if (columns == 0) {
            answer.ok = true;
            return answer;
        }
        if (!succeeded(SQLFetch(stmt))) {
            return answer;
        }
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            // Each value is read as text into 256 bytes.
            char value[256] = {};
            SQLLEN indicator = 0;
            if (!succeeded(SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof value, &indicator))) {
                return answer;
            }
            answer.values.push_back(indicator == SQL_NULL_DATA ? std::nullopt : std::optional<std::string>(value));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        answer.ok = true;
    } catch (const std::exception&) {
        answer.ok = false;
    }
    return answer;
}

// Accepts only 1 to 19 decimal digits, so stoull cannot overflow. "42" gives 42, while "-1", ""
// and a 20-digit text give none.
std::optional<uint64_t> number(const std::optional<std::string>& text)
{
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 19) {
        return std::nullopt;
    }
    return std::stoull(*text);
}

// MariaDB names the server's unique id server_uid, MySQL server_uuid; both keep it across restarts.
constexpr const char* ServerIds[] = {"@@server_uid", "@@server_uuid"};

// The caller passes an ok answer with at least first+3 values. "u1", "db", "3306" give
// "u1/db:3306"; any NULL or empty part gives an empty name, which matches no server.
std::string serverOf(const Answer& a, size_t first)
{
    for (size_t i = first; i < first + 3; ++i) {
        if (!a.values[i] || a.values[i]->empty()) {
            return {};
        }
    }
    return *a.values[first] + "/" + *a.values[first + 1] + ":" + *a.values[first + 2];
}

std::string readServer(SQLHDBC dbc) noexcept
{
    for (const char* id : ServerIds) {
        // A server that lacks the first variable fails the statement, so the second name is tried.
        const Answer a = run(dbc, std::string("SELECT ") + id + ", @@hostname, @@port", 3);
        if (a.ok) {
            return serverOf(a, 0);
        }
    }
    return {};
}

// Forty characters: "session-" and 32 hex digits, each taken from the low four bits of a
// random_device draw. random_device may throw.
std::string randomMarker()
{
    std::random_device random;
    static const char Hex[] = "0123456789abcdef";
    std::string name = "session-";
    for (int i = 0; i < 32; ++i) {
        name.push_back(Hex[random() & 0xf]);
    }
    return name;
}

} // namespace

ServerSession openServerSession(SQLHDBC dbc) noexcept
{
    ServerSession session;
    std::string marker;
    try {
        marker = randomMarker();
    } catch (const std::exception&) {
    }
    if (!marker.empty()) {
        for (const char* id : ServerIds) {
            const Answer a = run(
                dbc, std::string("SELECT CONNECTION_ID(), ") + id + ", @@hostname, @@port, GET_LOCK(?, 0)", 5, marker);
            if (a.ok) {
                // An id that is not a plain number becomes 0.
                session.id = number(a.values[0]).value_or(0);
                session.server = serverOf(a, 1);
                // The marker is kept only when the lock was taken; otherwise it stays empty, and
                // this session can never be proven or killed through its lock.
                session.marker = a.values[4] == std::optional<std::string>("1") ? marker : std::string();
                return session;
            }
        }
    }
    // A server without a unique id or named locks: its sessions cannot be proven, only named.
    const Answer a = run(dbc, "SELECT CONNECTION_ID()", 1);
    session.id = a.ok ? number(a.values[0]).value_or(0) : 0;
    return session;
}

SessionEnd endServerSession(SQLHDBC dbc,
                            const std::string& here,
                            const ServerSession& session,
                            std::chrono::milliseconds patience) noexcept
{
    using std::chrono::steady_clock;
    // Without a marker or a known server, or on another server, the lock would prove nothing, so
    // nothing is sent.
    if (session.marker.empty() || session.server.empty() || here != session.server) {
        return SessionEnd::Elsewhere;
    }
    const std::string& lock = session.marker;
    // IS_USED_LOCK answers with the holder's connection id, or NULL when the lock is free.
    const Answer holder = run(dbc, "SELECT IS_USED_LOCK(?)", 1, lock);
    if (!holder.ok) {
        return SessionEnd::Running;
    }
    // A free lock means its holder has ended, and a server restart also frees it.
    if (!holder.values[0]) {
        return SessionEnd::Ended;
    }
    if (number(holder.values[0]) != session.id) {
        return SessionEnd::Running; // not a holder the program can name: nothing is sent to it
    }
    // Only shortens the wait: another login's session (a procedure of its definer) refuses it.
    run(dbc, "KILL CONNECTION " + std::to_string(session.id));
    // The server frees the lock once the session has rolled back what it left open, and is gone.
    const auto until = steady_clock::now() + patience;
    // Polls every 50 ms with a time-out of 0, so no call blocks. A patience of 10000 ms allows
    // about 200 tries.
    for (;;) {
        const Answer taken = run(dbc, "SELECT GET_LOCK(?, 0)", 1, lock);
        if (!taken.ok) {
            return SessionEnd::Running;
        }
        if (taken.values[0] == std::optional<std::string>("1")) {
            // Released at once: otherwise this checking session would hold the lock, and later
            // checks would find its id, not a free lock.
            run(dbc, "DO RELEASE_LOCK(?)", 0, lock);
            return SessionEnd::Ended;
        }
        if (steady_clock::now() >= until) {
            return SessionEnd::Running;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Nothing is connected here; the first kill() or endSession() connects.
QueryKiller::QueryKiller(std::string connectText, ServerSession session)
    : m_connectText(std::move(connectText))
    , m_session(std::move(session))
{
}

QueryKiller::~QueryKiller()
{
    // Disconnects before the handles are freed; m_dbc is declared after m_env, so it is freed
    // first.
    if (m_dbc) {
        SQLDisconnect(m_dbc.get());
    }
}

// A failed attempt keeps no state, so every later call tries again.
bool QueryKiller::connect() noexcept
{
    if (m_dbc) {
        return true;
    }
    UniqueHandle env{nullptr, HandleFree{SQL_HANDLE_ENV}};
    try {
        env = newEnvironment();
    } catch (const std::exception&) {
        return false;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &dbc))) {
        return false;
    }
    UniqueHandle owner(dbc, HandleFree{SQL_HANDLE_DBC});
    try {
        std::u16string text = toUtf16(m_connectText);
        // Sockets the driver makes during this connect are close-on-exec.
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
    } catch (const std::exception&) {
        return false;
    }
    // The handles are kept only after a successful connect.
    m_env = std::move(env);
    m_dbc = std::move(owner);
    // An empty result leaves m_server empty; kill() then keeps refusing, and endSession reports
    // Elsewhere.
    m_server = readServer(m_dbc.get());
    return true;
}

bool QueryKiller::kill() noexcept
{
    if (!connect()) {
        return false;
    }
    if (!m_checked) {
        // Ids are not given twice while a server runs: once it held its lock here, the id stays its own.
        const ServerSession& s = m_session;
        // Without a marker or a matching server, the empty Answer is not ok: kill() returns false
        // and m_checked stays false, so each later call asks again.
        const Answer holder = s.marker.empty() || m_server.empty() || m_server != s.server
                                  ? Answer{}
                                  : run(m_dbc.get(), "SELECT IS_USED_LOCK(?)", 1, s.marker);
        if (!holder.ok) {
            return false; // asked again at the next try
        }
        // Once the holder is read, the decision is final. If the lock is free or another id holds
        // it, m_proven stays false and no KILL QUERY is ever sent.
        m_checked = true;
        m_proven = number(holder.values[0]) == s.id;
    }
    // On a session between statements it does nothing: the server clears it as the next one starts.
    return m_proven && run(m_dbc.get(), "KILL QUERY " + std::to_string(m_session.id)).ok;
}

SessionEnd QueryKiller::endSession(std::chrono::milliseconds patience) noexcept
{
    if (!connect()) {
        return SessionEnd::Running;
    }
    // m_server stands for the server this killer reached, so a fail-over to another server gives
    // Elsewhere.
    return endServerSession(m_dbc.get(), m_server, m_session, patience);
}

} // namespace platform::db::odbc
