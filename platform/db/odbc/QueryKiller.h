#pragma once

// Ends the statement another session of a MariaDB or MySQL server is running, from a session of its own.
// Those drivers answer SQLCancel outside a server round trip by closing the statement under the thread
// that is reading it, so the server's own KILL QUERY is the only call-off that touches no shared handle.
// A session the program has given up on (its answer lost) is ended whole with KILL CONNECTION.

#include "platform/db/odbc/Odbc.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::db::odbc {

// The server's id of the session on dbc (CONNECTION_ID()); 0 when the server does not say.
uint64_t readServerSessionId(SQLHDBC dbc) noexcept;

class QueryKiller
{
  public:
    // connectText: the ODBC connection string of the session to end statements of (it holds the password).
    QueryKiller(std::string connectText, uint64_t sessionId);
    ~QueryKiller();
    QueryKiller(const QueryKiller&) = delete;
    QueryKiller& operator=(const QueryKiller&) = delete;

    // Sends KILL QUERY, connecting on first use. False when the server could not be reached or refused.
    bool kill() noexcept;
    // Sends KILL CONNECTION and waits until the server no longer lists the session (a rollback may take a
    // while). True once it is gone, also when the server has started again since openedAt (its sessions of
    // before went with it, and the id may now name another one, which is left alone). False when the server
    // could not be reached or still lists the session after patience.
    bool endSession(std::chrono::steady_clock::time_point openedAt, std::chrono::milliseconds patience) noexcept;

  private:
    bool connect() noexcept;

    std::string m_connectText;
    uint64_t m_sessionId;
    UniqueHandle m_dbc{nullptr, HandleFree{SQL_HANDLE_DBC}}; // connected while set
};

} // namespace platform::db::odbc
