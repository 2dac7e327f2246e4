#pragma once

// Ends the statement another session of a MariaDB or MySQL server is running, from a session of its own.
// Those drivers answer SQLCancel outside a server round trip by closing the statement under the thread
// that is reading it, so the server's own KILL QUERY is the only call-off that touches no shared handle.
// A session the program has given up on (its answer lost) is ended whole with KILL CONNECTION.
//
// An id alone names a session on whatever server answers: behind a fail-over address, or after a restart,
// it may be another client's. So each session takes a named lock of a random name as it opens, which only
// it holds and which the server frees only as it ends; any session of the same server may ask about that
// lock without any privilege. A kill goes only to the id that holds the lock, on the server the session was
// opened on; its end is proven by taking the lock.

#include "platform/db/odbc/Odbc.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::db::odbc {

// What names a session on its server.
struct ServerSession
{
    uint64_t id = 0;    // CONNECTION_ID(); 0 when the server does not say
    std::string server; // which server (its unique id, host and port); empty when unknown
    std::string marker; // the name of the lock the session holds for its life; empty when it holds none
};

// The session on dbc, just opened: reads its id and server, and takes its lock.
ServerSession openServerSession(SQLHDBC dbc) noexcept;

enum class SessionEnd
{
    Ended,     // proven gone: its lock was free or taken on its own server (a restart frees it too)
    Running,   // still holds its lock after the patience, or cannot be asked about
    Elsewhere, // dbc is on another server, or the session cannot be proven: nothing was done to it
};

// Through dbc, a session of the server named here: ends the given session (a kill where the login may, else
// only a wait) and waits, up to patience, for the proof that it has gone.
SessionEnd endServerSession(SQLHDBC dbc,
                            const std::string& here,
                            const ServerSession& session,
                            std::chrono::milliseconds patience) noexcept;

class QueryKiller
{
  public:
    // connectText: the ODBC connection string of the session to end statements of (it holds the password).
    QueryKiller(std::string connectText, ServerSession session);
    ~QueryKiller();
    QueryKiller(const QueryKiller&) = delete;
    QueryKiller& operator=(const QueryKiller&) = delete;

    // Sends KILL QUERY, connecting on first use. False when the server could not be reached, is not the
    // session's own, the session no longer holds its lock there, or the server refused.
    bool kill() noexcept;
    // Ends the session whole (see endServerSession), connecting on first use; Running when the server
    // cannot be reached.
    SessionEnd endSession(std::chrono::milliseconds patience) noexcept;

  private:
    bool connect() noexcept;

    std::string m_connectText;
    ServerSession m_session;
    std::string m_server;  // the server this session reached
    bool m_proven = false; // the session held its lock on the server reached, at the first kill
    bool m_checked = false;
    UniqueHandle m_env{nullptr, HandleFree{SQL_HANDLE_ENV}}; // its own; outlives m_dbc
    UniqueHandle m_dbc{nullptr, HandleFree{SQL_HANDLE_DBC}}; // connected while set
};

} // namespace platform::db::odbc
