// Values per second of a whole import run on the private server of scripts/mariadb.sh (eval "$(bash
// scripts/mariadb.sh env)" first): N hourly AVERAGE variables over M hourly slots of one-minute samples,
// read from a MySQL-dialect source and written into a reference target facility through its stored
// procedures. The baseline sends the same statements per slot straight through the ODBC API, each
// prepared once per connection (bench/RawImport); engine and baseline alternate for R rounds after a
// warm-up, and the median of the per-round ratios is the engine's overhead. Peak memory is printed for
// half the variables, all of them, and 4 x the slots: it must stay bounded in variables and flat in slots.
// Naming one side ("engine" or "raw") runs only that side R times, to profile it alone, e.g. under
// valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*Bench::engineRun*'.
//
//   build/bench/import_bench [N=10] [M=168] [R=6] [engine|raw]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Variant.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/SourceEngines.h"
#include "import/TargetCatalogue.h"
#include "bench/RawImport.h"
#include "bench/Measure.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "source/CustomConfiguration.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"
#include "target/PasswordFile.h"

namespace dbtest = platform::db::testing;

namespace {

// The first slot of every run; it equals the first timestamp of the generated history rows and the
// raw plan's start.
const vb::VbDate Day0 = vb::makeDate(2024, 3, 1);

// An unset variable yields an empty string instead of a null pointer.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// One benchmark fixture: setUp builds the target facility, the source table and the configuration;
// engineRun and rawRun each time one side; tearDown removes the databases and the scratch folder.
struct Bench
{
    int variables = 10;
    int hours = 168;
    // The process id keeps facility names apart when benches run at once on one server; it is
    // reduced modulo 100000 to keep the name short.
    std::string facility = "BENCH" + std::to_string(::getpid() % 100000);
    std::string appFolder;
    std::unique_ptr<dbtest::ScratchDatabase> source;
    dbtest::TestServer server;
    platform::db::Connection admin;

    void setUp()
    {
        // main has already checked that the environment names a server, so dereferencing the
        // optional here does not throw.
        server = *dbtest::TestServer::fromEnvironment();
        admin.open(server.oleDbByDsn());
        std::string folder = (std::filesystem::temp_directory_path() / "v58237-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the writable buffer in place and returns it; the folder
        // becomes the program's home through V58237_HOME next.
        appFolder = ::mkdtemp(folder.data());
        setenv("V58237_HOME", appFolder.c_str(), 1);
        // The password written here is the one rawRun's target connection uses as NVXDBA.
        target::PasswordFile::write(appFolder + "/nvxdba.pwd", "nvxdb");
        const std::string script = std::string(V58237_SOURCE_DIR) + "/scripts/target-db.sh --socket '" +
                                   env("V58237_TEST_DB_SOCKET") + "' " + facility + " >/dev/null";
        // The script creates the facility database; its output is discarded, and any non-zero exit
        // stops the setup.
        if (std::system(("bash " + script).c_str()) != 0) {
            throw std::runtime_error("target-db.sh failed");
        }
        for (int v = 1; v <= variables; ++v) {
            // Each variable v gets a Vardesc row whose scadatag names tag T<v> in the history
            // table, as hourly AVERAGE with two decimals.
            admin.execute("INSERT INTO " + facility +
                              ".Vardesc (Varid, varnum, name, vartype, decplaces, scadatag, statistic, scalefactor, "
                              "INTERFACETYPE) VALUES (?, ?, ?, 'H', 2, ?, 'AVERAGE', 1, 'SAME')",
                          {vb::Variant(int32_t(v)),
                           vb::Variant(int32_t(v)),
                           vb::Variant("V" + std::to_string(v)),
                           vb::Variant("history@@T" + std::to_string(v))});
        }
        // The source data lives in its own scratch database, apart from the target facility.
        source = std::make_unique<dbtest::ScratchDatabase>(server, "nvx_bench_import");
        platform::db::Connection cnn;
        cnn.open(source->oleDbByDriver());
        // The index on tag and time serves lookups of one tag over a time range, one per variable
        // and slot.
        cnn.execute("create table history (ts datetime not null, tag varchar(64) not null, val double null, "
                    "index history_tag_ts (tag, ts))");
        // Four times the slots, for the memory comparison.
        cnn.execute("insert into history select '2024-03-01 00:00:00' + interval s.seq minute, concat('T', t.seq), "
                    "(s.seq * 7) % 23 from seq_0_to_" +
                    std::to_string(4 * hours * 60 - 1) + " s, seq_1_to_" + std::to_string(variables) + " t");
        // configure needs the source's database name, so it runs only after the source exists.
        configure();
    }

    void tearDown()
    {
        // The facility database goes first, then its registration in the root Facility table, so a
        // new bench with the same name starts clean.
        admin.execute("DROP DATABASE IF EXISTS `" + facility + "`");
        admin.execute("DELETE FROM NVXROOT.Facility WHERE filename = ?", {vb::Variant(facility)});
        source.reset();
        std::filesystem::remove_all(appFolder);
    }

    void configure()
    {
        // The application services are reset before any key is defined, so each configure starts
        // from a fresh configuration.
        foundation::resetAppServices();
        auto& config = foundation::AppConfig();
        importing::defineRunControlKeys(config, vb::Now());
        source::DefineSourceConfigDefaults(config);
        // TABLE_COUNT of 1 with TABLE1 naming the history columns satisfies the engine's check for
        // a readable table.
        const std::pair<const char*, std::string> keys[] = {
            {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2"},
            {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", server.driver},
            {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", server.host + ":" + server.port},
            {"V58237\\DB_CONN_DBMS_TYPE", "7"},
            {"V58237\\DB_CONN_OLE_DB_PROVIDER", server.dsn},
            {"V58237\\DB_CONN_USERNAME", server.user},
            {"V58237\\DB_CONN_PASSWORD", server.password},
            {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + source->name()},
            {"V58237\\TABLE_COUNT", "1"},
            {"V58237\\TABLE1\\NAME", "history"},
            {"V58237\\TABLE1\\DATE_COL", "ts"},
            {"V58237\\TABLE1\\TAG_COL", "tag"},
            {"V58237\\TABLE1\\VALUE_COL", "val"},
            {"SOURCE\\RECOVERY\\SECONDS", "0"},
            {"TARGET\\RECOVERY\\SECONDS", "0"},
        };
        for (const auto& [k, v] : keys) {
            config.setItem(k, v);
        }
        // Failures are worth seeing; the log stays quiet otherwise.
        foundation::NVXLoggerTXT& log = foundation::AppLog();
        log.setLogPath(appFolder + "/log");
        log.setEnabled(true);
        log.setVerbosity(1);
        log.setBufferLength(1);
        // Installing the source engine here lets CommonImport create CustomSource-backed engines
        // during engineRun.
        importing::installSourceEngine();
    }

    // Emptying DATADDH before each run makes every run write all its slots again, which the
    // write-count checks rely on.
    void clearTarget() { admin.execute("DELETE FROM " + facility + ".DATADDH"); }

    // One engine run over `slots` hours of the first `count` variables (all by default).
    bench::Sample engineRun(int slots, int count = 0)
    {
        // A count of zero or below stands for all variables.
        count = count > 0 ? count : variables;
        clearTarget();
        auto gatherer = std::make_shared<target::CommonVarGatherer>();
        for (int v = 1; v <= count; ++v) {
            gatherer->ADHOCAddVariable(facility, v);
        }
        // A run cannot be prepared without the facility's lock dates, so failing to read them
        // aborts the bench.
        if (!gatherer->LookupLastRun->ReadKestDRAVFacilLockDates(facility)) {
            throw std::runtime_error("the lock date cannot be read");
        }
        gatherer->LookupLastRun->DefaultStart(Day0);
        // The window runs from the first slot over `slots` hours: 168 slots cover one week of
        // hourly values.
        gatherer->LookupLastRun->DefaultEnd(vb::DateAdd("h", slots, Day0));
        importing::TargetCatalogue catalogue(gatherer);
        importing::CommonImport engine;
        // The stopwatch starts after the gatherer and catalogue exist, so only StartImport is
        // timed.
        const bench::Stopwatch watch;
        if (!engine.StartImport(catalogue, false)) {
            throw std::runtime_error("the import run failed; see " + foundation::AppLog().currentFile());
        }
        const bench::Sample sample = watch.stop(engine.PhysicalWrites);
        // Each variable must write each slot once: 10 variables over 168 slots must give 1680
        // writes.
        if (engine.PhysicalWrites != count * slots) {
            throw std::runtime_error("unexpected number of writes: " + std::to_string(engine.PhysicalWrites));
        }
        return sample;
    }

    // The engine's statements per slot, sent by hand on the ODBC API.
    bench::Sample rawRun(int slots)
    {
        clearTarget();
        const auto& drivers = platform::db::DriverCatalog::system();
        bench::RawImportPlan plan;
        // The source's OLE DB string, with the credentials added, is translated into an ODBC
        // connection string for the raw side.
        plan.sourceOdbc =
            platform::db::translateConnectionString(
                source->oleDbByDsn() + "User ID=" + server.user + ";Password=" + server.password + ";", drivers)
                .text;
        // The raw side connects to the facility database directly with the password written in
        // setUp.
        plan.targetOdbc = platform::db::translateConnectionString(
                              "Provider=" + server.driver + ";Data Source=" + server.host + ":" + server.port +
                                  ";Initial Catalog=" + facility + ";User ID=NVXDBA;Password=nvxdb;",
                              drivers)
                              .text;
        plan.variables = variables;
        plan.start = {2024, 3, 1, 0, 0, 0};
        plan.hours = slots;
        const bench::Stopwatch watch;
        const long written = bench::rawImportRun(plan);
        const bench::Sample sample = watch.stop(written);
        // The product is widened to long before the comparison with the raw count.
        if (written != long(variables) * slots) {
            throw std::runtime_error("unexpected number of raw writes: " + std::to_string(written));
        }
        return sample;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Without a server named in the environment nothing can run, so the bench stops before
    // touching anything.
    if (!dbtest::TestServer::fromEnvironment()) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: run eval \"$(bash scripts/mariadb.sh env)\" first\n");
        return 1;
    }
    Bench bench;
    if (argc > 1) {
        // A non-numeric argument makes atoi return 0, which the max turns into 1.
        bench.variables = std::max(1, std::atoi(argv[1]));
    }
    if (argc > 2) {
        bench.hours = std::max(1, std::atoi(argv[2]));
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
    const std::string only = argc > 4 ? argv[4] : "";
    // Any fourth argument other than the two side names is rejected before setup.
    if (!only.empty() && only != "engine" && only != "raw") {
        std::fprintf(stderr, "the fourth argument names one side: engine or raw\n");
        return 1;
    }
    try {
        bench.setUp();
        std::printf(
            "%d variables x %d hourly slots (MySQL-dialect source, reference target)\n", bench.variables, bench.hours);
        if (!only.empty()) {
            for (int r = 0; r < rounds; ++r) {
                // CPU time is sampled around each run so the user and system share per value can
                // be printed separately.
                const bench::CpuSplit before = bench::cpuSplit();
                const bench::Sample x = only == "raw" ? bench.rawRun(bench.hours) : bench.engineRun(bench.hours);
                const bench::CpuSplit after = bench::cpuSplit();
                std::printf("  %s: %.0f values/s, %.0f us CPU each (user %.0f, system %.0f)\n",
                            only.c_str(),
                            x.rate(),
                            x.cpuMicrosPerItem(),
                            (after.user - before.user) * 1e6 / x.items,
                            (after.system - before.system) * 1e6 / x.items);
            }
            // The one-side mode skips the memory and ratio report but still removes its databases
            // and folder.
            bench.tearDown();
            return 0;
        }
        // Peak memory first, runs of growing size: half the variables, all of them, then 4 x the slots.
        const int half = std::max(1, bench.variables / 2);
        // Peak RSS only grows, so runs go in rising size and each reading is taken right after its
        // run.
        bench.engineRun(bench.hours, half);
        const long rssHalf = bench::peakRssKb();
        bench.engineRun(bench.hours);
        const long rssFull = bench::peakRssKb();
        bench.engineRun(4 * bench.hours);
        const long rssLong = bench::peakRssKb();

        // Engine and raw runs alternate for each round, so drifts of the server fall on both sides
        // alike.
        const bench::RatioSummary s = bench::alternateRounds(
            rounds,
            "values/s",
            [&] { return bench.engineRun(bench.hours); },
            [&] { return bench.rawRun(bench.hours); });
        bench::printSummary("import run", "values/s", s, rounds);
        // Growth per variable divides the peak difference by the added variables; growth for the
        // slots is the longer run's peak minus the full run's.
        std::printf("peak memory: %d variables x %d slots %ld KiB, %d x %d %ld KiB, %d x %d %ld KiB; growth %.1f KiB "
                    "per variable, %ld KiB for 4 x the slots; prepared statements held per connection: at most %zu\n",
                    half,
                    bench.hours,
                    rssHalf,
                    bench.variables,
                    bench.hours,
                    rssFull,
                    bench.variables,
                    4 * bench.hours,
                    rssLong,
                    bench.variables > half ? double(rssFull - rssHalf) / (bench.variables - half) : 0.0,
                    rssLong - rssFull,
                    platform::db::Connection::PreparedStatementLimit);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        if (!foundation::AppLog().currentFile().empty()) {
            // When a log file was opened, its first 40 lines go to stderr to show why the run
            // failed.
            std::system(("head -40 '" + foundation::AppLog().currentFile() + "' >&2").c_str());
        }
        // tearDown also runs on failure, so a failed bench does not leave its facility behind.
        bench.tearDown();
        return 1;
    }
    bench.tearDown();
    return 0;
}
