// Cost of the database layer next to the same loops written directly against ODBC, on the private
// server of scripts/mariadb.sh (eval "$(bash scripts/mariadb.sh env)" first). Prints each loop's time
// per call and the ratio layer / direct ODBC.

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace platform::db;
namespace dbtest = platform::db::testing;

namespace {

// Created in main before any loop runs and reset before Shutdown; every connection below opens
// this database.
std::unique_ptr<dbtest::ScratchDatabase> g_scratch;

// One row per call: the average of TAG1's per-minute samples within a one-hour window [start,
// end).
const char* const SlotQuery = "select avg(val) from samples where tag = ? and ts >= ? and ts < ?";
// The stored-procedure call as one batch: the procedure writes the session variables and the
// SELECT returns them as a one-row, three-column result in the same round trip.
const char* const SeekCall = "CALL seekval(?, ?, @o3, @o4, @o5); SELECT @o3, @o4, @o5";

void setUpDatabase()
{
    Connection cnn;
    cnn.open(g_scratch->oleDbByDriver());
    cnn.execute("create table samples (tag varchar(40), ts datetime, val double, primary key (tag, ts))");
    // seq_0_to_1439 yields 0 to 1439, one sample per minute of the day, with val equal to the
    // minute number.
    cnn.execute("insert into samples select 'TAG1', '2024-03-05 00:00:00' + interval seq minute, seq "
                "from seq_0_to_1439");
    cnn.execute("create table vals (datestamp datetime, varid int, curvalue double, textvalue varchar(255), "
                "primary key (datestamp, varid))");
    // Twenty-four hourly rows for varid 7, so each lookup in both stored-procedure loops matches a
    // row.
    cnn.execute("insert into vals select '2024-03-05 00:00:00' + interval seq hour, 7, seq, 'x' from seq_0_to_23");
    cnn.execute(R"(create procedure seekval(in d datetime, in v int, out c double, out t varchar(255), out id int)
        begin select curvalue, textvalue, varid into c, t, id from vals where datestamp = d and varid = v; end)");
}

void layerSlotQuery(benchmark::State& state)
{
    Connection cnn;
    cnn.open(g_scratch->oleDbByDriver());
    const vb::VbDate day = vb::makeDate(2024, 3, 5);
    // Cycles 0 to 23, so each iteration reads a different window, the same walk as the direct
    // loop.
    int hour = 0;
    for (auto _ : state) {
        // A new Recordset per iteration, so its open and the destructor's close are part of each
        // timed call; per the header, the parameterised statement is prepared once per connection.
        Recordset rs;
        // VbDate serials count days, so hour / 24.0 is a fraction of a day: hour 6 adds 0.25,
        // which is 06:00.
        const vb::VbDate start(day.serial + hour / 24.0);
        rs.open(SlotQuery,
                cnn,
                {vb::Variant("TAG1"), vb::Variant(start), vb::Variant(vb::VbDate(start.serial + 1 / 24.0))},
                CursorType::Static,
                LockType::ReadOnly);
        // Keeps the compiler from dropping the read of the result.
        benchmark::DoNotOptimize(rs.value(0));
        hour = (hour + 1) % 24;
    }
}

void layerStoredProcedure(benchmark::State& state)
{
    Connection cnn;
    cnn.open(g_scratch->oleDbByDriver());
    // Built once outside the loop. Per CommandImpl::execute, the statement is prepared again only
    // when its text, type or parameter count changes, so the loop times execution alone.
    Command seek;
    seek.setActiveConnection(cnn);
    seek.setCommandType(CommandType::StoredProc);
    seek.setCommandText("seekval");
    seek.createParameter("d", DataType::Date, ParameterDirection::Input);
    seek.createParameter("v", DataType::Integer, ParameterDirection::Input);
    seek.createParameter("c", DataType::Double, ParameterDirection::Output);
    // 255 characters, the size of the procedure's varchar(255) output.
    seek.createParameter("t", DataType::VarWChar, ParameterDirection::Output, 255);
    seek.createParameter("id", DataType::Integer, ParameterDirection::Output);
    const vb::VbDate day = vb::makeDate(2024, 3, 5);
    int hour = 0;
    for (auto _ : state) {
        seek.parameter(0) = vb::Variant(vb::VbDate(day.serial + hour / 24.0));
        seek.parameter(1) = vb::Variant(int32_t(7));
        seek.execute();
        // Parameter 4 is id, the last output.
        benchmark::DoNotOptimize(seek.parameter(4).value());
        hour = (hour + 1) % 24;
    }
}

// The direct loops: one connection, one statement prepared once, parameters bound once.
struct Direct
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;

    explicit Direct(const std::string& sql)
    {
        const dbtest::TestServer& s = g_scratch->server();
        // Assembled from the test server's settings; the OPTION value is passed to the driver
        // unchanged.
        const std::string cs = "DRIVER={" + s.driver + "};SERVER=" + s.host + ";PORT=" + s.port +
                               ";DATABASE=" + g_scratch->name() + ";UID=" + s.user + ";PWD=" + s.password +
                               ";OPTION=67108866";
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (!SQL_SUCCEEDED(SQLDriverConnect(
                dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
            std::fprintf(stderr, "direct connect failed\n");
            std::exit(1);
        }
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // Prepared once; each iteration only executes.
        SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }
    ~Direct()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Value-initialisation zeroes minute, second and fraction, so hourOf(5) is 05:00:00 on that day.
SQL_TIMESTAMP_STRUCT hourOf(int hour)
{
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = 2024;
    ts.month = 3;
    ts.day = 5;
    ts.hour = static_cast<SQLUSMALLINT>(hour);
    return ts;
}

void directSlotQuery(benchmark::State& state)
{
    Direct d(SlotQuery);
    char tag[] = "TAG1";
    // 4 is the length of "TAG1" without its terminator. One length variable serves both
    // timestamps: 0 is not SQL_NULL_DATA, and the driver takes the size of a timestamp from its
    // type.
    SQLLEN tagLen = 4, tsLen = 0;
    SQL_TIMESTAMP_STRUCT from{}, to{};
    // The parameters are bound to the addresses of tag, from and to, so assigning from and to in
    // the loop changes what each SQLExecute sends without binding again.
    SQLBindParameter(d.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tag, sizeof tag, &tagLen);
    SQLBindParameter(d.stmt, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &from, 0, &tsLen);
    SQLBindParameter(d.stmt, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &to, 0, &tsLen);
    int hour = 0;
    for (auto _ : state) {
        from = hourOf(hour);
        to = hourOf(hour + 1 == 24 ? 23 : hour + 1);
        SQLExecute(d.stmt);
        double value = 0;
        SQLLEN ind = 0;
        // Only SQL_SUCCESS reads the column; SQL_SUCCESS_WITH_INFO or SQL_NO_DATA leaves value at
        // 0.
        if (SQLFetch(d.stmt) == SQL_SUCCESS) {
            SQLGetData(d.stmt, 1, SQL_C_DOUBLE, &value, 0, &ind);
        }
        // SQL_CLOSE closes the cursor and drops pending results but keeps the prepared statement
        // and its bindings for the next SQLExecute.
        SQLFreeStmt(d.stmt, SQL_CLOSE);
        benchmark::DoNotOptimize(value);
        hour = (hour + 1) % 24;
    }
}

void directStoredProcedure(benchmark::State& state)
{
    Direct d(SeekCall);
    SQL_TIMESTAMP_STRUCT when{};
    SQLINTEGER varid = 7;
    SQLLEN tsLen = 0, idLen = 0;
    // Only the two inputs have markers; the outputs are session variables inside the batch text.
    SQLBindParameter(d.stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &when, 0, &tsLen);
    SQLBindParameter(d.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &varid, 0, &idLen);
    int hour = 0;
    for (auto _ : state) {
        when = hourOf(hour);
        SQLExecute(d.stmt);
        double value = 0;
        SQLWCHAR text[256];
        SQLINTEGER id = 0;
        SQLLEN i1 = 0, i2 = 0, i3 = 0;
        // The batch can yield results from the CALL before the SELECT. The loop walks all of them
        // with SQLMoreResults and reads only a three-column result, which is the shape of the
        // SELECT of the three variables.
        do {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(d.stmt, &columns);
            if (columns == 3 && SQLFetch(d.stmt) == SQL_SUCCESS) {
                SQLGetData(d.stmt, 1, SQL_C_DOUBLE, &value, 0, &i1);
                // sizeof text is the buffer length in bytes, 256 SQLWCHARs, which is the unit
                // SQL_C_WCHAR expects.
                SQLGetData(d.stmt, 2, SQL_C_WCHAR, text, sizeof text, &i2);
                SQLGetData(d.stmt, 3, SQL_C_SLONG, &id, 0, &i3);
            }
        } while (SQLMoreResults(d.stmt) == SQL_SUCCESS);
        SQLFreeStmt(d.stmt, SQL_CLOSE);
        benchmark::DoNotOptimize(id);
        hour = (hour + 1) % 24;
    }
}

// Keeps each run's time per iteration so that main() can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> perCall;
    // Keyed by the function name, so each loop leaves one time per call, which main looks up by
    // the same name.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the median stands for the loop.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                // The time per iteration in the benchmark's unit, microseconds here, so the layer
                // and direct loops are compared in the same unit.
                perCall[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        // Forwarded so the normal console table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Real time, because most of each call is spent waiting on the server, which CPU time would not
// count.
BENCHMARK(layerSlotQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(directSlotQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(layerStoredProcedure)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(directStoredProcedure)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Empty when the environment names no server; the program stops before creating any database.
    const auto server = dbtest::TestServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: run eval \"$(bash scripts/mariadb.sh env)\" first\n");
        return 1;
    }
    // Every loop reaches this scratch database through g_scratch.
    g_scratch = std::make_unique<dbtest::ScratchDatabase>(*server, "nvx_bench_db");
    setUpDatabase();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is layer time over direct time: 120 µs against 100 µs prints 1.200. If either loop
    // has no recorded time, for example because a filter skipped it, or the direct time is 0,
    // nothing is printed.
    auto ratio = [&](const char* layer, const char* direct) {
        const auto l = reporter.perCall.find(layer);
        const auto d = reporter.perCall.find(direct);
        if (l != reporter.perCall.end() && d != reporter.perCall.end() && d->second > 0) {
            std::printf("%-22s layer / direct ODBC = %.3f\n", layer, l->second / d->second);
        }
    };
    ratio("layerSlotQuery", "directSlotQuery");
    ratio("layerStoredProcedure", "directStoredProcedure");
    // Destroyed here while main still runs, not during static destruction after Shutdown.
    g_scratch.reset();
    benchmark::Shutdown();
    return 0;
}
