#pragma once

// Every failure of this layer is a DbError: a vb::VbError with number vb::err::Provider, whose
// description carries the driver's text, the SQLSTATE and the native code, so that callers that
// trap VbError log "number - description" and see what the driver said.
//
//   try { cnn.execute("..."); }
//   catch (const platform::db::DbError& e) { log(e.number, e.description); if (e.sqlState == "08S01") ...; }
//
// Driver texts never contain the connection string, so no password reaches a description.

#include "foundation/vb/VbError.h"
#include "platform/db/ConnectionString.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::db {

// One diagnostic record of the driver, as the connection's errors() list keeps them.
struct ProviderError
{
    int32_t number = vb::err::Provider;
    std::string description; // the formatted text, as in DbError::description
    std::string sqlState;
    int32_t nativeError = 0;
    std::string driverText; // the driver's own message
};

struct DbError : vb::VbError
{
    std::string operation; // the ODBC call or layer step that failed, e.g. "SQLExecute"
    std::string sqlState;  // "" for errors of the layer itself
    int32_t nativeError = 0;
    DriverFamily family = DriverFamily::Other; // of the connection whose driver reported it
    // An opening refused because a call given up on earlier may still run on that server (its session's
    // end not confirmed yet): no new connection mends it until that end is proven, which a later opening
    // checks again.
    bool earlierCallUnconfirmed = false;

    DbError(std::string operation, std::string sqlState, int32_t nativeError, const std::string& driverText);
    // An error of the layer itself (misuse, closed object, missing field): no SQLSTATE.
    DbError(std::string operation, const std::string& text);
    // The same with the number callers test for (3265 item not found, 3704 closed, ...).
    DbError(int32_t number, std::string operation, const std::string& text);

    static DbError itemNotFound(std::string operation, std::string_view name = {}); // 3265
    static DbError objectClosed(std::string operation);                             // 3704
    static DbError objectOpen(std::string operation);                               // 3705

    // "text (SQLSTATE s, native error n; operation)", as used for every description.
    static std::string describe(const std::string& operation,
                                const std::string& sqlState,
                                int32_t nativeError,
                                const std::string& driverText);
};

// What a failed statement's error said: its SQLSTATE ("" when it had none), the server's or client
// library's error number, and the driver family that numbers it (the same number means different
// things to different servers).
struct StatementError
{
    std::string sqlState;
    int32_t nativeError = 0;
    DriverFamily family = DriverFamily::Other;
    void clear() { *this = {}; }
};

// Whether the error is the server's answer to the statement itself (a table or column that does not
// exist, a syntax error, a trigger's or a constraint's refusal, a permission refused), which no new
// connection and no later try mends. Not, whatever the driver family: a lost connection (class 08), a
// failure of the driver or its manager (class HY but HY000, class IM), a statement ended for a time limit,
// a cancel or a KILL, a lock wait that timed out, a deadlock or a transaction the server rolled back to be
// tried again, a server that is read-only, starting, stopping, failing over or out of resources, a
// statement to be prepared again, an error of the client library, or an error of this layer (no
// SQLSTATE). Those are outages a later try may pass. Whether the connection still answers is the
// caller's to ask.
bool answeredByServer(const StatementError& error);

// Inside a handler of a std::exception (a vb::trap's onError): the SQLSTATE and native error of the
// DbError being handled; empty for any other error or outside a handler.
StatementError handledStatementError();

// Whether a driver's record says that a statement ran past its command time-out: the ODBC time-out state,
// the statement time limit by which MariaDB (1969) and MySQL (3024) enforce it, or the cancel by which
// PostgreSQL ends a statement at its time-out (57014).
bool ranPastCommandTimeout(const ProviderError& error);

} // namespace platform::db
