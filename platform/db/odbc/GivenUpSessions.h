#pragma once

// Sessions of MariaDB and MySQL servers whose calls the program gave up on (the answer lost, the socket
// watch's limit): the statement such a session may still be running is ended on the server, and its end
// proven, before anything is sent again, so that a retry never meets it. When that cannot be proven at
// that moment (the server out of reach, a kill the login may not send, a login limited to one session),
// every later opening to the same server proves it through its own new session first, and fails while the
// session still runs. An opening to another server is not held up by it, and nothing is done to a session
// there.

#include "platform/db/odbc/QueryKiller.h"

#include <chrono>
#include <string>

namespace platform::db::odbc {

struct GivenUpSession
{
    ServerSession session;
    std::string connectText; // how a second session reaches it (it holds the password)
};

// How long a session that was told to end may take to leave the server (a rollback to finish).
constexpr std::chrono::milliseconds SessionEndPatience{10000};

// Ends the session from a session of its own; false when its end could not be proven, and then the next
// opening to its server proves it first.
bool endGivenUpSession(const GivenUpSession& session) noexcept;

// Through dbc, a session just opened on the server named here: ends every session of that server given up
// on earlier whose end could not be proven then. Throws DbError naming the first still running, marked
// earlierCallUnconfirmed.
void endGivenUpSessionsOf(SQLHDBC dbc, const std::string& here);

} // namespace platform::db::odbc
