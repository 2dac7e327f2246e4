#include "platform/db/odbc/ConnectionImpl.h"

#include "platform/db/Connection.h"
#include "platform/db/odbc/GivenUpSessions.h"
#include "platform/db/odbc/QueryKiller.h"
#include "platform/db/odbc/Statement.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform::db::odbc {
namespace {

// The longest a statement may keep the client waiting for the server: past the server's own limit
// (which answers with an error first), so only a silent peer runs into it. 0: no limit.
int32_t clientWaitLimit(int32_t commandTimeout)
{
    return commandTimeout > 0 ? commandTimeout + std::max(2, commandTimeout / 2) : 0;
}

// The longest a second session, ending this one's statement, waits on behalf of a connection that sets no
// limit.
constexpr int32_t HelperWaitSeconds = 30;

// Whether the driver lost the connection (its socket cut, the server gone, an answer that never came).
bool lostConnection(const DbError& e)
{
    constexpr int32_t ServerGoneAway = 2006;
    constexpr int32_t ServerLost = 2013;
    constexpr int32_t ServerLostExtended = 2055;
    return e.sqlState.rfind("08", 0) == 0 || e.nativeError == ServerGoneAway || e.nativeError == ServerLost ||
           e.nativeError == ServerLostExtended;
}

// The MariaDB/MySQL drivers take their socket time-outs (seconds) from the connection string, the
// login one included (they do not apply the login attribute to the server's greeting); a value the
// string already carries is kept.
void appendClientTimeouts(std::string& text, int32_t loginSeconds, int32_t waitSeconds)
{
    const std::string upper = vb::UCase(text);
    const std::pair<const char*, int32_t> limits[] = {
        {"CONN_TIMEOUT", loginSeconds}, {"READ_TIMEOUT", waitSeconds}, {"WRITE_TIMEOUT", waitSeconds}};
    for (const auto& [key, seconds] : limits) {
        if (seconds > 0 && upper.find(std::string(key) + "=") == std::string::npos) {
            text += std::string(";") + key + "=" + std::to_string(seconds);
        }
    }
}

} // namespace

ConnectionImpl::~ConnectionImpl()
{
    close();
}

SQLHDBC ConnectionImpl::dbc(const char* operation) const
{
    if (!m_dbc) {
        throw DbError::objectClosed(operation);
    }
    return m_dbc.get();
}

void ConnectionImpl::fail(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc, const std::string& operation)
{
    raise(readDiagnostics(type, handle, operation), rc, operation);
}

void ConnectionImpl::raise(std::vector<ProviderError> records, SQLRETURN rc, const std::string& operation)
{
    errors = std::move(records);
    DbError error = makeError(errors, rc, operation);
    error.family = m_translated.family;
    if (lostConnection(error)) {
        endGivenUpSession();
    }
    throw error;
}

void ConnectionImpl::endGivenUpSession() noexcept
{
    if (m_sessionId == 0 || m_sessionEnded) {
        return;
    }
    m_sessionEnded = true;
    try {
        const GivenUpSession session{m_session, m_killerText};
        waitFor([&] {
            odbc::endGivenUpSession(session);
            return SQL_SUCCESS;
        });
    } catch (const std::exception&) {
        // No worker to be had: the caller's error stands; the server ends the session once it sees it gone.
    }
}

bool ConnectionImpl::endOtherSession(const ServerSession& session, std::chrono::milliseconds patience)
{
    const SQLHDBC handle = dbc("Connection::endServerSession");
    SessionEnd end = SessionEnd::Running;
    waitWatched([&] {
        end = endServerSession(handle, m_session.server, session, patience);
        return SQL_SUCCESS;
    });
    return end == SessionEnd::Ended;
}

void ConnectionImpl::open(const std::string& user, const std::string& password)
{
    if (isOpen()) {
        throw DbError::objectOpen("Connection::open");
    }
    errors.clear();
    std::string oleDb = connectionString;
    if (!user.empty()) {
        oleDb += ";User ID=" + quoteOleDbValue(user);
    }
    if (!password.empty()) {
        oleDb += ";Password=" + quoteOleDbValue(password);
    }
    try {
        m_translated = translateConnectionString(oleDb, DriverCatalog::system());
    } catch (const DbError& e) {
        errors = {ProviderError{e.number, e.description, e.sqlState, e.nativeError, e.description}};
        throw;
    }

    SQLHDBC dbc = SQL_NULL_HDBC;
    UniqueHandle env = newEnvironment();
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &dbc))) {
        fail(SQL_HANDLE_ENV, env.get(), SQL_ERROR, "SQLAllocHandle");
    }
    UniqueHandle owner(dbc, HandleFree{SQL_HANDLE_DBC});
    if (connectionTimeout > 0) {
        SQLSetConnectAttr(
            dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout)), 0);
    }
    // Neither the login attribute nor the server's statement limit ends a wait on a silent socket (a
    // frozen server or relay): on MariaDB and MySQL the socket watch does, or the driver's own socket
    // time-outs where the driver's socket cannot be told apart; elsewhere the connection time-out.
    const int32_t waitSeconds = clientWaitLimit(commandTimeout);
    const int32_t loginSeconds = connectionTimeout > 0 ? connectionTimeout : waitSeconds;
    const bool mySql = m_translated.family == DriverFamily::MySql;
    m_sessionId = 0;
    // Called off before it began, it never begins; called off later, what it made is not used.
    m_openingSockets.begin();
    struct EndOpening
    {
        OpeningSockets& sockets;
        ~EndOpening() { sockets.end(); }
    } endOpening{m_openingSockets};
    std::string connectText = m_translated.text;
    std::string timedText; // with the driver's own socket time-outs: for a session that is not watched
    if (mySql) {
        timedText = connectText;
        appendClientTimeouts(timedText, loginSeconds, waitSeconds);
        appendClientTimeouts(connectText, loginSeconds, 0);
    } else if (waitSeconds > 0) {
        SQLSetConnectAttr(
            dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(waitSeconds)), 0);
    }
    const auto connect = [&](const std::string& text8) {
        std::u16string text = toUtf16(text8);
        const SQLRETURN rc = SQLDriverConnectW(
            dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!succeeded(rc)) {
            fail(SQL_HANDLE_DBC, dbc, rc, "SQLDriverConnect");
        }
    };
    connect(connectText);
    m_socket.reset();
    if (mySql && waitSeconds > 0) {
        if (std::optional<StreamSocket> socket = m_openingSockets.created()) {
            m_socket = SocketWatch::watch(std::move(socket->socket), socket->tcp, waitSeconds);
        } else {
            // Which socket is this one's cannot be told (the driver made it elsewhere, or several).
            SQLDisconnect(dbc);
            connect(timedText);
        }
    }
    m_dbc.reset();
    m_env = std::move(env);
    m_dbc = std::move(owner);
    m_inTransaction = false;
    m_sessionEnded = false;
    m_session = {};
    m_killerText.clear();
    if (mySql) {
        // A second session waits no longer than this one would; it must not hold a caller that gave up.
        const int32_t helperSeconds = waitSeconds > 0    ? std::min(waitSeconds, loginSeconds)
                                      : loginSeconds > 0 ? loginSeconds
                                                         : HelperWaitSeconds;
        m_killerText = m_translated.text;
        appendClientTimeouts(m_killerText, helperSeconds, helperSeconds);
        {
            const Waiting waiting(*this);
            m_session = openServerSession(dbc);
        }
        // Last: a call-off on another thread reads the session and the killer's text once the id is set.
        m_sessionId = m_session.id;
        try {
            const Waiting waiting(*this);
            endGivenUpSessionsOf(dbc, m_session.server);
        } catch (const DbError& e) {
            errors = {ProviderError{e.number, e.description, e.sqlState, e.nativeError, e.description}};
            close();
            throw;
        }
    }

    m_serverTimeout = -1;
    m_serverTimeoutKind = ServerTimeout::None;
    if (mySql) {
        m_serverTimeoutKind = ServerTimeout::MariaDbSeconds; // until the server says it is MySQL
    }

    SQLWCHAR quote[8] = {};
    SQLSMALLINT bytes = 0;
    if (succeeded(SQLGetInfoW(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &bytes))) {
        const std::string q = toUtf8(quote, quote[0] ? 1 : 0);
        m_quote = q == " " ? std::string() : q;
    }
    if (m_openingSockets.end()) {
        close();
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
}

void ConnectionImpl::close() noexcept
{
    if (!m_dbc) {
        return;
    }
    m_cacheIndex.clear();
    m_cache.clear();
    m_probe.reset();
    for (Statement* statement : m_statements) {
        statement->release();
    }
    if (m_inTransaction) {
        waitWatched([&] { return SQLEndTran(SQL_HANDLE_DBC, m_dbc.get(), SQL_ROLLBACK); });
        m_inTransaction = false;
    }
    SQLDisconnect(m_dbc.get());
    m_socket.reset();
    m_dbc.reset();
    m_sessionId = 0;
}

void ConnectionImpl::setServerTimeout()
{
    const int32_t seconds = std::max(0, commandTimeout);
    const std::string sql = m_serverTimeoutKind == ServerTimeout::MariaDbSeconds
                                ? "SET SESSION max_statement_time = " + std::to_string(seconds)
                                : "SET SESSION max_execution_time = " + std::to_string(seconds * 1000);
    m_serverTimeout = commandTimeout; // first: the SET itself must not come back here
    try {
        Statement statement(*this);
        statement.executeDirect(sql);
    } catch (const DbError& e) {
        m_serverTimeout = -1;
        constexpr int32_t UnknownSystemVariable = 1193;
        if (e.nativeError != UnknownSystemVariable) {
            throw;
        }
        // MySQL names the limit differently; a server with neither cannot limit statements.
        m_serverTimeoutKind = m_serverTimeoutKind == ServerTimeout::MariaDbSeconds ? ServerTimeout::MySqlMilliseconds
                                                                                   : ServerTimeout::None;
        errors.clear();
        applyServerTimeout();
    }
}

std::string ConnectionImpl::quoteIdentifier(std::string_view name) const
{
    if (m_quote.empty()) {
        return std::string(name);
    }
    std::string out = m_quote;
    for (char c : name) {
        out.push_back(c);
        if (m_quote.size() == 1 && c == m_quote[0]) {
            out.push_back(c);
        }
    }
    return out + m_quote;
}

Statement& ConnectionImpl::cachedStatement(const std::string& sql)
{
    // A read per slot sends the same text again and again: the most recent one needs no hash.
    if (!m_cache.empty() && m_cache.front().first == sql && m_cache.front().second->valid()) {
        return *m_cache.front().second;
    }
    const auto found = m_cacheIndex.find(sql);
    if (found != m_cacheIndex.end()) {
        if (found->second->second->valid()) {
            m_cache.splice(m_cache.begin(), m_cache, found->second);
            return *found->second->second;
        }
        m_cache.erase(found->second);
        m_cacheIndex.erase(found);
    }
    // Statements built from changing text would otherwise grow the cache without end.
    while (m_cache.size() >= Connection::PreparedStatementLimit) {
        m_cacheIndex.erase(m_cache.back().first);
        m_cache.pop_back();
    }
    auto statement = std::make_unique<Statement>(*this);
    statement->prepare(sql);
    m_cache.emplace_front(sql, std::move(statement));
    m_cacheIndex[sql] = m_cache.begin();
    return *m_cache.front().second;
}

namespace {

// The first value of the first result that has columns; none without a row.
std::optional<vb::Variant> readFirstValue(Statement& statement)
{
    bool rows = statement.columnCount() > 0;
    while (!rows && statement.nextResult()) {
        rows = statement.columnCount() > 0;
    }
    std::optional<vb::Variant> first;
    if (rows && statement.fetch()) {
        first = statement.column(1, statement.columns(false)->front());
    }
    return first;
}

} // namespace

Statement& ConnectionImpl::probeStatement(const std::string& sql)
{
    if (!m_probe || !m_probe->valid() || m_probeSql != sql) {
        m_probe.reset();
        auto statement = std::make_unique<Statement>(*this);
        statement->prepare(sql);
        m_probe = std::move(statement);
        m_probeSql = sql;
    }
    return *m_probe;
}

vb::Variant ConnectionImpl::probe(const std::string& sql)
{
    Statement& statement = probeStatement(sql);
    statement.execute();
    const std::optional<vb::Variant> first = readFirstValue(statement);
    statement.closeCursor();
    return first.value_or(vb::Variant());
}

void ConnectionImpl::ping(const std::string& sql)
{
    Statement& statement = probeStatement(sql);
    statement.execute();
    statement.closeCursor();
}

std::optional<vb::Variant> ConnectionImpl::firstValue(const std::string& sql,
                                                      const std::vector<vb::Variant>& parameters)
{
    Statement& statement = cachedStatement(sql);
    statement.setParameters(parameters);
    statement.execute();
    std::optional<vb::Variant> first = readFirstValue(statement);
    statement.closeCursor();
    return first;
}

long ConnectionImpl::executeCached(const std::string& sql, const std::vector<vb::Variant>& parameters)
{
    Statement& statement = cachedStatement(sql);
    statement.setParameters(parameters);
    statement.execute();
    const long affected = statement.rowCount();
    statement.drainResults();
    statement.closeCursor();
    return affected;
}

void ConnectionImpl::beginTrans()
{
    const SQLHDBC h = dbc("Connection::beginTrans");
    if (m_inTransaction) {
        throw DbError("Connection::beginTrans", "a transaction is already in progress");
    }
    check(waitWatched([&] {
              return SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
          }),
          SQL_HANDLE_DBC,
          h,
          "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
    m_inTransaction = true;
}

void ConnectionImpl::endTrans(bool commit)
{
    const char* operation = commit ? "Connection::commitTrans" : "Connection::rollbackTrans";
    const SQLHDBC h = dbc(operation);
    if (!m_inTransaction) {
        throw DbError(operation, "no transaction is in progress");
    }
    m_inTransaction = false;
    const SQLRETURN rc = waitWatched([&] { return SQLEndTran(SQL_HANDLE_DBC, h, commit ? SQL_COMMIT : SQL_ROLLBACK); });
    // Autocommit goes back on even when the end failed (the server rolls back what is left); on MariaDB and
    // MySQL that is a round trip of its own, which a silent peer could hold as long as the end itself.
    const auto autocommitOn = [&] {
        return waitWatched([&] {
            return SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        });
    };
    if (!succeeded(rc)) {
        auto records = readDiagnostics(SQL_HANDLE_DBC, h, "SQLEndTran");
        autocommitOn();
        raise(std::move(records), rc, "SQLEndTran");
    }
    check(autocommitOn(), SQL_HANDLE_DBC, h, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
}

void ConnectionImpl::registerStatement(Statement* statement)
{
    m_statements.push_back(statement);
}

ConnectionImpl::Running::Running(ConnectionImpl& cnn, SQLHSTMT stmt)
    : m_cnn(cnn)
    , m_watch(cnn)
{
    // Published before the call-off flag is read (both sequentially consistent): a cancel() that set
    // the flag too late for this check sees the handle, and one that missed the handle set it first.
    cnn.m_running.store(stmt);
    if (cnn.m_cancelled.load()) {
        cnn.m_running.store(SQL_NULL_HSTMT);
        const std::lock_guard<std::mutex> lock(cnn.m_runningLock); // a SQLCancel on the handle has ended
        cnn.m_runningEnded.notify_all();
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
}

ConnectionImpl::Running::~Running()
{
    m_cnn.m_running.store(SQL_NULL_HSTMT);
    if (m_cnn.m_cancelled.load()) {
        // cancel() may still be in SQLCancel on this handle, and waits to see the call end.
        const std::lock_guard<std::mutex> lock(m_cnn.m_runningLock);
        m_cnn.m_runningEnded.notify_all();
    }
}

namespace {
std::atomic<bool> g_eventsRunDuringCalls{false};
}

bool ConnectionImpl::eventsRunDuringCalls() noexcept
{
    return g_eventsRunDuringCalls.load(std::memory_order_relaxed);
}

void ConnectionImpl::setEventsRunDuringCalls(bool on) noexcept
{
    g_eventsRunDuringCalls.store(on, std::memory_order_relaxed);
}

void ConnectionImpl::runWithEvents(const std::function<void()>& call)
{
    // Ending the program meanwhile ends it at once: the server rolls back what the call left open, and
    // a run with windows stores no last run.
    vb::RunWithEvents(call, vb::OnExit::EndProcess);
}

void ConnectionImpl::checkCallOff() const
{
    if (m_cancelled.load(std::memory_order_relaxed)) {
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
}

void ConnectionImpl::cancel() noexcept
{
    constexpr auto Retry = std::chrono::milliseconds(200);
    m_cancelled.store(true);
    std::optional<QueryKiller> killer;
    if (const uint64_t session = m_sessionId.load(); session != 0) {
        killer.emplace(m_killerText, ServerSession{session, m_session.server, m_session.marker});
    }
    std::unique_lock<std::mutex> lock(m_runningLock);
    // No call starts any more, so this ends with the one running now.
    while (m_running.load() != SQL_NULL_HSTMT) {
        if (killer) {
            lock.unlock(); // reaching the server may take a while; the call may end meanwhile
            killer->kill();
            lock.lock();
        } else {
            SQLCancel(m_running.load());
        }
        m_runningEnded.wait_for(lock, Retry, [this] { return m_running.load() == SQL_NULL_HSTMT; });
    }
}

void ConnectionImpl::allowCalls() noexcept
{
    m_cancelled.store(false);
}

void ConnectionImpl::unregisterStatement(Statement* statement) noexcept
{
    auto it = std::find(m_statements.begin(), m_statements.end(), statement);
    if (it != m_statements.end()) {
        *it = m_statements.back();
        m_statements.pop_back();
    }
}

} // namespace platform::db::odbc
