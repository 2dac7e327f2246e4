#pragma once

#include "foundation/vb/Variant.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/DbTypes.h"
#include "platform/db/odbc/Odbc.h"
#include "platform/db/odbc/OpeningSockets.h"
#include "platform/db/odbc/QueryKiller.h"
#include "platform/db/odbc/SocketWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::db::odbc {

class Statement;

class ConnectionImpl : public std::enable_shared_from_this<ConnectionImpl>
{
  public:
    ~ConnectionImpl();

    // ADO's defaults.
    std::string connectionString;
    int32_t connectionTimeout = 15;
    int32_t commandTimeout = 30;
    CursorLocation cursorLocation = CursorLocation::UseServer;
    std::optional<std::pair<int32_t, std::string>> refusal; // Connection::refuseOpen
    std::vector<ProviderError> errors;

    void open(const std::string& user, const std::string& password);
    // From another thread, once an opening was called off, for good: ends the driver's wait on the server at
    // once (or as soon as its socket exists), and an opening that has not begun never begins.
    void abortOpening() { m_openingSockets.abort(); }
    void close() noexcept;
    bool isOpen() const { return m_dbc != nullptr; }
    SQLHDBC dbc(const char* operation) const; // raises 3704 naming the operation when closed

    const OdbcConnectionString& translated() const { return m_translated; }
    DriverFamily family() const { return m_translated.family; }
    // The name in the database's identifier quotes, any quote inside doubled.
    std::string quoteIdentifier(std::string_view name) const;
    bool inTransaction() const { return m_inTransaction; }

    // Records every diagnostic record of the handle in errors and throws the first as DbError. A lost
    // connection on MariaDB and MySQL first ends the session on the server (see GivenUpSessions).
    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc, const std::string& operation);
    [[noreturn]] void raise(std::vector<ProviderError> records, SQLRETURN rc, const std::string& operation);
    void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* operation)
    {
        if (!succeeded(rc) && rc != SQL_NO_DATA) {
            fail(type, handle, rc, operation);
        }
    }

    // A prepared statement for this SQL text, reused while the connection stays open; the least
    // recently used one is dropped once Connection::PreparedStatementLimit are held.
    Statement& cachedStatement(const std::string& sql);
    size_t cachedStatementCount() const { return m_cache.size(); }
    // Executes the probe statement (prepared on first use and when the text changes); its first value.
    vb::Variant probe(const std::string& sql);
    // Executes the probe statement and closes its cursor without reading a row.
    void ping(const std::string& sql);
    // Executes the cached statement with these values; the first value of its first row, none without rows.
    std::optional<vb::Variant> firstValue(const std::string& sql, const std::vector<vb::Variant>& parameters);
    // Executes the cached statement with these values, discarding any rows; the rows affected.
    long executeCached(const std::string& sql, const std::vector<vb::Variant>& parameters);

    // The MariaDB/MySQL drivers ignore SQL_ATTR_QUERY_TIMEOUT: the command time-out is set as the
    // session's statement time limit instead, whenever it changed.
    void applyServerTimeout()
    {
        if (m_serverTimeoutKind != ServerTimeout::None && m_serverTimeout != commandTimeout) {
            setServerTimeout();
        }
    }

    void beginTrans();
    void endTrans(bool commit);

    void registerStatement(Statement* statement);
    void unregisterStatement(Statement* statement) noexcept;

    // Around a driver call that may wait on the peer (a Running one included): the socket watch may end it.
    class Waiting
    {
      public:
        explicit Waiting(const ConnectionImpl& cnn) noexcept
            : m_socket(cnn.m_socket.get())
        {
            if (m_socket) {
                m_socket->callBegins();
            }
        }
        ~Waiting()
        {
            if (m_socket) {
                m_socket->callEnds();
            }
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

      private:
        WatchedSocket* m_socket;
    };
    // A call that waits on the server (execute, the next result), for its whole length: cancel() from another
    // thread reaches it there. Raises VbError 18 instead of calling once the work was called off.
    class Running
    {
      public:
        Running(ConnectionImpl& cnn, SQLHSTMT stmt);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        ConnectionImpl& m_cnn;
        Waiting m_watch;
    };
    // A driver call that may wait on the peer, on a worker while windows let events run (see
    // letEventsRunDuringCalls), else here.
    template <class Call> static SQLRETURN waitFor(Call&& call)
    {
        if (!eventsRunDuringCalls()) {
            return call();
        }
        SQLRETURN rc = SQL_ERROR;
        runWithEvents([&] { rc = call(); });
        return rc;
    }
    // waitFor, with the socket watch on for the call.
    template <class Call> SQLRETURN waitWatched(Call&& call) const
    {
        const Waiting waiting(*this);
        return waitFor(std::forward<Call>(call));
    }
    // Before each row read: raises VbError 18 once the work was called off. A fetch is never interrupted
    // from outside: some drivers free the statement under it.
    void checkCallOff() const;
    static bool eventsRunDuringCalls() noexcept;
    static void setEventsRunDuringCalls(bool on) noexcept;
    static void runWithEvents(const std::function<void()>& call);
    // From another thread: ends the server's round trip running now (KILL QUERY from a session of its own on
    // MariaDB and MySQL, SQLCancel elsewhere), repeating until that call has returned, since a round trip that
    // had not reached the server misses the first try; every later call is refused until allowCalls(). The
    // handle cannot be freed meanwhile: its call holds the same lock to end.
    void cancel() noexcept;
    void allowCalls() noexcept;
    // What proves this session the program's own, read once after opening; empty fields when unknown.
    const ServerSession& serverSession() const { return m_session; }
    // Through this session: ends another one of the same server (see odbc::endServerSession); true once
    // proven gone.
    bool endOtherSession(const ServerSession& session, std::chrono::milliseconds patience);
    // The socket watch of this connection while open, none when its waits are not watched.
    std::shared_ptr<WatchedSocket> watchedSocket() const { return m_socket; }

  private:
    enum class ServerTimeout
    {
        None,
        MariaDbSeconds,
        MySqlMilliseconds,
    };
    void setServerTimeout();
    Statement& probeStatement(const std::string& sql);
    // After a lost connection: the session's statement is ended on the server before anything is sent again.
    void endGivenUpSession() noexcept;

    ServerTimeout m_serverTimeoutKind = ServerTimeout::None;
    int32_t m_serverTimeout = -1;
    UniqueHandle m_env{nullptr, HandleFree{SQL_HANDLE_ENV}}; // the connection's own; outlives m_dbc
    UniqueHandle m_dbc{nullptr, HandleFree{SQL_HANDLE_DBC}}; // connected while set
    OdbcConnectionString m_translated;
    std::string m_quote = "\"";
    bool m_inTransaction = false;
    std::vector<Statement*> m_statements;
    // Every execute and fetch passes the guard, so it takes no lock unless a call-off is under way.
    std::mutex m_runningLock;
    std::condition_variable m_runningEnded;
    std::atomic<SQLHSTMT> m_running{SQL_NULL_HSTMT};
    std::atomic<bool> m_cancelled{false};
    std::atomic<uint64_t> m_sessionId{0}; // read by a call-off from another thread while close() resets it
    bool m_sessionEnded = false;          // after a lost connection, the server was told to end the session
    ServerSession m_session;              // what proves the session the program's own, set at opening
    OpeningSockets m_openingSockets;
    std::shared_ptr<WatchedSocket> m_socket; // the driver's socket while open, when its waits are watched
    std::string m_killerText;                // how a second session reaches the same server
    // Most recently used first; the map finds a text's entry.
    using CacheList = std::list<std::pair<std::string, std::unique_ptr<Statement>>>;
    CacheList m_cache;
    std::unordered_map<std::string, CacheList::iterator> m_cacheIndex;
    std::unique_ptr<Statement> m_probe;
    std::string m_probeSql;
};

} // namespace platform::db::odbc
