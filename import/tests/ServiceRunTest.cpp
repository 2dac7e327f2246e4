// The built program in service mode against the private MariaDB server: a MySQL-dialect source
// reached through the test DSN, the reference target as SQL Server type, an every-minute schedule.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/NVXConfiguration.h"
#include "foundation/vb/NumberText.h"
#include "import/ConfigKeys.h"
#include "platform/db/Recordset.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"
#include "import/tests/TcpProxy.h"
#include "target/PasswordFile.h"
#include "target/tests/TargetDbFixture.h"

namespace {

// A missing variable gives an empty string, so keys built from it are empty rather than failing.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Sample values are multiples of 1/4 and 1/2, so sums and averages are exact in doubles.
double flow(int64_t minute)
{
    // Gives 10 to 15.5 in steps of 0.25. For example, minute 5 gives 35 % 23 = 12, so 10 + 12 ×
    // 0.25 = 13.
    return 10 + ((minute * 7) % 23) * 0.25;
}

double volume(int64_t minute)
{
    // Gives 0 to 5 in steps of 0.5. For example, minute 5 gives 15 % 11 = 4, so 2.
    return ((minute * 3) % 11) * 0.5;
}

// The operating mode, logged every 20 minutes: the text of an hour is the one logged at minute 40.
std::string mode(int64_t minute)
{
    static const char* const modes[] = {"RUNNING", "CLEANING", "STANDBY"};
    // An hour is three 20-minute steps, so minutes 0, 20 and 40 of any hour fall on indices 0, 1
    // and 2. For example, minute 100 gives 5 % 3 = 2.
    return modes[(minute / 20) % 3];
}

// Each test runs the built program as a child in service mode against a target database prepared
// by TargetDbFixture. The fixture also creates a source database of the test's own, with one
// sample a minute from yesterday 00:00 to ten minutes past now. Three variables map facility rows
// to source tags. Expected values are recomputed from flow, volume and mode using the minute
// offset from yesterday 00:00.
class ServiceRun : public TargetDbFixture
{
  protected:
    std::string m_facility;
    std::string m_sourceDb;
    vb::VbDate m_yesterday;
    // Set back to -1 whenever a wait reaps the child, so TearDown kills only a live one.
    pid_t m_child = -1;
    // Applied only in the forked child before exec, so the test process's own environment stays
    // unchanged.
    std::map<std::string, std::string> m_childEnv; // set in the program's environment only

    void SetUp() override
    {
        TargetDbFixture::SetUp();
        // When the target database is unavailable, the fixture skips the test, and none of the
        // source setup runs.
        if (IsSkipped()) {
            return;
        }
        m_facility = facility("SVC");
        createFacilities({m_facility});
        ownCollector(collectorId());
        // The name carries the process id so that test processes sharing one server do not share a
        // source database.
        m_sourceDb = "nvx_import_src_" + std::to_string(::getpid());
        sql("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE DATABASE " + m_sourceDb);
        // Registered with the fixture, so the database is dropped even when the test fails.
        atTearDown("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE TABLE " + m_sourceDb +
            ".history (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val DOUBLE NULL, KEY (tag, ts))");
        sql("CREATE TABLE " + m_sourceDb +
            ".events (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, txt VARCHAR(64) NULL, KEY (tag, ts))");
        const vb::VbDate now = vb::Now();
        m_yesterday = vb::DateAdd("d", -1, vb::dateOnly(now));
        // Samples run ten minutes past now, so data exists beyond the end of every slot the first
        // tick can close.
        fillSource(vb::DateAdd("n", 10, now));
        // The collector's server row; the id matches G2_Interface_ID on the variables below and
        // the collector key in the configuration.
        sql("INSERT INTO NVXROOT.g2_server (interface_id, name, description, enabled, lu_id, lu_version, audituser, "
            "audittimestamp) VALUES (" +
            std::to_string(collectorId()) + ", 'Service test', 'end to end', -1, 58237, '1.0.0', 'TEST', NOW())");
        const std::string vardesc = "INSERT INTO " + m_facility +
                                    ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, "
                                    "scalefactor, INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES ";
        const std::string id = std::to_string(collectorId());
        // scadatag joins a source table and a tag with @@. FLOW1 is averaged, TOT1 totalled and
        // MODE1 kept as its last text.
        sql(vardesc + "(1, 101, 'Flow', 'H', 'm3/h', 2, 'history@@FLOW1', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
        sql(vardesc + "(2, 102, 'Volume', 'P', 'm3', 2, 'history@@TOT1', 'TOTAL', 1, 'SAME', " + id + ", -1)");
        sql(vardesc + "(3, 103, 'Mode', 'B', '', 0, 'events@@MODE1', 'LAST', 1, 'SAME', " + id + ", -1)");
        sql("INSERT INTO " + m_facility + ".approvalini (id, description) VALUES (0, 'Raw')");
    }

    void TearDown() override
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        TargetDbFixture::TearDown();
    }

    void fillSource(vb::VbDate until)
    {
        // A day plus the minutes since midnight plus ten, at one history row pair per minute.
        const int64_t minutes = vb::DateDiff("n", m_yesterday, until);
        std::string rows;
        std::string events;
        // Sends the gathered history and event rows as one INSERT each and clears them. Empty
        // lists are skipped because an INSERT with no values is invalid SQL.
        auto flush = [&] {
            if (!rows.empty()) {
                sql("INSERT INTO " + m_sourceDb + ".history (ts, tag, val) VALUES " + rows);
                rows.clear();
            }
            if (!events.empty()) {
                sql("INSERT INTO " + m_sourceDb + ".events (ts, tag, txt) VALUES " + events);
                events.clear();
            }
        };
        for (int64_t m = 0; m < minutes; ++m) {
            // The minute index m counts from yesterday 00:00, the same index flow, volume and mode
            // take.
            const std::string ts = "'" + vb::FormatDate(vb::DateAdd("n", m, m_yesterday), "yyyy-mm-dd hh:nn:ss") + "'";
            rows += std::string(rows.empty() ? "" : ",") + "(" + ts + ",'FLOW1'," + vb::GeneralNumberText(flow(m)) +
                    "),(" + ts + ",'TOT1'," + vb::GeneralNumberText(volume(m)) + ")";
            // One event every 20 minutes, so each hour has three mode changes.
            if (m % 20 == 0) {
                events += std::string(events.empty() ? "" : ",") + "(" + ts + ",'MODE1','" + mode(m) + "')";
            }
            // Flushes every 400 minutes (800 history rows) to keep statements bounded. The final
            // flush after the loop sends the remainder.
            if (m % 400 == 399) {
                flush();
            }
        }
        flush();
    }

    void writeConfiguration(const std::map<std::string, std::string>& overrides = {})
    {
        platform::xml::installXmlComponent();
        foundation::NVXConfiguration config;
        config.setPath(appFolder() + "/v58237.xml");
        // Keys are declared through the program's own definitions, so the saved file has the
        // layout the service reads.
        importing::defineRunControlKeys(config, vb::Now());
        source::DefineSourceConfigDefaults(config);
        // The source is reached through the test DSN, with its catalog set by
        // DB_CONN_CUSTOMIZATION, and has two long-format tables. The schedule is minutely. The
        // last run starts at yesterday 00:00, so the first tick has over a day of slots. Recovery
        // waits 0 seconds.
        const std::map<std::string, std::string> keys = {
            {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2"},
            {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", env("V58237_TEST_ODBC_DRIVER")},
            {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:" + env("V58237_TEST_DB_PORT")},
            {"KESTDRAV\\G2_SERVER_INTERFACE_ID", std::to_string(collectorId())},
            {"OPTIONS\\LOG_VERBOSITY", "1"},
            {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY", "YES"},
            {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "1"},
            {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", importing::configDateText(m_yesterday)},
            {"SOURCE\\RECOVERY\\SECONDS", "0"},
            {"V58237\\DB_CONN_DBMS_TYPE", "7"},
            {"V58237\\DB_CONN_OLE_DB_PROVIDER", env("V58237_TEST_DSN")},
            {"V58237\\DB_CONN_USERNAME", env("V58237_TEST_DB_USER")},
            {"V58237\\DB_CONN_PASSWORD", env("V58237_TEST_DB_PASSWORD")},
            {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + m_sourceDb},
            {"V58237\\TABLE_COUNT", "2"},
            {"V58237\\TABLE1\\NAME", "history"},
            {"V58237\\TABLE1\\FORMAT", "1"},
            {"V58237\\TABLE1\\DATE_COL", "ts"},
            {"V58237\\TABLE1\\TAG_COL", "tag"},
            {"V58237\\TABLE1\\VALUE_COL", "val"},
            {"V58237\\TABLE2\\NAME", "events"},
            {"V58237\\TABLE2\\FORMAT", "1"},
            {"V58237\\TABLE2\\DATE_COL", "ts"},
            {"V58237\\TABLE2\\TAG_COL", "tag"},
            {"V58237\\TABLE2\\VALUE_COL", "txt"},
        };
        for (const auto& [k, v] : keys) {
            config.setItem(k, v);
        }
        // Overrides are set after the base keys, so they win.
        for (const auto& [k, v] : overrides) {
            config.setItem(k, v);
        }
        // An assertion here returns only from this helper; callers that must stop use
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(config.SaveConfig());
    }

    std::string logText() const
    {
        std::string all;
        std::error_code ec;
        // The error-code form returns an empty string before the program has created log/, instead
        // of throwing while waitForLog polls.
        for (const auto& entry : std::filesystem::directory_iterator(appFolder() + "/log", ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

    void startService()
    {
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            // The environment is set only in the child, before exec.
            for (const auto& [name, value] : m_childEnv) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::execl(V58237_PROGRAM, V58237_PROGRAM, "NTSERVICE", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Waits until the log holds the text `count` times, bounded; false when the program ended first.
    bool waitForLog(const std::string& text, size_t count = 1)
    {
        // 1200 polls of 100 ms bound the wait to about two minutes. A reaped child returns false
        // at once, so a crash is not waited out.
        for (int i = 0; i < 1200; ++i) {
            if (occurrences(logText(), text) >= count) {
                return true;
            }
            int status = 0;
            if (::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool waitForSleepLine(size_t count = 1)
    {
        return waitForLog("Going to Sleep mode. Will next wake up at : ", count);
    }

    static size_t occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // Counts matches without overlap, since the search resumes past each match. For example,
        // "aa" in "aaaa" counts 2.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
            ++n;
        }
        return n;
    }

    // Sends SIGTERM and waits (bounded) for the exit; -1 when the program did not end.
    int stopService()
    {
        ::kill(m_child, SIGTERM);
        // Waits up to 60 seconds. Death by a signal reports 128 plus its number, so only a clean
        // exit gives 0.
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    bool lastRunStored()
    {
        platform::db::Recordset run;
        // A stored last run is keyed by collector id and, in FileName, the facility name.
        run.open("SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE interface_id = ? AND FileName = ?",
                 admin(),
                 {vb::Variant(collectorId()), vb::Variant(m_facility)});
        // COUNT always yields one row, so no eof check is needed.
        return vb::CLng(run.value(0)) > 0;
    }

    // The last run stored for the facility; call once lastRunStored() holds.
    vb::VbDate storedLastRun()
    {
        platform::db::Recordset run;
        run.open("SELECT LASTRUN FROM NVXROOT.g2_server_run WHERE interface_id = ? AND FileName = ?",
                 admin(),
                 {vb::Variant(collectorId()), vb::Variant(m_facility)});
        return vb::CDate(run.value(0));
    }

    // The hourly averages the source samples give, every full hour from yesterday 00:00 to `until`.
    std::map<std::string, double> expectedHourly(vb::VbDate until) const
    {
        std::map<std::string, double> out;
        // Only complete hours count. For example, 1500 minutes from yesterday 00:00 give 25 hours,
        // and the 26th hour is partial.
        const int64_t fullHours = vb::DateDiff("n", m_yesterday, until) / 60;
        for (int64_t h = 0; h < fullHours; ++h) {
            double sum = 0;
            for (int64_t m = h * 60; m < h * 60 + 60; ++m) {
                sum += flow(m);
            }
            out[vb::FormatDate(vb::DateAdd("h", h, m_yesterday), "yyyy-mm-dd hh:nn")] =
                vb::RoundToDecimals(sum / 60, 2);
        }
        return out;
    }

    // The program reaches the source through a DSN of its own, "nvxsrcrelay", that goes through the relay.
    void reachSourceThrough(const TcpProxy& relay)
    {
        // Copies the test's DSN file and appends a section at the relay's port. Only the child
        // sees it, so cutting or freezing the relay affects the source connection alone.
        const std::string ini = appFolder() + "/odbc.ini";
        std::ifstream in(env("ODBCINI"));
        std::stringstream text;
        text << in.rdbuf() << "\n[nvxsrcrelay]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=" << relay.port() << "\n";
        std::ofstream(ini) << text.str();
        m_childEnv["ODBCINI"] = ini;
    }

    // After a run that ended well: every full hour up to the stored last run is in the target, more
    // than the partial count an earlier interrupted run left.
    void expectEveryHourUpToTheLastRun(size_t partial)
    {
        ASSERT_TRUE(lastRunStored());
        const std::map<std::string, double> expected = expectedHourly(storedLastRun());
        const std::map<std::string, double> hourly = values("DATADDH", 1);
        // More hours than the interrupted run left shows the later run filled the gap. Equal sizes
        // with every stamp present show nothing extra.
        EXPECT_GT(hourly.size(), partial);
        ASSERT_EQ(hourly.size(), expected.size());
        for (const auto& [stamp, value] : expected) {
            SCOPED_TRACE(stamp);
            ASSERT_EQ(hourly.count(stamp), 1u);
            EXPECT_DOUBLE_EQ(hourly.at(stamp), value);
        }
    }

    // Starts the service on a tick the throttle stretches to minutes (four seconds a slot, a day of slots
    // and more) and stops it by SIGTERM once it has written a value: the tick ends there, long before
    // its end, with its stop line, no sleep line, and the signal's line last.
    void stopInTheMiddleOfALongTick(std::map<std::string, std::string> keys)
    {
        keys["OPTIONS\\PERFORMANCE\\THROTTLE"] = "TRUE";
        // Throttling with a 4000 ms poll wait makes each slot take seconds, so the first tick is
        // still running when the stop arrives.
        keys["OPTIONS\\PERFORMANCE\\POLL_WAIT"] = "4000";
        writeConfiguration(keys);
        startService();
        // The first written value shows the tick has begun importing before the stop is sent.
        ASSERT_TRUE(waitForLog("Wrote ")) << logText();
        ASSERT_EQ(stopService(), 0) << logText();
        expectStoppedInTheRun(logText());
    }

    // A run the stop ended says so, ends with errors and sleeps no more; the signal's line is the last.
    static void expectStoppedInTheRun(const std::string& log)
    {
        // The stop line appears once, the run counts as failed, and no sleep line follows.
        EXPECT_EQ(occurrences(log, "Import stopped because the service is stopping."), 1u) << log;
        EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
        EXPECT_EQ(occurrences(log, "Going to Sleep mode."), 0u);
        EXPECT_EQ(log.substr(log.rfind(" : ") + 3), "Service stopped by SIGTERM.\n");
    }

    // The next start with the same keys, unthrottled, to the end of its first tick.
    void runOneTick(std::map<std::string, std::string> keys)
    {
        // Throttling is off, so the next tick finishes quickly. All other keys are the same, so it
        // writes to the same outputs.
        keys["OPTIONS\\PERFORMANCE\\THROTTLE"] = "FALSE";
        writeConfiguration(keys);
        startService();
        ASSERT_TRUE(waitForSleepLine()) << logText();
        EXPECT_EQ(stopService(), 0);
        EXPECT_EQ(occurrences(logText(), "Import was successful."), 1u) << logText();
    }

    // The values of a tag in a CSV output file by slot start ("yyyy-mm-dd hh:nn"); a slot written twice
    // fails the test.
    std::map<std::string, double> csvValues(const std::string& file, const std::string& tag)
    {
        std::map<std::string, double> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            // 64 characters plus the terminator, matching the %64 width limits in the format.
            char name[65] = {};
            char value[65] = {};
            // Reads a quoted "y/m/d h:m" stamp, skips the second field, then takes the tag and the
            // value. Lines with fewer than 7 conversions, such as a header, or with another tag
            // are skipped.
            if (std::sscanf(line.c_str(),
                            "\"%d/%d/%d %d:%d\",\"%*[^\"]\",\"%64[^\"]\",\"%64[^\"]\"",
                            &y,
                            &mo,
                            &d,
                            &h,
                            &mi,
                            name,
                            value) != 7 ||
                tag != name) {
                continue;
            }
            // Normalised to the stamp form expectedHourly produces, so the maps compare directly.
            const std::string stamp = vb::FormatDate(vb::makeDate(y, mo, d, h, mi), "yyyy-mm-dd hh:nn");
            EXPECT_EQ(out.count(stamp), 0u) << "written twice: " << line;
            out[stamp] = std::stod(value);
        }
        return out;
    }

    std::map<std::string, double> values(const std::string& table, int varid)
    {
        std::map<std::string, double> out;
        platform::db::Recordset rs;
        // Keyed by stamp to the minute. Rows in the same minute would collapse into one entry,
        // with the later row kept.
        rs.open("SELECT DATESTAMP, CURVALUE FROM " + m_facility + "." + table + " WHERE VARID = ? ORDER BY DATESTAMP",
                admin(),
                {vb::Variant(int32_t(varid))});
        for (; !rs.eof(); rs.moveNext()) {
            out[vb::FormatDate(vb::CDate(rs.value(0)), "yyyy-mm-dd hh:nn")] = vb::CDbl(rs.value(1));
        }
        return out;
    }
};

} // namespace

TEST_F(ServiceRun, FirstTickImportsEveryFullSlotAndStoresTheLastRun)
{
    writeConfiguration();
    // Taken before the fork, so the stored last run must lie between this time and now.
    const vb::VbDate started = vb::Now();
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0) << "SIGTERM ends the service cleanly";
    const std::string log = logText();
    EXPECT_NE(log.find("Import was successful."), std::string::npos) << log;
    EXPECT_NE(log.find("Session Statistics :"), std::string::npos);

    platform::db::Recordset run;
    run.open("SELECT LASTRUN FROM NVXROOT.g2_server_run WHERE interface_id = ? AND FileName = ?",
             admin(),
             {vb::Variant(collectorId()), vb::Variant(m_facility)});
    ASSERT_FALSE(run.eof()) << "no last run stored";
    const vb::VbDate lastRun = vb::CDate(run.value(0));
    // One second of slack below the start time.
    EXPECT_GE(vb::compareDates(lastRun, vb::DateAdd("s", -1, started)), 0);
    EXPECT_LE(vb::compareDates(lastRun, vb::Now()), 0);

    platform::db::Recordset queue;
    queue.open("SELECT COUNT(*) FROM NVXROOT.CALCQUEUE WHERE facility = ?", admin(), {vb::Variant(m_facility)});
    // Exactly one queued recalculation for the facility after one tick.
    EXPECT_EQ(vb::CLng(queue.value(0)), 1);

    // Every full hour from yesterday 00:00 up to the run's end, each the average of its 60 samples.
    const std::map<std::string, double> hourly = values("DATADDH", 1);
    // Only the full hours up to the stored last run are expected in the target.
    const int64_t fullHours = vb::DateDiff("n", m_yesterday, lastRun) / 60;
    EXPECT_EQ(static_cast<int64_t>(hourly.size()), fullHours);
    for (int64_t h = 0; h < fullHours; ++h) {
        double sum = 0;
        for (int64_t m = h * 60; m < h * 60 + 60; ++m) {
            sum += flow(m);
        }
        const std::string stamp = vb::FormatDate(vb::DateAdd("h", h, m_yesterday), "yyyy-mm-dd hh:nn");
        SCOPED_TRACE(stamp);
        ASSERT_EQ(hourly.count(stamp), 1u);
        EXPECT_DOUBLE_EQ(hourly.at(stamp), vb::RoundToDecimals(sum / 60, 2));
    }

    // The daily total of every complete day: yesterday's (and today's too when the run crossed midnight).
    const std::map<std::string, double> daily = values("DATATBL", 2);
    // Days of 1440 minutes; a run that ends before midnight gives exactly one day.
    const int64_t fullDays = vb::DateDiff("n", m_yesterday, lastRun) / 1440;
    ASSERT_EQ(static_cast<int64_t>(daily.size()), fullDays);
    for (int64_t d = 0; d < fullDays; ++d) {
        double total = 0;
        for (int64_t m = d * 1440; m < d * 1440 + 1440; ++m) {
            total += volume(m);
        }
        const std::string stamp = vb::FormatDate(vb::DateAdd("d", d, m_yesterday), "yyyy-mm-dd hh:nn");
        SCOPED_TRACE(stamp);
        ASSERT_EQ(daily.count(stamp), 1u);
        EXPECT_DOUBLE_EQ(daily.at(stamp), total);
    }

    // The text variable: each hour's last mode, stored as its text with the number 1 beside it.
    platform::db::Recordset texts;
    texts.open("SELECT DATESTAMP, CURVALUE, TEXTVALUE FROM " + m_facility +
                   ".DATADDH WHERE VARID = 3 ORDER BY DATESTAMP",
               admin());
    int64_t h = 0;
    // Rows are expected in hour order from yesterday 00:00, one for each hour with no gap.
    for (; !texts.eof(); texts.moveNext(), ++h) {
        const std::string stamp = vb::FormatDate(vb::DateAdd("h", h, m_yesterday), "yyyy-mm-dd hh:nn");
        SCOPED_TRACE(stamp);
        EXPECT_EQ(vb::FormatDate(vb::CDate(texts.value(0)), "yyyy-mm-dd hh:nn"), stamp);
        EXPECT_EQ(vb::CDbl(texts.value(1)), 1);
        // The last event of hour h is at minute h × 60 + 40.
        EXPECT_EQ(vb::Concat(texts.value(2)), mode(h * 60 + 40));
    }
    EXPECT_EQ(h, fullHours);

    platform::db::Recordset audit;
    audit.open("SELECT DISTINCT AUDITUSER FROM " + m_facility + ".DATADDH", admin());
    ASSERT_FALSE(audit.eof());
    EXPECT_EQ(vb::Concat(audit.value(0)), "VIA_V58237");
}

TEST_F(ServiceRun, SourceLostDuringARunEndsItWithErrorsAndTheNextRunCatchesUp)
{
    // A local relay in front of the database port lets the test cut or freeze the source
    // connection.
    TcpProxy relay(static_cast<uint16_t>(std::stoi(env("V58237_TEST_DB_PORT"))));
    reachSourceThrough(relay);
    // Three attempts with no wait between them. Throttling at 40 ms per slot keeps the run going
    // when the relay is cut.
    writeConfiguration({{"V58237\\DB_CONN_OLE_DB_PROVIDER", "nvxsrcrelay"},
                        {"SOURCE\\RECOVERY\\ATTEMPTS", "3"},
                        {"SOURCE\\RECOVERY\\SECONDS", "0"},
                        {"OPTIONS\\PERFORMANCE\\THROTTLE", "TRUE"},
                        {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "40"}});

    startService();
    ASSERT_TRUE(waitForLog("Wrote ")) << logText();
    relay.cut();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    std::string log = logText();
    // Three attempts: the first on the connection the relay dropped, two reconnects, each failure named and
    // followed by a wait.
    EXPECT_EQ(occurrences(log, "Connection error occured while communicating with source."), 3u) << log;
    // Attempt 1 runs on the dropped connection and attempts 2 and 3 reconnect, so three errors but
    // only two failed opens.
    EXPECT_EQ(occurrences(log, "Unable to Open Connection to database. Error : "), 2u) << "two reconnects, no more";
    EXPECT_EQ(occurrences(log, "Attempt 1 of 3 failed: "), 1u);
    EXPECT_EQ(occurrences(log, "Attempt 3 of 3: reconnecting to source ..."), 1u);
    EXPECT_EQ(occurrences(log, "Attempt 3 of 3 failed: "), 1u);
    EXPECT_EQ(occurrences(log, "# of Source Connection Failures   : \t3"), 1u);
    EXPECT_EQ(occurrences(log, "Unable to connect to source."), 1u);
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_EQ(occurrences(log, "Import was successful."), 0u);
    // A run that ended with errors stores no last run, so the next run starts from the same slot.
    EXPECT_FALSE(lastRunStored()) << "the last run must not move past slots that were not imported";
    const size_t partial = values("DATADDH", 1).size();
    EXPECT_GT(partial, 0u);

    relay.restore();
    startService();
    // The second start logs its own sleep line into the same log folder, so two are awaited.
    ASSERT_TRUE(waitForSleepLine(2)) << logText();
    EXPECT_EQ(stopService(), 0);
    log = logText();
    EXPECT_EQ(occurrences(log, "Import was successful."), 1u) << log;
    expectEveryHourUpToTheLastRun(partial);
}

TEST_F(ServiceRun, StopDuringAReconnectWaitEndsTheRunAtOnce)
{
    // Ten minutes between two attempts: only a stop served during the wait ends the program in time.
    writeConfiguration({{"V58237\\DB_CONN_OLE_DB_PROVIDER", "nvxnosuchdsn"},
                        {"SOURCE\\RECOVERY\\ATTEMPTS", "3"},
                        {"SOURCE\\RECOVERY\\SECONDS", "600"}});
    startService();
    ASSERT_TRUE(waitForLog("Connection error occured while communicating with source.")) << logText();
    EXPECT_EQ(stopService(), 0) << logText();
    const std::string log = logText();
    // No second attempt is logged, so the stop ended the run during the first wait.
    EXPECT_EQ(occurrences(log, "Attempt 2 of 3"), 0u) << log;
    expectStoppedInTheRun(log);
    EXPECT_FALSE(lastRunStored());
}

TEST_F(ServiceRun, SourceWithoutATableEndsTheRunWithErrorsNamingTheSetting)
{
    // With no table configured, the run ends before any variable is validated.
    writeConfiguration({{"V58237\\TABLE_COUNT", "0"}});
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    EXPECT_NE(log.find(" : The source has no table to read: V58237\\TABLE_COUNT is below 1."), std::string::npos)
        << log;
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_EQ(occurrences(log, "Import was successful."), 0u);
    EXPECT_EQ(occurrences(log, "Validation failed for "), 0u) << "the run stops before the variables";
    EXPECT_FALSE(lastRunStored());
}

TEST_F(ServiceRun, AWrongTargetPasswordIsLoggedWithItsReasonAndAStopBySignalIsTheLastLine)
{
    const std::string wrong = "Wrong-Target-Secret-7";
    // A properly scrambled password that the server refuses, so the driver's reason can be logged.
    target::PasswordFile::write(appFolder() + "/" + target::PasswordFile::FileName, wrong);
    writeConfiguration();
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    const size_t failure = log.find(" : Failed to connect to Kest DRAV: Error : ");
    ASSERT_NE(failure, std::string::npos) << log;
    EXPECT_NE(log.find("Access denied", failure), std::string::npos) << "the driver's reason";
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_EQ(log.find("SILENT NVXMSGBOX"), std::string::npos);
    // Neither a message box line nor the password itself reaches the log.
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(log.substr(log.rfind(" : ") + 3), "Service stopped by SIGTERM.\n");
}

// A password typed into the file by hand: no login with an empty password reaches the server.
TEST_F(ServiceRun, AnUnreadablePasswordFileEndsTheConnectionWithItsReasonAndNoLoginIsTried)
{
    const std::string path = appFolder() + "/" + target::PasswordFile::FileName;
    // Plain text ending in CRLF is not a scrambled password, so the file is refused before any
    // connection.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "s3cret\r\n";
    // The target is reached through a relay of this test's own: the server's count of refused logins is
    // shared with every test that runs beside this one.
    TcpProxy relay(static_cast<uint16_t>(std::stoi(env("V58237_TEST_DB_PORT"))));
    writeConfiguration({{"OPTIONS\\LOG_VERBOSITY", "0"},
                        {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:" + std::to_string(relay.port())}});
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    EXPECT_NE(log.find(" : Failed to connect to Kest DRAV: Error : 5 - The password file '" + path +
                       "' could not be read (its first line is not a scrambled password); no login was tried. "
                       "Write it again with \"v58237-pwd write " +
                       path + "\" (it asks for the password).\n"),
              std::string::npos)
        << log;
    // Once at start and once in the failed connection, hence 2.
    EXPECT_EQ(occurrences(log, "its first line is not a scrambled password"), 2u)
        << "said once at start, for the first run too, and once with the failed connection: " << log;
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(relay.accepted(), 0) << "a login was tried";
    EXPECT_FALSE(lastRunStored());
}

// The schedule form saves while the service sleeps: the run that follows computes its wake-up from it.
TEST_F(ServiceRun, AnIntervalSavedBetweenRunsCountsForTheVeryNextWakeUp)
{
    writeConfiguration();
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    {
        // A second configuration object reads the saved file and rewrites only the interval, to 7
        // minutes, while the service sleeps.
        foundation::NVXConfiguration other;
        other.setPath(appFolder() + "/v58237.xml");
        importing::defineRunControlKeys(other, vb::Now());
        source::DefineSourceConfigDefaults(other);
        ASSERT_TRUE(other.ReadConfig());
        other.setItem("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "7");
        ASSERT_TRUE(other.SaveConfig());
    }
    ASSERT_TRUE(waitForSleepLine(2)) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    std::vector<vb::VbDate> wakeUps;
    const std::string marker = "Going to Sleep mode. Will next wake up at : ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
        ASSERT_EQ(
            std::sscanf(
                log.c_str() + at + marker.size(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute, &second),
            6);
        wakeUps.push_back(vb::makeDate(year, month, day, hour, minute, second));
    }
    ASSERT_EQ(wakeUps.size(), 2u) << log;
    // The second run began at the first wake-up or within the minute after it; with the interval read
    // before the re-read it would wake up one or two minutes after the first.
    const int64_t apart = vb::DateDiff("s", wakeUps[0], wakeUps[1]);
    EXPECT_GE(apart, 7 * 60) << log;
    EXPECT_LT(apart, 9 * 60) << log;
}

TEST_F(ServiceRun, PipesUnderTheNamesOfCsvFilesHoldNoTickAndAStopEndsTheService)
{
    const std::string out = appFolder() + "/out";
    std::filesystem::create_directories(out);
    writeConfiguration({{"CSV\\CSV_OUTPUT", "YES"}, {"CSV\\CSV_OUT_PATH", out}, {"CSV\\CSV_OUT_FILENAME", "flow.csv"}});
    // Pipes sit at a left-over commit journal's name, at temporary names for atomic writes of the
    // configuration and the output, and at the output itself. A service that opened any of them
    // blocking would never log its sleep line.
    for (const std::string& path : {appFolder() + "/v58237-999999-0-0.csvjournal",
                                    appFolder() + "/v58237.xml.~v58237-tmp-AbC123",
                                    out + "/flow.csv.~v58237-tmp-AbC123",
                                    out + "/flow.csv"}) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    EXPECT_NE(log.find("A CSV commit journal is left alone: "), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to open CSV output file '" + out + "/flow.csv': no program reads from it"),
              std::string::npos)
        << log;
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u) << log;
    EXPECT_FALSE(lastRunStored());
}

TEST_F(ServiceRun, ALastRunThatCannotBeStoredEndsTheRunWithErrors)
{
    const std::string trigger = "NVXROOT.refuse_" + m_facility;
    // The trigger refuses the facility's calculation-queue insert. The test expects this to
    // surface as a failure to persist the last run.
    sql("create trigger " + trigger + " before insert on NVXROOT.CALCQUEUE for each row begin if new.facility = '" +
        m_facility + "' then signal sqlstate '45000' set message_text = 'queue refused'; end if; end");
    atTearDown("drop trigger if exists " + trigger);
    writeConfiguration();
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "WARNING : Unable to persist Last Run Date "), 1u) << log;
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_EQ(occurrences(log, "Import was successful."), 0u);
}

TEST_F(ServiceRun, AVariableWhoseStatementFailsIsSkippedAndTheOthersAreImported)
{
    // Tables the source configuration names but whose statements fail on a live connection.
    const std::string id = std::to_string(collectorId());
    const std::string vardesc = "INSERT INTO " + m_facility +
                                ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, "
                                "scalefactor, INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES ";
    struct Case
    {
        int varid;
        const char* name;
        const char* tag;
        const char* error; // part of the driver's error the skip line carries
    };
    // One tag names a missing table and one a missing column. Each error fragment must appear in
    // the skip line.
    const Case failing[] = {
        {4, "No table", "missing@@FLOW1", "doesn't exist"},
        {5, "No column", "nocolumn@@FLOW1", "Unknown column"},
    };
    for (const Case& c : failing) {
        sql(vardesc + "(" + std::to_string(c.varid) + ", " + std::to_string(100 + c.varid) + ", '" + c.name +
            "', 'H', 'm3/h', 2, '" + c.tag + "', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
    }
    // The table exists, but without the column TABLE4 names as its value column.
    sql("CREATE TABLE " + m_sourceDb + ".nocolumn (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val DOUBLE NULL)");
    // A good variable after the failing ones.
    sql(vardesc + "(6, 106, 'Flow again', 'H', 'm3/h', 2, 'history@@FLOW1', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
    writeConfiguration({{"V58237\\TABLE_COUNT", "4"},
                        {"V58237\\TABLE3\\NAME", "missing"},
                        {"V58237\\TABLE3\\FORMAT", "1"},
                        {"V58237\\TABLE3\\DATE_COL", "ts"},
                        {"V58237\\TABLE3\\TAG_COL", "tag"},
                        {"V58237\\TABLE3\\VALUE_COL", "val"},
                        {"V58237\\TABLE4\\NAME", "nocolumn"},
                        {"V58237\\TABLE4\\FORMAT", "1"},
                        {"V58237\\TABLE4\\DATE_COL", "ts"},
                        {"V58237\\TABLE4\\TAG_COL", "tag"},
                        {"V58237\\TABLE4\\VALUE_COL", "nosuchcolumn"},
                        {"SOURCE\\RECOVERY\\ATTEMPTS", "2"}});
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    const std::string log = logText();
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        // varnum is 100 + varid, so the name and number identify each skipped variable.
        const std::string skip = std::string("Skipping ") + c.name + " (#" + std::to_string(100 + c.varid) +
                                 ") for the rest of the run: the source refused its read: ";
        const size_t at = log.find(skip);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.error), std::string::npos) << log.substr(at, 300);
        EXPECT_TRUE(values("DATADDH", c.varid).empty());
        // Its slots are read again once it is fixed.
        EXPECT_EQ(
            occurrences(log, std::string(c.name) + " (#" + std::to_string(100 + c.varid) + ") owes the slots from "),
            1u)
            << log;
    }
    EXPECT_EQ(occurrences(log, "Unable to connect to source."), 0u) << log;
    // A statement refused by the source is not treated as a lost connection, so no reconnect
    // follows.
    EXPECT_EQ(occurrences(log, "Connection error occured"), 0u) << "a statement the source refuses is not retried";
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    // The run counts as failed, yet the last run is stored, because the working variables moved
    // on.
    EXPECT_TRUE(lastRunStored()) << "the others move on without them";
    EXPECT_FALSE(values("DATADDH", 1).empty());
    EXPECT_EQ(values("DATADDH", 6), values("DATADDH", 1));
    EXPECT_FALSE(values("DATATBL", 2).empty());
}

TEST_F(ServiceRun, FrozenSourceEndsTheRunWithErrorsAndAStopIsHonouredDuringTheWait)
{
    TcpProxy relay(static_cast<uint16_t>(std::stoi(env("V58237_TEST_DB_PORT"))));
    reachSourceThrough(relay);
    // Short time-outs keep the test quick; the waits below are bounded far above what they allow.
    writeConfiguration({{"V58237\\DB_CONN_OLE_DB_PROVIDER", "nvxsrcrelay"},
                        {"V58237\\DB_CONN_COMMAND_TIMEOUT", "1"},
                        {"V58237\\DB_CONN_TIMEOUT", "2"},
                        {"SOURCE\\RECOVERY\\ATTEMPTS", "2"},
                        {"SOURCE\\RECOVERY\\SECONDS", "0"},
                        {"OPTIONS\\PERFORMANCE\\THROTTLE", "TRUE"},
                        {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "40"}});

    // Frozen in the middle of a run: the run ends with errors instead of waiting for the peer.
    startService();
    ASSERT_TRUE(waitForLog("Wrote ")) << logText();
    // Freezing keeps the connection open but silent, so only the command time-out ends the read.
    relay.freeze();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    std::string log = logText();
    EXPECT_EQ(occurrences(log, "Unable to connect to source."), 1u) << log;
    EXPECT_EQ(occurrences(log, "Import terminated with error(s)."), 1u);
    EXPECT_FALSE(lastRunStored()) << "the last run must not move past slots that were not imported";
    const size_t partial = values("DATADDH", 1).size();

    // Still frozen: a stop ends the run once the statement in flight has run out of its time.
    startService();
    // One date-range line came from the first start; the second shows this run has begun before
    // the stop is sent.
    ASSERT_TRUE(waitForLog("Date Range for import into", 2)) << logText();
    EXPECT_EQ(stopService(), 0) << logText();
    // The count stays at 1, so the stopped run logs its stop line rather than a connection
    // failure.
    EXPECT_EQ(occurrences(logText(), "Unable to connect to source."), 1u);
    EXPECT_EQ(occurrences(logText(), "Import stopped because the service is stopping."), 1u);

    // Working again: the next run imports the missing slots.
    relay.thaw();
    startService();
    // Only the first and third starts log a sleep line, hence 2.
    ASSERT_TRUE(waitForSleepLine(2)) << logText() << "a stopped run logs no sleep line";
    EXPECT_EQ(stopService(), 0);
    log = logText();
    EXPECT_EQ(occurrences(log, "Import was successful."), 1u) << log;
    expectEveryHourUpToTheLastRun(partial);
}

TEST_F(ServiceRun, AFolderMovedAwayAndCopiedBackEndsItsServiceAndTheServiceOnTheCopyAloneWrites)
{
    const std::string moved = appFolder() + "-moved";
    // Slow reads keep the first run going while its folder is moved away and copied back.
    writeConfiguration({{"CSV\\CSV_OUTPUT", "YES"},
                        {"CSV\\CSV_OUT_PATH", appFolder() + "/out"},
                        {"CSV\\CSV_OUT_FILENAME", "flow.csv"},
                        {"OPTIONS\\PERFORMANCE\\THROTTLE", "TRUE"},
                        {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "60"}});
    std::filesystem::create_directories(appFolder() + "/out");
    startService();
    ASSERT_TRUE(waitForLog("Wrote ")) << logText();
    // Renaming the folder and copying it back puts a different folder at the same path while the
    // first run is going.
    std::filesystem::rename(appFolder(), moved);
    std::filesystem::copy(moved, appFolder(), std::filesystem::copy_options::recursive);

    const pid_t first = m_child;
    int status = 0;
    // Polls up to 60 seconds for the first service to notice and exit.
    for (int i = 0; i < 600 && ::waitpid(first, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the first service ended";
    m_child = -1;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string firstLog;
    // The first service's log moved with the folder, so it is read from there.
    for (const auto& entry : std::filesystem::directory_iterator(moved + "/log")) {
        std::ifstream in(entry.path());
        firstLog += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(occurrences(firstLog,
                          " : The application folder " + appFolder() +
                              " is no longer the folder this service locked (moved or replaced while it ran); this "
                              "one ends."),
              1u)
        << firstLog;
    EXPECT_EQ(occurrences(firstLog, "Going to Sleep mode."), 0u);
    EXPECT_FALSE(lastRunStored()) << "the first service committed nothing";

    // A fresh service on the copy takes the lock and imports from the start.
    startService();
    ASSERT_TRUE(waitForSleepLine()) << logText();
    EXPECT_EQ(stopService(), 0);
    ASSERT_TRUE(lastRunStored());
    std::ifstream in(appFolder() + "/out/flow.csv");
    std::map<std::string, int> lines;
    // Counts each distinct line; every line must appear exactly once.
    for (std::string line; std::getline(in, line);) {
        ++lines[line];
    }
    EXPECT_GT(lines.size(), 24u) << "a day of hours and more";
    for (const auto& [line, count] : lines) {
        EXPECT_EQ(count, 1) << line;
    }
    // The moved folder's output may exist, but only if empty.
    EXPECT_FALSE(std::filesystem::exists(moved + "/out/flow.csv") &&
                 std::filesystem::file_size(moved + "/out/flow.csv") > 0)
        << "nothing reached the moved folder's output";
}

TEST_F(ServiceRun, AStopInTheMiddleOfALongTickEndsItAndTheNextStartWritesWhatTheTickOwed)
{
    ASSERT_NO_FATAL_FAILURE(stopInTheMiddleOfALongTick({}));
    EXPECT_FALSE(lastRunStored()) << "the facility was not finished";
    const size_t partial = values("DATADDH", 1).size();
    // The stop came after the first write, so fewer than five hours were written.
    EXPECT_LT(partial, 5u);

    ASSERT_NO_FATAL_FAILURE(runOneTick({}));
    expectEveryHourUpToTheLastRun(partial);
}

TEST_F(ServiceRun, AStopInTheMiddleOfALongTickIntoCsvFilesLeavesNoLineAndTheNextStartWritesEachOnce)
{
    const std::string out = appFolder() + "/out";
    std::filesystem::create_directories(out);
    const std::map<std::string, std::string> keys = {
        {"CSV\\CSV_OUTPUT", "YES"}, {"CSV\\CSV_OUT_PATH", out}, {"CSV\\CSV_OUT_FILENAME", "flow.csv"}};
    ASSERT_NO_FATAL_FAILURE(stopInTheMiddleOfALongTick(keys));
    EXPECT_FALSE(lastRunStored());
    // Nothing reaches the CSV until its facility completes, so a stopped tick leaves the file
    // without any flow line.
    EXPECT_TRUE(csvValues(out + "/flow.csv", "FLOW1").empty()) << "lines reach the file with their facility";

    ASSERT_NO_FATAL_FAILURE(runOneTick(keys));
    ASSERT_TRUE(lastRunStored());
    const std::map<std::string, double> expected = expectedHourly(storedLastRun());
    EXPECT_GE(expected.size(), 24u);
    EXPECT_EQ(csvValues(out + "/flow.csv", "FLOW1"), expected);
}

TEST_F(ServiceRun, AStopInTheMiddleOfALongTickOfTheCsvListKeepsItsLastRunAndTheNextStartWritesEachLineOnce)
{
    const std::string out = appFolder() + "/out";
    std::filesystem::create_directories(out);
    // A CSV list of two tags with their interfaces, statistics and types replaces the facility's
    // variables as input.
    std::ofstream(appFolder() + "/in.csv") << "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                                              "history@@FLOW1,00:00,23:59,SAME,AVERAGE,1,2,H\r\n"
                                              "history@@TOT1,00:00,23:59,SAME,TOTAL,1,2,H\r\n";
    const std::map<std::string, std::string> keys = {{"CSV\\CSV_INPUT", "YES"},
                                                     {"CSV\\CSV_IN_PATH", appFolder() + "/"},
                                                     {"CSV\\CSV_IN_FILENAME", "in.csv"},
                                                     {"CSV\\CSV_OUT_PATH", out},
                                                     {"CSV\\CSV_OUT_FILENAME", "flow.csv"}};
    // With the CSV list as input, the last run is read back from DEFAULT_LAST_RUN in the
    // configuration file.
    auto lastRun = [this] {
        foundation::NVXConfiguration config;
        config.setPath(appFolder() + "/v58237.xml");
        importing::defineRunControlKeys(config, vb::Now());
        EXPECT_TRUE(config.ReadConfig());
        return config.item("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN");
    };
    ASSERT_NO_FATAL_FAILURE(stopInTheMiddleOfALongTick(keys));
    // The stopped tick leaves the key at yesterday 00:00.
    EXPECT_EQ(lastRun(), importing::configDateText(m_yesterday));
    EXPECT_TRUE(csvValues(out + "/flow.csv", "FLOW1").empty()) << "lines reach the file with their last run";

    ASSERT_NO_FATAL_FAILURE(runOneTick(keys));
    const std::string stored = lastRun();
    ASSERT_NE(stored, importing::configDateText(m_yesterday));
    // The stored text is converted back to a date to compute the expected hours.
    const std::map<std::string, double> expected = expectedHourly(vb::CDate(vb::Variant(stored)));
    EXPECT_GE(expected.size(), 24u);
    EXPECT_EQ(csvValues(out + "/flow.csv", "FLOW1"), expected);
}
