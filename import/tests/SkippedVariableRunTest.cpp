// Service runs into the reference target in which one facility's variable is skipped: the run must not
// say it succeeded, the rest of the facility moves on without it (unless the facility failed as a whole),
// and once the cause is gone the next run writes exactly the slots that were skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/ActivityLog.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "import/ProgramEntryPoint.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/ConfigKeys.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "import/tests/CsvTestSupport.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/Recordset.h"

namespace {

// Fixture that is also the activity sink: while a run is in progress it records every activity
// line in m_activity and fires the one-shot hooks when their lines appear.
class SkippedVariableRun : public CsvTargetRoadFixture, public foundation::ActivitySink
{
  protected:
    SkippedVariableRun()
        : CsvTargetRoadFixture("SKIP")
    {
    }
    // With CSV output set to NO, runs on this fixture write into the target's DATADDF tables,
    // which is what values() counts.
    std::map<std::string, std::string> extraKeys() const override { return {{"CSV\\CSV_OUTPUT", "NO"}}; }
    void TearDown() override
    {
        // The sink is detached before the base teardown so that no activity line can reach this
        // object while it is being torn down.
        foundation::setActivitySink(nullptr);
        CsvTargetRoadFixture::TearDown();
    }

    // Runs after the catalogue was gathered and before the variable records are read.
    void addActivityLine(const std::string& text) override
    {
        // Every line is kept in order, so m_activity.back() is the last line the run produced.
        m_activity.push_back(text);
        if (m_afterGathering && text == "Import started.") {
            // std::exchange clears the hook before calling it, so the hook fires once, and a line
            // written while it runs cannot fire it a second time.
            std::exchange(m_afterGathering, nullptr)();
        }
        if (m_onLine.second && text == m_onLine.first) {
            std::exchange(m_onLine.second, nullptr)();
        }
    }

    void runImport()
    {
        // Clearing first and attaching the sink only around the call means each run's assertions
        // see only that run's lines, not lines from setup or from an earlier run.
        m_activity.clear();
        foundation::setActivitySink(this);
        importing::serviceActions().runImport();
        foundation::setActivitySink(nullptr);
    }
    bool said(const std::string& text) const
    {
        // Exact whole-line match; saidStarting and linesStarting match by prefix through
        // rfind(prefix, 0), which only tests position 0.
        return std::find(m_activity.begin(), m_activity.end(), text) != m_activity.end();
    }
    bool saidStarting(const std::string& prefix) const
    {
        return std::any_of(
            m_activity.begin(), m_activity.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    int count(const std::string& query)
    {
        // Opens the query on the admin connection and reads column 0 of the first row, so the
        // query must return one numeric cell, such as a COUNT(*).
        platform::db::Recordset rs;
        rs.open(query, admin(), platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
        return static_cast<int>(vb::CDbl(rs.value(0)));
    }
    int values(int f, int varid = 1)
    {
        // f indexes m_facilities; the default varid 1 is the Flow (#101) variable that the cases
        // below act on.
        return count("SELECT COUNT(*) FROM " + m_facilities[f] + ".DATADDF WHERE VARID = " + std::to_string(varid));
    }
    // The end of the range the run gave a facility, as its date range line says it.
    std::string rangeEnd(const std::string& facility) const
    {
        const std::string prefix = "Date Range for import into " + facility + " is set to ";
        for (const std::string& l : m_activity) {
            // The date range line ends with a timestamp in month/day/year hours:minutes:seconds
            // form, which is 19 characters, so the last 19 characters are the range end; a shorter
            // line is passed over.
            if (l.rfind(prefix, 0) == 0 && l.size() >= 19) {
                return l.substr(l.size() - 19);
            }
        }
        return "(no date range line)";
    }
    int linesStarting(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(
            m_activity.begin(), m_activity.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    int lastRuns(int f)
    {
        // Counts the stored last-run rows of this collector for one facility, with the file name
        // compared case-insensitively: 0 means no last run was stored, 1 means the run stored one.
        return count("SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE interface_id = " +
                     std::to_string(collectorId()) + " AND upper(FileName) = upper('" + m_facilities[f] + "')");
    }

    std::vector<std::string> m_activity;
    // Fired at the "Import started." line, which lets a case change the database after the
    // catalogue was gathered but before the records are read.
    std::function<void()> m_afterGathering;
    std::pair<std::string, std::function<void()>> m_onLine; // runs once at the first line that reads so
};

} // namespace

TEST_F(SkippedVariableRun, ASkippedVariableFailsTheRunAndKeepsItsFacilitysSlotsForTheNextRun)
{
    const std::string north = m_facilities[0];
    // Kept as a string so that the fix of the privileges case can give back the same accounts that
    // its cause takes away.
    const std::string grants = "ON " + north + ".* TO 'NVXDBA'@'%', 'NVXDBA'@'localhost'";
    struct Case
    {
        const char* name;
        std::function<void()> cause;
        std::function<void()> fix;
        std::string line;         // the level-0 line that names the skipped variable, by its start
        std::string reasonLine{}; // a line before it that gives the driver's reason, "" for none
    };
    // Three ways to skip Flow (#101) of the first facility: a source tag naming no configured
    // table, a revoke that comes after gathering, and a record moved to varid 2 after gathering.
    const Case cases[] = {
        {"its source table is not configured",
         [&] { sql("UPDATE " + north + ".Vardesc SET scadatag = 'other@@FLOW0' WHERE varid = 1"); },
         [&] { sql("UPDATE " + north + ".Vardesc SET scadatag = 'hist@@FLOW0' WHERE varid = 1"); },
         "Validation failed for Flow (#101). Skipping import for this variable. Validation Error : The Source Tag "
         "other@@FLOW0 names no configured source table"},
        {"its facility's database refuses the record read",
         [&] {
             // The revoke is deferred to the gathering hook so that the catalogue still lists the
             // facility and only the record read fails; revoking before the run is the listing
             // failure tested separately below.
             m_afterGathering = [&] {
                 sql("REVOKE ALL PRIVILEGES ON " + north + ".* FROM 'NVXDBA'@'%', 'NVXDBA'@'localhost'");
             };
         },
         [&] { sql("GRANT ALL PRIVILEGES " + grants); },
         "Skipping variable 1 of facility " + north + ": the variables of its facility could not be read.",
         "Unable to read the variables of facility '" + north + "' from Kest DRAV: -2147467259 - "},
        {"its record is gone from the facility's variable table",
         [&] { m_afterGathering = [&] { sql("UPDATE " + north + ".Vardesc SET varid = 2 WHERE varid = 1"); }; },
         [&] { sql("UPDATE " + north + ".Vardesc SET varid = 1 WHERE varid = 2"); },
         "Skipping variable 1 of facility " + north + ": it has no record in its facility's variable table."},
    };
    ASSERT_NO_FATAL_FAILURE(startService());
    // Each case starts with empty DATADDF tables and no stored last runs, so every count below
    // reflects that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : m_facilities) {
            sql("DELETE FROM " + f + ".DATADDF");
        }
        sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + std::to_string(collectorId()));

        c.cause();
        runImport();
        // Clears a hook that never fired, so it cannot act during the fix run.
        m_afterGathering = nullptr;
        EXPECT_TRUE(saidStarting(c.line)) << testing::PrintToString(m_activity);
        // An empty reasonLine skips the reason check; only the privileges case expects one.
        EXPECT_TRUE(c.reasonLine.empty() || saidStarting(c.reasonLine));
        EXPECT_FALSE(said("Import was successful."));
        EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
        // The first facility has nothing written and no stored last run, while the second facility
        // holds all three of its slots and its stored last run.
        EXPECT_EQ(values(0), 0);
        EXPECT_EQ(lastRuns(0), 0) << "its only variable found no value (or the facility failed as a whole)";
        EXPECT_EQ(values(1), 3);
        EXPECT_EQ(lastRuns(1), 1) << "the other facility is complete";

        // After the fix, the second run must write the first facility's three skipped slots and
        // add nothing to the second facility.
        c.fix();
        runImport();
        EXPECT_EQ(m_activity.back(), "Import was successful.");
        EXPECT_EQ(values(0), 3) << "00:00, 00:15 and 00:30, which the failed run skipped";
        EXPECT_EQ(values(1), 3) << "nothing new for the other facility";
        EXPECT_EQ(lastRuns(0), 1);
    }
}

TEST_F(SkippedVariableRun, AFacilityWhoseLastRunCannotBeReadKeepsItUntilItCanBeRead)
{
    const std::string collector = std::to_string(collectorId());
    // Counts only rows with a non-null LASTRUN, so the seeded NULL row is not counted.
    const std::string stored =
        "SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE LASTRUN IS NOT NULL AND interface_id = " + collector;
    ASSERT_NO_FATAL_FAILURE(startService());
    // A row whose last run is no date fails the read of them all: the run starts at the default.
    sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" +
        m_facilities[0] + "', NULL)");
    runImport();
    // Every facility reports its last run as unreadable, not only the facility whose row holds
    // NULL, because the read of all rows fails as one.
    for (const std::string& f : m_facilities) {
        EXPECT_TRUE(said("The last run of facility '" + f +
                         "' could not be read from Kest DRAV; it is left as it was until it can be read."))
            << testing::PrintToString(m_activity);
    }
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
    // Zero means the failed run stored no last run for any facility.
    EXPECT_EQ(count(stored), 0) << "no last run may pass slots that an unread last run still owes";

    // Removing the bad row lets the read succeed; the next run then starts both facilities at the
    // default and stores one last run each, which is 2 rows.
    sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + collector);
    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.");
    EXPECT_EQ(count(stored), 2);
    EXPECT_EQ(values(0), 3);
    EXPECT_EQ(values(1), 3);
}

TEST_F(SkippedVariableRun, AFacilityWhoseVariablesCannotBeListedKeepsItsLastRunAndFailsTheRun)
{
    const std::string north = m_facilities[0];
    const std::string collector = std::to_string(collectorId());
    const std::string accounts = " 'NVXDBA'@'%', 'NVXDBA'@'localhost'";
    // Both facilities were imported before, up to 4 March 23:00.
    for (const std::string& f : m_facilities) {
        // Both facilities are seeded with the same stored last run, so keptLastRun can tell
        // whether a run moved it.
        sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" + f +
            "', '2024-03-04 23:00:00')");
    }
    // True only while the facility's row still holds exactly the seeded time; a successful run
    // replaces it.
    const auto keptLastRun = [&](int f) {
        return count("SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE interface_id = " + collector +
                     " AND FileName = '" + m_facilities[f] + "' AND LASTRUN = '2024-03-04 23:00:00'") == 1;
    };
    ASSERT_NO_FATAL_FAILURE(startService());
    // The revoke comes before the run, so the facility's variables cannot even be listed; the
    // grant right after the run restores access for the checks and for the next run.
    sql("REVOKE ALL PRIVILEGES ON " + north + ".* FROM" + accounts);
    runImport();
    sql("GRANT ALL PRIVILEGES ON " + north + ".* TO" + accounts);
    EXPECT_TRUE(saidStarting("Unable to read the variables of facility '" + north + "' from Kest DRAV: -2147467259 - "))
        << testing::PrintToString(m_activity);
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
    EXPECT_EQ(values(0), 0);
    EXPECT_TRUE(keptLastRun(0));
    EXPECT_EQ(values(1), 3);
    // The second facility's last run moved past the seeded value because its import completed.
    EXPECT_FALSE(keptLastRun(1)) << "the other facility is complete";

    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.");
    EXPECT_EQ(values(0), 3) << "00:00, 00:15 and 00:30, which the failed run left";
    EXPECT_FALSE(keptLastRun(0));
}

TEST_F(SkippedVariableRun, ADefaultLastRunAtTheEndOfTimeLeavesThatFacilityNothingToImportAndTheNextGoesOn)
{
    const std::string collector = std::to_string(collectorId());
    // The second facility was imported before; the first starts at the default, in the year 9999.
    sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" +
        m_facilities[1] + "', '2024-03-05 00:00:00')");
    ASSERT_NO_FATAL_FAILURE(startService());
    // The default last run is placed at the end of time and saved, so that the service's run reads
    // it for the facility that has no stored row.
    foundation::AppConfig().setItem(importing::key::DefaultLastRun, "12-31-9999 23:59:59");
    ASSERT_TRUE(foundation::AppConfig().SaveConfig());
    runImport();
    EXPECT_TRUE(saidStarting("The range of facility '" + m_facilities[0] +
                             "' starts at 12/31/9999 23:59:59, more than a day after it ends at "))
        << testing::PrintToString(m_activity);
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).") << "a start that far ahead is said, not passed";
    EXPECT_FALSE(saidStarting("StartImport Error"));
    EXPECT_EQ(values(0), 0);
    // No row is stored for the first facility, so its last run is neither moved back nor set to
    // the far-future start.
    EXPECT_EQ(lastRuns(0), 0) << "its last run is not moved back";
    EXPECT_EQ(values(1), 3) << "the second facility is imported";
}

TEST_F(SkippedVariableRun, AStatementThePeerRefusesCostsItsVariableAloneAndNoRecoveryWait)
{
    // The first facility's second variable, the peak of its flow, read from a copy of the source table.
    const std::string north = m_facilities[0];
    // A copy of the source history table gives Peak its own source table, which rename and trigger
    // cases can break without touching Flow.
    sql("CREATE TABLE " + m_sourceDb + ".peak AS SELECT * FROM " + m_sourceDb + ".hist");
    // Adds Peak as varid 2 with varnum 102, reading peak@@FLOW0 with the MAXIMUM statistic on this
    // collector, alongside Flow (#101).
    sql("INSERT INTO " + north +
        ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, INTERFACETYPE, "
        "G2_Interface_ID, G2_Enabled) VALUES (2, 102, 'Peak', 'F', 'm3/h', 2, 'peak@@FLOW0', 'MAXIMUM', 1, 'SAME', " +
        std::to_string(collectorId()) + ", -1)");
    const std::string trigger = north + ".refuse_peak";
    // Registered for teardown so that the trigger goes away even if a case fails before its fix.
    atTearDown("DROP TRIGGER IF EXISTS " + trigger);
    // The trigger signals SQLSTATE 45000 only for rows with VARID 2, so Peak's writes fail while
    // Flow's pass.
    const auto refusePeak = [&] {
        sql("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + north +
            ".DATADDF FOR EACH ROW BEGIN IF NEW.VARID = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'peak "
            "refused'; END IF; END");
    };
    struct Case
    {
        const char* name;
        std::function<void()> cause;
        std::function<void()> fix;
        const char* skipped; // the start of the line that skips it, with the server's message after it
        const char* message;
    };
    const Case cases[] = {
        {"a trigger refuses its write",
         refusePeak,
         [&] { sql("DROP TRIGGER " + trigger); },
         "Skipping Peak (#102) for the rest of the run: Kest DRAV refused its write: ",
         "peak refused"},
        {"its source column does not exist",
         [&] { foundation::AppConfig().setItem("V58237\\TABLE2\\VALUE_COL", "nosuchcolumn"); },
         [&] { foundation::AppConfig().setItem("V58237\\TABLE2\\VALUE_COL", "val"); },
         "Skipping Peak (#102) for the rest of the run: the source refused its read: ",
         "Unknown column 'nosuchcolumn'"},
        // The connection check reads the first configured table: its absence is no lost connection.
        {"the first source table is missing",
         [&] {
             // Peak's table becomes the first configured table, the one the connection check
             // reads, and is then renamed away, so the check itself meets a missing table.
             foundation::AppConfig().setItem("V58237\\TABLE1\\NAME", "peak");
             foundation::AppConfig().setItem("V58237\\TABLE2\\NAME", "hist");
             sql("RENAME TABLE " + m_sourceDb + ".peak TO " + m_sourceDb + ".peak_away");
         },
         [&] { sql("RENAME TABLE " + m_sourceDb + ".peak_away TO " + m_sourceDb + ".peak"); },
         "Skipping Peak (#102) for the rest of the run: the source refused its read: ",
         "peak' doesn't exist"},
        // The writer's connection check reads approvalini: its absence is no lost connection either, and
        // a write the target refuses meanwhile costs its variable alone.
        {"the target's probed table is missing",
         [&] {
             // With approvalini renamed, the writer's connection check fails on a missing table
             // while the trigger also refuses Peak's writes.
             sql("RENAME TABLE " + north + ".approvalini TO " + north + ".approvalini_away");
             refusePeak();
         },
         [&] {
             sql("DROP TRIGGER " + trigger);
             sql("RENAME TABLE " + north + ".approvalini_away TO " + north + ".approvalini");
         },
         "Skipping Peak (#102) for the rest of the run: Kest DRAV refused its write: ",
         "peak refused"},
    };
    ASSERT_NO_FATAL_FAILURE(startService());
    // The default recovery: six attempts ten seconds apart.
    for (const auto& [k, v] : std::map<std::string, std::string>{{"SOURCE\\RECOVERY\\ATTEMPTS", "6"},
                                                                 {"SOURCE\\RECOVERY\\SECONDS", "10"},
                                                                 {"TARGET\\RECOVERY\\ATTEMPTS", "6"},
                                                                 {"TARGET\\RECOVERY\\SECONDS", "10"},
                                                                 {"V58237\\TABLE_COUNT", "2"},
                                                                 {"V58237\\TABLE2\\NAME", "peak"},
                                                                 {"V58237\\TABLE2\\DATE_COL", "ts"},
                                                                 {"V58237\\TABLE2\\TAG_COL", "tag"},
                                                                 {"V58237\\TABLE2\\VALUE_COL", "val"}}) {
        foundation::AppConfig().setItem(k, v);
    }
    std::vector<int64_t> waits;
    // The sleep is replaced by a recorder, so the run waits for no real time and every wait it
    // asks for can be checked.
    vb::setSleep([&](int64_t ms) { waits.push_back(ms); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : m_facilities) {
            sql("DELETE FROM " + f + ".DATADDF");
        }
        sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + std::to_string(collectorId()));
        // Waits are cleared per case, so each case's empty-waits check covers only its own run.
        waits.clear();

        c.cause();
        runImport();
        EXPECT_TRUE(waits.empty()) << "no recovery wait: " << testing::PrintToString(waits);
        EXPECT_EQ(linesStarting("Connection error occured"), 0) << testing::PrintToString(m_activity);
        // Exactly one skip line: once skipped, Peak is dropped for the rest of the run rather than
        // failing once per slot.
        ASSERT_EQ(linesStarting(c.skipped), 1) << testing::PrintToString(m_activity);
        for (const std::string& l : m_activity) {
            if (l.rfind(c.skipped, 0) == 0) {
                EXPECT_NE(l.find(c.message), std::string::npos) << "the server's message: " << l;
            }
        }
        EXPECT_FALSE(said("Unable to connect to Kest DRAV."));
        EXPECT_FALSE(said("Unable to connect to source."));
        EXPECT_TRUE(saidStarting("Peak (#102) owes the slots from 03/05/2024 00:00:00 to "));
        EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
        // Flow of the first facility still gets its three values and Peak gets none, yet the
        // facility's last run is stored.
        EXPECT_EQ(values(0), 3);
        EXPECT_EQ(values(0, 2), 0);
        EXPECT_EQ(lastRuns(0), 1) << "the facility moves on without it";
        EXPECT_EQ(values(1), 3);

        c.fix();
        runImport();
        EXPECT_EQ(m_activity.back(), "Import was successful.") << testing::PrintToString(m_activity);
        EXPECT_EQ(values(0, 2), 3) << "00:00, 00:15 and 00:30, which it owed";
        // Three lines in total, all of them Peak's owed slots; Flow and the other facility have
        // nothing new.
        EXPECT_EQ(linesStarting("Wrote "), 3);
    }
    // An empty function puts back the default sleep for later tests.
    vb::setSleep({});
}

TEST_F(SkippedVariableRun, ALostTargetStillGoesThroughTheReconnectLoop)
{
    const char* const DataSource = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string server = foundation::AppConfig().item(DataSource);
    // The proxy forwards to the port after the last colon of the configured data source.
    TcpProxy relay(static_cast<uint16_t>(std::stoi(server.substr(server.rfind(':') + 1))));
    // The data source now points at the proxy, so cutting the proxy cuts the program's target
    // connection.
    foundation::AppConfig().setItem(DataSource, "127.0.0.1:" + std::to_string(relay.port()));
    foundation::AppConfig().setItem("TARGET\\RECOVERY\\ATTEMPTS", "6");
    foundation::AppConfig().setItem("TARGET\\RECOVERY\\SECONDS", "10");
    std::vector<int64_t> waits;
    vb::setSleep([&](int64_t ms) { waits.push_back(ms); });
    // The relay stops once the records are read, before the first value is written.
    m_onLine = {"Processing Flow (#101)", [&] { relay.cut(); }};
    runImport();
    vb::setSleep({});
    // The original data source is put back so the checks and later tests reach the server
    // directly.
    foundation::AppConfig().setItem(DataSource, server);
    // Six waits of 10000 ms each, that is ten configured seconds times 1000, one after each failed
    // attempt.
    EXPECT_EQ(waits, std::vector<int64_t>(6, 10000)) << "a wait after each of six attempts";
    EXPECT_EQ(linesStarting("Connection error occured while communicating with Kest DRAV."), 6)
        << testing::PrintToString(m_activity);
    EXPECT_EQ(linesStarting("Unable to Open Connection to Kest DRAV. Error : "), 6) << "one opening per attempt";
    EXPECT_EQ(linesStarting("Attempt 1 of 6 failed: "), 1);
    EXPECT_EQ(linesStarting("Attempt 6 of 6: reconnecting to Kest DRAV ..."), 1);
    EXPECT_EQ(linesStarting("Attempt 6 of 6 failed: "), 1);
    EXPECT_TRUE(said(" # of Target Connection Failures   : \t6"));
    EXPECT_TRUE(said("Unable to connect to Kest DRAV."));
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
    EXPECT_EQ(values(0), 0);
    EXPECT_EQ(lastRuns(0), 0);
}

namespace {

// The same two facilities on both roads that take the target's catalogue: the first one's second
// variable, the peak of its flow, reads a source table that the configuration does not name yet.
struct Road
{
    const char* name;
    // Chooses between writing into the target and writing to a CSV file.
    bool csv;
    // The run after the fix is killed once the facility's last run is stored in the target and before
    // what its variables owe is saved in the configuration; the next start completes that commit.
    bool killed = false;
};

// Runs the owed-slots scenario once per Road; GetParam selects the output road and whether the fix
// run is killed.
class OwedSlots : public SkippedVariableRun, public testing::WithParamInterface<Road>
{
  protected:
    std::map<std::string, std::string> extraKeys() const override
    {
        // The target road keeps the base keys; the CSV road writes flow.csv without overwriting,
        // so the second run's lines follow the first run's.
        if (!GetParam().csv) {
            return SkippedVariableRun::extraKeys();
        }
        return {{"CSV\\CSV_OUT_FILENAME", "flow.csv"}, {"CSV\\CSV_OUT_MAXROWS", ""}, {"CSV\\CSV_OUT_OVERWRITE", "NO"}};
    }
    void SetUp() override
    {
        SkippedVariableRun::SetUp();
        // If the base setup skipped the test, the database work below is not done.
        if (IsSkipped()) {
            return;
        }
        sql("CREATE TABLE " + m_sourceDb + ".peak AS SELECT * FROM " + m_sourceDb + ".hist");
        // Peak reads peak@@FLOW0, but no configured source table is named peak yet, so Peak fails
        // validation until the test configures it.
        sql("INSERT INTO " + m_facilities[0] +
            ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
            "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (2, 102, 'Peak', 'F', 'm3/h', 2, 'peak@@FLOW0', "
            "'MAXIMUM', 1, 'SAME', " +
            std::to_string(collectorId()) + ", -1)");
    }
    // Lines other than the header, as the output file holds them.
    std::vector<std::string> csvLines() const
    {
        std::vector<std::string> lines = fileLines(m_out + "/flow.csv");
        // Drops the header line; an empty or missing file gives an empty vector.
        return lines.empty() ? lines : std::vector<std::string>(lines.begin() + 1, lines.end());
    }
};

} // namespace

TEST_P(OwedSlots, AnInvalidVariableCostsOnlyItsOwnSlotsWhichAreWrittenOnceItIsFixed)
{
    const bool csv = GetParam().csv;
    // Prefix that identifies Peak's output in the Wrote lines: the facility name, then :102 and a
    // tab.
    const std::string peak = m_facilities[0] + ":102\t";
    ASSERT_NO_FATAL_FAILURE(startService());
    runImport();
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).") << testing::PrintToString(m_activity);
    EXPECT_TRUE(saidStarting("Validation failed for Peak (#102). Skipping import for this variable."));
    // The range ends where the run's clock stood, which other facilities in the shared catalogue move on.
    EXPECT_TRUE(said("Peak (#102) owes the slots from 03/05/2024 00:00:00 to " + rangeEnd(m_facilities[0]) +
                     " (validation failed: Validation Error : The Source Tag peak@@FLOW0 names no configured source "
                     "table (peak)); they are imported once that is fixed."))
        << testing::PrintToString(m_activity);
    EXPECT_EQ(lastRuns(0), 1) << "the facility moves on without it";
    EXPECT_EQ(lastRuns(1), 1);
    // Six lines means three slots of Flow in each of the two facilities.
    EXPECT_EQ(linesStarting("Wrote "), 6) << "the healthy variables are complete";
    EXPECT_EQ(linesStarting("Wrote 03/05/2024 00:00  " + peak), 0);
    // The first run's CSV lines are kept so the next run can be shown to only append after them.
    const std::vector<std::string> first = csv ? csvLines() : std::vector<std::string>();
    if (csv) {
        EXPECT_EQ(first.size(), 6u);
        EXPECT_EQ(values(0), 0) << "nothing in the target on the CSV road";
    } else {
        EXPECT_EQ(values(0), 3);
        EXPECT_EQ(values(0, 2), 0);
    }

    // The operator names the table, in the configuration as it is (what the program keeps there stays).
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // Rereads the configuration so the entry the run saved is visible; a non-empty VariableRetry
    // means slots are owed.
    ASSERT_TRUE(config.ReadConfig());
    EXPECT_NE(config.item(importing::key::VariableRetry), "");
    config.setItem("V58237\\TABLE_COUNT", "2");
    config.setItem("V58237\\TABLE2\\NAME", "peak");
    config.setItem("V58237\\TABLE2\\DATE_COL", "ts");
    config.setItem("V58237\\TABLE2\\TAG_COL", "tag");
    config.setItem("V58237\\TABLE2\\VALUE_COL", "val");
    ASSERT_TRUE(config.SaveConfig());

    if (GetParam().killed) {
        // The owed entry is saved before the killed run, because that run dies before it saves its
        // own.
        const std::string owed = config.item(importing::key::VariableRetry);
        runKilledAtCommitStep("stored", [] { importing::serviceActions().runImport(); });
        ASSERT_TRUE(config.ReadConfig());
        // Writing back the owed entry recreates the state in which the target holds the new last
        // run but the configuration still lists what Peak owes.
        config.setItem(importing::key::VariableRetry, owed);
        ASSERT_TRUE(config.SaveConfig());
        EXPECT_EQ(csvLines(), first) << "nothing of the killed run is in place";
    }
    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.") << testing::PrintToString(m_activity);
    if (GetParam().killed) {
        EXPECT_TRUE(said("Completed the CSV output of an interrupted run.")) << testing::PrintToString(m_activity);
        // No Wrote lines, since the restart completed the interrupted output before this run
        // began.
        EXPECT_EQ(linesStarting("Wrote "), 0) << "the restart put the owed lines in place";
    } else {
        EXPECT_EQ(linesStarting("Wrote "), 3) << "exactly the owed slots";
        for (const char* slot : {"00:00", "00:15", "00:30"}) {
            EXPECT_EQ(linesStarting(std::string("Wrote 03/05/2024 ") + slot + "  " + peak), 1) << slot;
        }
    }
    if (csv) {
        std::vector<std::string> second = csvLines();
        // Nine lines: the first run's six plus Peak's three owed slots.
        ASSERT_EQ(second.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 6), first);
        // Sorting brings equal lines together, so adjacent_find finds a duplicate if any line was
        // written twice.
        std::sort(second.begin(), second.end());
        EXPECT_EQ(std::adjacent_find(second.begin(), second.end()), second.end()) << "no line twice";
    } else {
        EXPECT_EQ(values(0, 2), 3);
    }
    EXPECT_EQ(config.item(importing::key::VariableRetry), "") << "caught up";

    // A third run finds nothing owed and nothing new, and the CSV file stays at nine lines.
    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.");
    EXPECT_EQ(linesStarting("Wrote "), 0);
    if (csv) {
        EXPECT_EQ(csvLines().size(), 9u);
    }
}

// Each Road's name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Roads,
                         OwedSlots,
                         testing::Values(Road{"Target", false},
                                         Road{"TargetToCsv", true},
                                         Road{"TargetToCsvKilledBetweenItsStores", true, true}),
                         [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });
