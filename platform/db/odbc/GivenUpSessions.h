#pragma once

// Sessions of MariaDB and MySQL servers whose calls the program gave up on (the answer lost, the socket
// watch's limit): the statement such a session may still be running is ended on the server before anything
// is sent again, so that a retry never meets it. When the server cannot be reached at that moment, the next
// opening to the same server ends it first.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::db::odbc {

struct GivenUpSession
{
    std::string server;      // the connection's translated ODBC string: which server, login and database
    std::string connectText; // how a second session reaches it (it holds the password)
    uint64_t id = 0;         // the server's id of the session
    std::chrono::steady_clock::time_point openedAt;
};

// How long a session that was told to end may take to leave the server (a rollback to finish).
constexpr std::chrono::milliseconds SessionEndPatience{10000};

// Ends the session from a session of its own; false when its end could not be confirmed, and then the next
// opening to its server ends it first.
bool endGivenUpSession(const GivenUpSession& session) noexcept;

// Ends every session given up on earlier whose end could not be confirmed then, of this server.
// Throws DbError naming the first that the server still lists or that cannot be asked about.
void endGivenUpSessionsOf(const std::string& server);

} // namespace platform::db::odbc
