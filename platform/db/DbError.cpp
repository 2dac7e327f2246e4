#include "platform/db/DbError.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <iterator>

namespace platform::db {

DbError::DbError(std::string op, std::string state, int32_t native, const std::string& driverText)
    : vb::VbError(vb::err::Provider, describe(op, state, native, driverText))
    , operation(std::move(op))
    , sqlState(std::move(state))
    , nativeError(native)
{
}

DbError::DbError(std::string op, const std::string& text)
    : vb::VbError(vb::err::Provider, text + " (" + op + ")")
    , operation(std::move(op))
{
}

DbError::DbError(int32_t number, std::string op, const std::string& text)
    : DbError(std::move(op), text)
{
    this->number = number;
}

DbError DbError::itemNotFound(std::string operation, std::string_view name)
{
    std::string text = "Item cannot be found in the collection corresponding to the requested name or ordinal";
    text += name.empty() ? "." : ": " + std::string(name);
    return DbError(3265, std::move(operation), text);
}

DbError DbError::objectClosed(std::string operation)
{
    return DbError(3704, std::move(operation), "Operation is not allowed when the object is closed.");
}

DbError DbError::objectOpen(std::string operation)
{
    return DbError(3705, std::move(operation), "Operation is not allowed when the object is open.");
}

std::string DbError::describe(const std::string& operation,
                              const std::string& sqlState,
                              int32_t nativeError,
                              const std::string& driverText)
{
    return driverText + " (SQLSTATE " + sqlState + ", native error " + std::to_string(nativeError) + "; " + operation +
           ")";
}

namespace {

// States by which every family reports an outage: the connection (08), the driver manager (IM), a
// deadlock or a transaction rolled back to be tried again (40, but for a constraint's refusal at the
// commit, 40002), resources the server lacks (53), an operator's or the server's own intervention such as
// a cancel, a time limit, a shutdown or a start (57), a failure of the server's system (58), and the
// driver's own failures (HY and S1, but for the general error the server's answers come with).
bool outageState(std::string_view state)
{
    const std::string_view sqlClass = state.substr(0, 2);
    if (sqlClass == "08" || sqlClass == "IM" || sqlClass == "53" || sqlClass == "57" || sqlClass == "58") {
        return true;
    }
    if (sqlClass == "40") {
        return state != "40002";
    }
    if (sqlClass == "HY" || sqlClass == "S1") {
        return state != "HY000" && state != "S1000";
    }
    constexpr std::string_view Outages[] = {
        "70100", // a statement ended for a time limit or by a KILL
        "25006", // a read-only transaction or server
        "25P03", // a session ended for idling in a transaction (PostgreSQL)
        "25P04", // a transaction past its time limit (PostgreSQL)
        "55P03", // a lock not to be had in time (PostgreSQL)
        "55006", // an object another session uses (PostgreSQL)
    };
    return std::find(std::begin(Outages), std::end(Outages), state) != std::end(Outages);
}

bool listed(std::initializer_list<int32_t> numbers, int32_t number)
{
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// MariaDB and MySQL server error numbers of passing states, and the client library's own errors
// (2000 to 2999, a lost or refused connection among them) whatever state the driver gives them.
bool mySqlOutage(const StatementError& error)
{
    const int32_t n = error.nativeError;
    if (n >= 2000 && n <= 2999) {
        return true;
    }
    // The server numbers its errors from 1000: a general error without one is the driver's own failure.
    if ((error.sqlState == "HY000" || error.sqlState == "S1000") && n < 1000) {
        return true;
    }
    return listed({1040,  // too many connections
                   1041,  // out of memory
                   1053,  // server shutdown in progress
                   1203,  // too many connections of this user
                   1205,  // lock wait time-out
                   1213,  // deadlock
                   1290,  // the server runs read-only (--read-only, a replica during a fail-over)
                   1317,  // query interrupted
                   1615,  // prepared statement needs to be prepared again
                   1637,  // too many active concurrent transactions
                   1792,  // read-only transaction
                   1836,  // read-only mode
                   1927,  // connection killed (MariaDB)
                   1969,  // statement time limit (MariaDB max_statement_time)
                   3024,  // statement time limit (MySQL max_execution_time)
                   3169,  // session was killed (MySQL)
                   3572,  // lock not to be had with NOWAIT (MySQL)
                   4031}, // disconnected by the server for inactivity (MySQL)
                  n);
}

// SQL Server's passing states, after Microsoft's list of transient errors.
bool sqlServerOutage(int32_t n)
{
    return listed({20,    64,    233,   701,   921,   922,   976,   978,   983,   997,   1204,  1205,
                   1222,  3906,  3960,  4060,  4221,  8179,  8628,  8645,  8651,  10053, 10054, 10060,
                   10928, 10929, 40143, 40197, 40501, 40540, 40613, 49918, 49919, 49920},
                  n);
}

// Oracle's passing states (ORA- numbers).
bool oracleOutage(int32_t n)
{
    return listed({18,     // maximum number of sessions exceeded
                   20,     // maximum number of processes exceeded
                   54,     // resource busy (NOWAIT or time-out)
                   60,     // deadlock
                   1012,   // not logged on
                   1013,   // user requested cancel (the ODBC time-out among them)
                   1033,   // initialization or shutdown in progress
                   1034,   // not available
                   1089,   // immediate shutdown in progress
                   1090,   // shutdown in progress
                   1092,   // instance terminated
                   1555,   // snapshot too old
                   2049,   // distributed transaction waited too long for a lock
                   3113,   // end-of-file on communication channel
                   3114,   // not connected
                   3135,   // connection lost contact
                   4021,   // timed out waiting to lock an object
                   4061,   // state of a package invalidated
                   4068,   // state of packages discarded (to be run again)
                   8177,   // cannot serialize access
                   12170,  // connect time-out
                   12514,  // listener does not know the service (yet)
                   12528,  // instances blocking new connections
                   12537,  // connection closed
                   12541,  // no listener
                   12571,  // packet writer failure
                   16000,  // open for read-only access
                   25402,  // transaction must roll back (fail-over)
                   25408,  // cannot safely replay call (fail-over)
                   30006}, // resource busy with WAIT time-out
                  n);
}

bool familyOutage(const StatementError& error)
{
    switch (error.family) {
    case DriverFamily::MySql:
        return mySqlOutage(error);
    case DriverFamily::SqlServer:
    case DriverFamily::FreeTds:
        return sqlServerOutage(error.nativeError);
    case DriverFamily::Oracle:
        return oracleOutage(error.nativeError);
    default:
        // Other drivers (PostgreSQL's among them) give the server's own state, which tells it.
        return false;
    }
}

} // namespace

bool answeredByServer(const StatementError& error)
{
    const std::string_view sqlState = error.sqlState;
    if (sqlState.size() != 5) {
        return false;
    }
    return !outageState(sqlState) && !familyOutage(error);
}

StatementError handledStatementError()
{
    const std::exception_ptr handled = std::current_exception();
    if (!handled) {
        return {};
    }
    try {
        std::rethrow_exception(handled);
    } catch (const DbError& e) {
        return {e.sqlState, e.nativeError, e.family};
    } catch (const std::exception&) {
    }
    return {};
}

bool ranPastCommandTimeout(const ProviderError& error)
{
    constexpr int32_t MariaDbStatementTimeExceeded = 1969;
    constexpr int32_t MySqlStatementTimeExceeded = 3024;
    return error.sqlState == "HYT00" || error.sqlState == "57014" ||
           error.nativeError == MariaDbStatementTimeExceeded || error.nativeError == MySqlStatementTimeExceeded;
}

} // namespace platform::db
