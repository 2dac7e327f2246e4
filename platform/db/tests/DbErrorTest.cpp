/*
 * Checks how statement errors are classified. A table of SQLSTATE and native error pairs, each
 * tagged with a driver family, is run through answeredByServer. The function must say which errors
 * are the server's refusal of the statement and which are an outage that a later try could pass. A
 * second table, with no family, checks which errors ranPastCommandTimeout reads as a statement
 * stopped at its time limit. Each row is checked on its own, and a failing row prints its label,
 * codes and family, so one wrong entry does not hide the others.
 */
#include "platform/db/DbError.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Named booleans let each row's expected verdict read as a word instead of a bare true or false; a
// refused field of Refusal means answeredByServer must return true.
constexpr bool Refusal = true;
constexpr bool Outage = false;

// One expected verdict: the classifier sees only the family, the SQLSTATE and the native number,
// and refused is what it must answer for that triple.
struct Answer
{
    // A label used only in the failure message; it is never passed to the classifier.
    const char* what;
    // The family matters because one native number can mean different things: 1205 is an outage
    // under MySql but a refusal under Other. Likewise 2627 is a refusal under SqlServer, although
    // it lies in the 2000 to 2999 range that the MySql rows treat as client-library outages.
    DriverFamily family;
    // One state can fall either way by native number. Under MySql, 42000 with 1142 or 1064 is a
    // refusal, while under SqlServer 42000 with 976, 922 or 3906 is an outage. 70100 is an outage
    // with 1969, 1317 and 0.
    const char* sqlState;
    // Most Other rows share one native number, so their verdicts can follow only from the
    // SQLSTATE; the MySql rows at 2999 and 3000 pin the upper edge of the client range.
    int32_t nativeError;
    bool refused;
};

// What each database documents for its errors, as its ODBC driver passes them on. A refusal is the
// server's answer to the statement itself; everything a later try may pass is an outage.
const Answer Answers[] = {
    // MariaDB and MySQL
    {"table does not exist", DriverFamily::MySql, "42S02", 1146, Refusal},
    {"unknown column", DriverFamily::MySql, "42S22", 1054, Refusal},
    {"command denied", DriverFamily::MySql, "42000", 1142, Refusal},
    {"syntax error", DriverFamily::MySql, "42000", 1064, Refusal},
    {"trigger's SIGNAL", DriverFamily::MySql, "45000", 1644, Refusal},
    {"check constraint", DriverFamily::MySql, "23000", 4025, Refusal},
    {"duplicate key", DriverFamily::MySql, "23000", 1062, Refusal},
    {"lock wait time-out", DriverFamily::MySql, "HY000", 1205, Outage},
    {"deadlock", DriverFamily::MySql, "40001", 1213, Outage},
    {"MariaDB statement time limit", DriverFamily::MySql, "70100", 1969, Outage},
    {"query killed", DriverFamily::MySql, "70100", 1317, Outage},
    {"MySQL statement time limit", DriverFamily::MySql, "HY000", 3024, Outage},
    {"read-only server", DriverFamily::MySql, "HY000", 1290, Outage},
    {"read-only transaction", DriverFamily::MySql, "25006", 1792, Outage},
    {"statement to be prepared again", DriverFamily::MySql, "HY000", 1615, Outage},
    {"server shutting down", DriverFamily::MySql, "08S01", 1053, Outage},
    {"too many connections", DriverFamily::MySql, "08004", 1040, Outage},
    {"client library: server gone away", DriverFamily::MySql, "HY000", 2006, Outage},
    {"client library: lost connection", DriverFamily::MySql, "HY000", 2013, Outage},
    {"client library: cannot connect", DriverFamily::MySql, "HY000", 2002, Outage},
    {"client library under another state", DriverFamily::MySql, "S1000", 2000, Outage},
    {"client library: last of its range", DriverFamily::MySql, "HY000", 2999, Outage},
    {"server error just past the client range", DriverFamily::MySql, "HY000", 3000, Refusal},
    {"general error without a server number", DriverFamily::MySql, "HY000", 0, Outage},
    {"driver time-out", DriverFamily::MySql, "HYT00", 0, Outage},
    {"driver cancel", DriverFamily::MySql, "HY008", 0, Outage},
    {"driver manager", DriverFamily::MySql, "IM001", 0, Outage},
    {"driver manager: driver failed", DriverFamily::MySql, "IM006", 0, Outage},
    {"this layer's own", DriverFamily::MySql, "", 0, Outage},
    // SQL Server (Microsoft's drivers and FreeTDS)
    {"invalid object name", DriverFamily::SqlServer, "42S02", 208, Refusal},
    {"permission denied", DriverFamily::SqlServer, "42000", 229, Refusal},
    {"unique key: a number the MySQL client uses", DriverFamily::SqlServer, "23000", 2627, Refusal},
    {"procedure not found", DriverFamily::FreeTds, "42000", 2812, Refusal},
    {"trigger's RAISERROR", DriverFamily::SqlServer, "42000", 50000, Refusal},
    {"deadlock victim", DriverFamily::SqlServer, "40001", 1205, Outage},
    {"lock request time-out", DriverFamily::SqlServer, "HY000", 1222, Outage},
    {"lock request time-out (FreeTDS)", DriverFamily::FreeTds, "42000", 1222, Outage},
    {"query time-out", DriverFamily::SqlServer, "HYT00", 0, Outage},
    {"availability group not accessible", DriverFamily::SqlServer, "42000", 976, Outage},
    {"database being recovered", DriverFamily::SqlServer, "42000", 922, Outage},
    {"read-only database", DriverFamily::SqlServer, "42000", 3906, Outage},
    {"prepared handle gone", DriverFamily::SqlServer, "HY000", 8179, Outage},
    {"database unavailable", DriverFamily::SqlServer, "42000", 40613, Outage},
    {"connection reset", DriverFamily::SqlServer, "08S01", 10054, Outage},
    // Oracle
    {"table or view does not exist", DriverFamily::Oracle, "42S02", 942, Refusal},
    {"insufficient privileges", DriverFamily::Oracle, "HY000", 1031, Refusal},
    {"unique constraint ORA-00001", DriverFamily::Oracle, "23000", 1, Refusal},
    {"trigger's application error", DriverFamily::Oracle, "HY000", 20001, Refusal},
    {"deadlock", DriverFamily::Oracle, "HY000", 60, Outage},
    {"resource busy", DriverFamily::Oracle, "HY000", 54, Outage},
    {"cancel at the time-out", DriverFamily::Oracle, "HY000", 1013, Outage},
    {"starting or stopping", DriverFamily::Oracle, "HY000", 1033, Outage},
    {"read-only during a fail-over", DriverFamily::Oracle, "HY000", 16000, Outage},
    {"call not to be replayed", DriverFamily::Oracle, "HY000", 25408, Outage},
    {"package state discarded", DriverFamily::Oracle, "HY000", 4068, Outage},
    {"end of file on the channel", DriverFamily::Oracle, "HY000", 3113, Outage},
    // PostgreSQL and the other drivers: the server's own state tells it
    {"undefined table", DriverFamily::Other, "42P01", 7, Refusal},
    {"undefined column", DriverFamily::Other, "42703", 7, Refusal},
    {"insufficient privilege", DriverFamily::Other, "42501", 7, Refusal},
    {"trigger's RAISE", DriverFamily::Other, "P0001", 7, Refusal},
    {"constraint refused at the commit", DriverFamily::Other, "40002", 7, Refusal},
    {"general error of another driver", DriverFamily::Other, "HY000", 1205, Refusal},
    {"statement time-out or cancel", DriverFamily::Other, "57014", 7, Outage},
    {"lock not available", DriverFamily::Other, "55P03", 7, Outage},
    {"deadlock detected", DriverFamily::Other, "40P01", 7, Outage},
    {"serialization failure", DriverFamily::Other, "40001", 7, Outage},
    {"server starting", DriverFamily::Other, "57P03", 7, Outage},
    {"administrator shutdown", DriverFamily::Other, "57P01", 7, Outage},
    {"read-only standby", DriverFamily::Other, "25006", 7, Outage},
    {"too many connections", DriverFamily::Other, "53300", 7, Outage},
    {"I/O error", DriverFamily::Other, "58030", 7, Outage},
    {"connection failure", DriverFamily::Other, "08006", 7, Outage},
    {"driver manager", DriverFamily::MdbTools, "IM002", 0, Outage},
    {"server time limit or KILL", DriverFamily::Other, "70100", 0, Outage},
};

// Gives a readable family name for the failure message; any family without its own case, Other
// included, prints as other.
const char* familyName(DriverFamily family)
{
    switch (family) {
    case DriverFamily::SqlServer:
        return "SQL Server";
    case DriverFamily::FreeTds:
        return "FreeTDS";
    case DriverFamily::Oracle:
        return "Oracle";
    case DriverFamily::MdbTools:
        return "MDB Tools";
    case DriverFamily::MySql:
        return "MariaDB/MySQL";
    default:
        return "other";
    }
}

} // namespace

// Every table row is checked in one loop, so covering another database error means adding a row,
// not a test.
TEST(DbErrorTest, ARefusalIsTheServersAnswerToTheStatementAndEveryPassingStateAnOutage)
{
    for (const Answer& a : Answers) {
        // The brace order here is SQLSTATE, native error, family, which differs from the field
        // order of Answer.
        const StatementError error{a.sqlState, a.nativeError, a.family};
        // The row's label, codes and family go into the failure message, so a mismatch points
        // straight at its row.
        EXPECT_EQ(answeredByServer(error), a.refused) << a.what << ": SQLSTATE " << a.sqlState << ", native error "
                                                      << a.nativeError << " (" << familyName(a.family) << ")";
    }
}

// ranPastCommandTimeout gets a ProviderError with only SQLSTATE and native error set, so it must
// decide without a driver family.
TEST(DbErrorTest, AStatementStoppedAtItsTimeLimitRanPastItsCommandTimeOut)
{
    struct Case
    {
        const char* sqlState;
        int32_t nativeError;
        bool timedOut;
    };
    // 70100 appears twice: with 1969 it is a time limit, but with 1317 it is a KILL QUERY and must
    // not count, so the native number decides. 2013, a lost connection, is an outage in the first
    // table but not a time-out here.
    const Case cases[] = {
        {"HYT00", 0, true},
        {"70100", 1969, true},  // MariaDB
        {"HY000", 3024, true},  // MySQL
        {"57014", 7, true},     // PostgreSQL
        {"70100", 1317, false}, // a KILL QUERY
        {"42S02", 1146, false},
        {"08S01", 2013, false},
    };
    for (const Case& c : cases) {
        // Default-constructed, so every field other than the two set below keeps its default.
        ProviderError error;
        error.sqlState = c.sqlState;
        error.nativeError = c.nativeError;
        EXPECT_EQ(ranPastCommandTimeout(error), c.timedOut) << c.sqlState << ", native error " << c.nativeError;
    }
}
