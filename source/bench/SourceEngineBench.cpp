// Source reads per second on the private server of scripts/mariadb.sh (eval "$(bash
// scripts/mariadb.sh env)" first): AVERAGE and TWA over hourly slots of one day of one-minute
// samples, through the engine and as the same statements sent directly through the database layer.
// Prints each loop's reads per second and the ratio engine / direct.

#include "source/CustomSource.h"
#include "source/SourceConfigKeys.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace dbtest = platform::db::testing;

namespace {

std::unique_ptr<dbtest::ScratchDatabase> g_scratch;

const char* const Probe = "select * from hist limit 1";
const char* const Average = "select  Avg(VAL)  from hist where TAG = 'TAG1' and TS >=? and  TS < ? ";
const char* const Previous =
    "select VAL, TS from hist where TAG = 'TAG1' and TS <= ? AND VAL IS NOT NULL ORDER BY TS DESC LIMIT 1";
const char* const Samples = "select  TS,VAL  from hist where TAG = 'TAG1' and TS >=? and  TS < ?  order by TS asc";

void setUpDatabase()
{
    platform::db::Connection cnn;
    cnn.open(g_scratch->oleDbByDriver());
    cnn.execute("create table hist (TS datetime not null, TAG varchar(64) not null, VAL double null, "
                "ST varchar(8) null, index hist_tag_ts (TAG, TS))");
    cnn.execute("insert into hist select '2024-03-05 00:00:00' + interval seq minute, 'TAG1', seq % 97, 'G' "
                "from seq_0_to_1439");
    cnn.execute("insert into hist select '2024-03-05 00:00:30' + interval seq minute, 'TAG2', seq, 'G' "
                "from seq_0_to_1439");
}

source::SourceSettings settings()
{
    std::map<std::string, std::string> values;
    for (const source::SourceConfigKey& key : source::sourceConfigKeys()) {
        values[key.path] = key.defaultValue;
    }
    const dbtest::TestServer& s = g_scratch->server();
    values["V58237\\DB_CONN_DBMS_TYPE"] = "7";
    values["V58237\\DB_CONN_OLE_DB_PROVIDER"] = s.dsn;
    values["V58237\\DB_CONN_USERNAME"] = s.user;
    values["V58237\\DB_CONN_PASSWORD"] = s.password;
    values["V58237\\DB_CONN_CUSTOMIZATION"] = "Initial Catalog=" + g_scratch->name();
    values["V58237\\TABLE_COUNT"] = "1";
    values["V58237\\TABLE1\\NAME"] = "hist";
    values["V58237\\TABLE1\\DATE_COL"] = "TS";
    values["V58237\\TABLE1\\TAG_COL"] = "TAG";
    values["V58237\\TABLE1\\VALUE_COL"] = "VAL";
    values["V58237\\TABLE1\\STATUS_COL"] = "ST";
    return source::SourceSettings::load([&](const std::string& key) { return values[key]; });
}

vb::VbDate slotStart(int hour)
{
    return vb::makeDate(2024, 3, 5, hour, 0, 0);
}

void engineRead(benchmark::State& state, const char* statistic)
{
    const source::SourceSettings s = settings();
    source::CustomSource engine(source::SourceHooks{}, [s] { return s; });
    engine.SourceStatistic(vb::Variant(statistic));
    engine.SourceTag(vb::Variant("TAG1"));
    if (!engine.Validate()) {
        state.SkipWithError("the engine refused the settings");
        return;
    }
    int hour = 0;
    for (auto _ : state) {
        engine.startdate(slotStart(hour));
        engine.enddate(vb::DateAdd("h", 1, slotStart(hour)));
        bool failed = false;
        benchmark::DoNotOptimize(engine.GetDoubleResult(failed));
        if (failed) {
            state.SkipWithError("read failed");
            return;
        }
        hour = (hour + 1) % 24;
    }
    state.SetItemsProcessed(state.iterations());
}

void engineAverage(benchmark::State& state)
{
    engineRead(state, "AVERAGE");
}

void engineTwa(benchmark::State& state)
{
    engineRead(state, "TWA");
}

// The engine's statements for one slot, sent by hand: the probe, then the statistic's statements.
void directAverage(benchmark::State& state)
{
    platform::db::Connection cnn;
    cnn.open(g_scratch->oleDbByDsn() + "User ID=" + g_scratch->server().user +
             ";Password=" + g_scratch->server().password + ";");
    int hour = 0;
    for (auto _ : state) {
        cnn.execute(Probe);
        platform::db::Recordset rs;
        rs.open(Average, cnn, {vb::Variant(slotStart(hour)), vb::Variant(vb::DateAdd("h", 1, slotStart(hour)))});
        benchmark::DoNotOptimize(rs.value(0));
        hour = (hour + 1) % 24;
    }
    state.SetItemsProcessed(state.iterations());
}

void directTwa(benchmark::State& state)
{
    platform::db::Connection cnn;
    cnn.open(g_scratch->oleDbByDsn() + "User ID=" + g_scratch->server().user +
             ";Password=" + g_scratch->server().password + ";");
    int hour = 0;
    for (auto _ : state) {
        const vb::VbDate start = slotStart(hour);
        const vb::VbDate end = vb::DateAdd("h", 1, start);
        cnn.execute(Probe);
        platform::db::Recordset prev;
        prev.open(Previous, cnn, {vb::Variant(start)});
        double held = prev.eof() ? 0 : vb::CDbl(prev.value(0));
        int64_t since = vb::toSeconds(start);
        double sum = 0;
        platform::db::Recordset rows;
        rows.open(Samples, cnn, {vb::Variant(start), vb::Variant(end)});
        for (; !rows.eof(); rows.moveNext()) {
            const int64_t t = vb::toSeconds(vb::CDate(rows.value(0)));
            sum += held * static_cast<double>(t - since);
            held = vb::CDbl(rows.value(1));
            since = t;
        }
        sum += held * static_cast<double>(vb::toSeconds(end) - since);
        benchmark::DoNotOptimize(sum / 3600);
        hour = (hour + 1) % 24;
    }
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> perRead;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                perRead[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(engineAverage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(directAverage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(engineTwa)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(directTwa)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    const auto server = dbtest::TestServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: run eval \"$(bash scripts/mariadb.sh env)\" first\n");
        return 1;
    }
    g_scratch = std::make_unique<dbtest::ScratchDatabase>(*server, "nvx_bench_source");
    setUpDatabase();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto line = [&](const char* name) {
        const auto it = reporter.perRead.find(name);
        if (it != reporter.perRead.end() && it->second > 0) {
            std::printf("%-14s %10.0f reads/s\n", name, 1e6 / it->second); // times are in microseconds
        }
    };
    const auto ratio = [&](const char* engine, const char* direct) {
        const auto e = reporter.perRead.find(engine);
        const auto d = reporter.perRead.find(direct);
        if (e != reporter.perRead.end() && d != reporter.perRead.end() && d->second > 0) {
            std::printf("%-14s engine / direct = %.3f\n", engine, e->second / d->second);
        }
    };
    for (const char* name : {"engineAverage", "directAverage", "engineTwa", "directTwa"}) {
        line(name);
    }
    ratio("engineAverage", "directAverage");
    ratio("engineTwa", "directTwa");
    g_scratch.reset();
    benchmark::Shutdown();
    return 0;
}
