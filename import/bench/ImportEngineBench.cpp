// Values per second of a whole import run on the private server of scripts/mariadb.sh (eval "$(bash
// scripts/mariadb.sh env)" first): N hourly AVERAGE variables over M hourly slots of one-minute samples,
// read from a MySQL-dialect source and written into a reference target facility through its stored
// procedures. Beside it, a baseline sends the same statements per slot directly through the database
// layer (source probe and average, target probe, seek and write procedures), so the engine's overhead
// is a ratio. Peak memory is printed after a run of M slots and after one of 4 x M slots: it must not
// grow with the number of slots.
//
//   build/bench/import_bench [N=10] [M=168]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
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
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "source/CustomConfiguration.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"
#include "target/PasswordFile.h"

namespace dbtest = platform::db::testing;
using platform::db::DataType;
using platform::db::ParameterDirection;

namespace {

const vb::VbDate Day0 = vb::makeDate(2024, 3, 1);

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Bench
{
    int variables = 10;
    int hours = 168;
    std::string facility = "BENCH" + std::to_string(::getpid() % 100000);
    std::string appFolder;
    std::unique_ptr<dbtest::ScratchDatabase> source;
    dbtest::TestServer server;
    platform::db::Connection admin;

    void setUp()
    {
        server = *dbtest::TestServer::fromEnvironment();
        admin.open(server.oleDbByDsn());
        std::string folder = (std::filesystem::temp_directory_path() / "v58237-bench-XXXXXX").string();
        appFolder = ::mkdtemp(folder.data());
        setenv("V58237_HOME", appFolder.c_str(), 1);
        target::PasswordFile::write(appFolder + "/nvxdba.pwd", "nvxdb");
        const std::string script = std::string(V58237_SOURCE_DIR) + "/scripts/target-db.sh --socket '" +
                                   env("V58237_TEST_DB_SOCKET") + "' " + facility + " >/dev/null";
        if (std::system(("bash " + script).c_str()) != 0) {
            throw std::runtime_error("target-db.sh failed");
        }
        for (int v = 1; v <= variables; ++v) {
            admin.execute("INSERT INTO " + facility +
                              ".Vardesc (Varid, varnum, name, vartype, decplaces, scadatag, statistic, scalefactor, "
                              "INTERFACETYPE) VALUES (?, ?, ?, 'H', 2, ?, 'AVERAGE', 1, 'SAME')",
                          {vb::Variant(int32_t(v)),
                           vb::Variant(int32_t(v)),
                           vb::Variant("V" + std::to_string(v)),
                           vb::Variant("history@@T" + std::to_string(v))});
        }
        source = std::make_unique<dbtest::ScratchDatabase>(server, "nvx_bench_import");
        platform::db::Connection cnn;
        cnn.open(source->oleDbByDriver());
        cnn.execute("create table history (ts datetime not null, tag varchar(64) not null, val double null, "
                    "index history_tag_ts (tag, ts))");
        // Four times the slots, for the memory comparison.
        cnn.execute("insert into history select '2024-03-01 00:00:00' + interval s.seq minute, concat('T', t.seq), "
                    "(s.seq * 7) % 23 from seq_0_to_" +
                    std::to_string(4 * hours * 60 - 1) + " s, seq_1_to_" + std::to_string(variables) + " t");
        configure();
    }

    void tearDown()
    {
        admin.execute("DROP DATABASE IF EXISTS `" + facility + "`");
        admin.execute("DELETE FROM NVXROOT.Facility WHERE filename = ?", {vb::Variant(facility)});
        source.reset();
        std::filesystem::remove_all(appFolder);
    }

    void configure()
    {
        foundation::resetAppServices();
        auto& config = foundation::AppConfig();
        importing::defineRunControlKeys(config, vb::Now());
        source::DefineSourceConfigDefaults(config);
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
        importing::installSourceEngine();
    }

    void clearTarget() { admin.execute("DELETE FROM " + facility + ".DATADDH"); }

    // One engine run over `slots` hours; values written per second.
    double engineRun(int slots)
    {
        clearTarget();
        auto gatherer = std::make_shared<target::CommonVarGatherer>();
        for (int v = 1; v <= variables; ++v) {
            gatherer->ADHOCAddVariable(facility, v);
        }
        if (!gatherer->LookupLastRun->ReadKestDRAVFacilLockDates(facility)) {
            throw std::runtime_error("the lock date cannot be read");
        }
        gatherer->LookupLastRun->DefaultStart(Day0);
        gatherer->LookupLastRun->DefaultEnd(vb::DateAdd("h", slots, Day0));
        importing::TargetCatalogue catalogue(gatherer);
        importing::CommonImport engine;
        const auto start = std::chrono::steady_clock::now();
        if (!engine.StartImport(catalogue, false)) {
            throw std::runtime_error("the import run failed; see " + foundation::AppLog().currentFile());
        }
        const double elapsed = seconds(start);
        if (engine.PhysicalWrites != variables * slots) {
            throw std::runtime_error("unexpected number of writes: " + std::to_string(engine.PhysicalWrites));
        }
        return engine.PhysicalWrites / elapsed;
    }

    // The engine's statements per slot, sent by hand.
    double directRun(int slots)
    {
        clearTarget();
        platform::db::Connection src;
        src.open(source->oleDbByDsn() + "User ID=" + server.user + ";Password=" + server.password + ";");
        platform::db::Connection tgt;
        tgt.open("Provider=" + server.driver + ";Data Source=" + server.host + ":" + server.port +
                 ";Initial Catalog=" + facility + ";User ID=NVXDBA;Password=nvxdb;");
        platform::db::Command seek;
        seek.setActiveConnection(tgt);
        seek.setCommandType(platform::db::CommandType::StoredProc);
        seek.setCommandText("SEEKFDDH");
        const ParameterDirection in = ParameterDirection::Input, out = ParameterDirection::Output;
        seek.createParameter("datestamp_1", DataType::Date, in);
        seek.createParameter("varid_2", DataType::Integer, in);
        seek.createParameter("curvalue_3", DataType::Double, out);
        seek.createParameter("textvalue_4", DataType::VarWChar, out, 255);
        seek.createParameter("varid_5", DataType::Integer, out);
        seek.createParameter("audituser", DataType::VarChar, out, 50);
        seek.createParameter("audittimestamp", DataType::Date, out);
        seek.createParameter("datestamp_out", DataType::Date, out);
        seek.createParameter("slotstarttime", DataType::Date, in);
        seek.createParameter("slotendtime", DataType::Date, in);
        seek.createParameter("status", DataType::Integer, out);
        seek.createParameter("forced", DataType::Integer, out);
        platform::db::Command write;
        write.setActiveConnection(tgt);
        write.setCommandType(platform::db::CommandType::StoredProc);
        write.setCommandText("WRITEDDH");
        write.createParameter("date", DataType::Date, in);
        write.createParameter("varid", DataType::Integer, in);
        write.createParameter("value", DataType::Double, in);
        write.createParameter("textvalue", DataType::VarWChar, in, 255);
        write.createParameter("audituser", DataType::VarChar, in, 50);
        write.createParameter("slotstarttime", DataType::Date, in);
        write.createParameter("slotendtime", DataType::Date, in);
        write.createParameter("status", DataType::Integer, in);
        const std::string average = "select  Avg(val)  from history where tag = ? and ts >=? and  ts < ? ";
        const auto start = std::chrono::steady_clock::now();
        long written = 0;
        for (int v = 1; v <= variables; ++v) {
            const vb::Variant tag("T" + std::to_string(v));
            for (int h = 0; h < slots; ++h) {
                const vb::VbDate from = vb::DateAdd("h", h, Day0);
                const vb::VbDate to = vb::DateAdd("h", h + 1, Day0);
                src.execute("select * from history limit 1");
                platform::db::Recordset rs;
                rs.open(average, src, {tag, vb::Variant(from), vb::Variant(to)});
                const double value = vb::CDbl(rs.value(0));
                rs.close();
                platform::db::Recordset probe;
                probe.open("select count(id) from approvalini", tgt);
                probe.close();
                seek.parameter(0) = vb::Variant(from);
                seek.parameter(1) = vb::Variant(int32_t(v));
                seek.parameter(8) = vb::Variant(from);
                seek.parameter(9) = vb::Variant(to);
                seek.execute();
                write.parameter(0) = vb::Variant(from);
                write.parameter(1) = vb::Variant(int32_t(v));
                write.parameter(2) = vb::Variant(value);
                write.parameter(3) = vb::Variant(vb::GeneralNumberText(value));
                write.parameter(4) = vb::Variant("VIA_V58237");
                write.parameter(5) = vb::Variant(from);
                write.parameter(6) = vb::Variant(to);
                write.parameter(7) = vb::Variant(int32_t(0));
                write.execute();
                ++written;
            }
        }
        return written / seconds(start);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!dbtest::TestServer::fromEnvironment()) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: run eval \"$(bash scripts/mariadb.sh env)\" first\n");
        return 1;
    }
    Bench bench;
    if (argc > 1) {
        bench.variables = std::max(1, std::atoi(argv[1]));
    }
    if (argc > 2) {
        bench.hours = std::max(1, std::atoi(argv[2]));
    }
    try {
        bench.setUp();
        std::printf(
            "%d variables x %d hourly slots (MySQL-dialect source, reference target)\n", bench.variables, bench.hours);
        const double direct = bench.directRun(bench.hours);
        std::printf("direct through the database layer : %8.0f values/s\n", direct);
        const double engine = bench.engineRun(bench.hours);
        const long rssSmall = peakRssKb();
        std::printf(
            "import engine                      : %8.0f values/s   engine / direct = %.3f\n", engine, engine / direct);
        const double engineLong = bench.engineRun(4 * bench.hours);
        const long rssLarge = peakRssKb();
        std::printf("import engine, 4 x the slots       : %8.0f values/s\n", engineLong);
        std::printf("peak memory after %d slots: %ld KiB; after %d slots: %ld KiB (growth %ld KiB)\n",
                    bench.hours,
                    rssSmall,
                    4 * bench.hours,
                    rssLarge,
                    rssLarge - rssSmall);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        if (!foundation::AppLog().currentFile().empty()) {
            std::system(("head -40 '" + foundation::AppLog().currentFile() + "' >&2").c_str());
        }
        bench.tearDown();
        return 1;
    }
    bench.tearDown();
    return 0;
}
