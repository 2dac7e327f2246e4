// The target's catalogue written to CSV files, against the private MariaDB server: two facilities of
// the reference target, a MySQL-dialect source, one service import with CSV output.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/CommonNTSERVICE.h"
#include "import/CommonGlobals.h"
#include "import/CsvCommit.h"
#include "import/RunWindows.h"
#include "import/ProgramEntryPoint.h"

#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "import/CsvOutputState.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "import/tests/CsvTestSupport.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/Recordset.h"

namespace {

class CsvTargetRoadTest : public CsvTargetRoadFixture
{
  protected:
    CsvTargetRoadTest()
        : CsvTargetRoadFixture("CSV")
    {
    }

    static std::string expectedLine(int facility, int quarter)
    {
        double sum = 0;
        for (int m = 15 * quarter; m < 15 * quarter + 15; ++m) {
            sum += flow(facility, m);
        }
        const vb::VbDate at = vb::makeDate(2024, 3, 5, 0, 15 * quarter);
        return "\"" + vb::FormatDate(at, "yyyy/m/d h:nn") + "\",\"" +
               vb::FormatDate(vb::DateAdd("n", 14, at), "yyyy/m/d h:nn") + "\",\"FLOW" + std::to_string(facility) +
               "\",\"" + vb::GeneralNumberText(vb::RoundToDecimals(sum / 15, 2)) + "\"";
    }

    int storedLastRuns()
    {
        platform::db::Recordset rs;
        rs.open("select count(*) from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()),
                admin(),
                platform::db::CursorType::Static,
                platform::db::LockType::ReadOnly);
        return static_cast<int>(vb::CDbl(rs.value(0)));
    }
};

TEST_F(CsvTargetRoadTest, EachFacilityGetsItsFileSetAndTheRunListsThemAll)
{
    ASSERT_NO_FATAL_FAILURE(runServiceImport());

    const std::vector<std::string>& files = importing::csvOutputState().CsvFileList;
    ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
    const std::string header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(m_facilities[f]);
        const std::string first = files[2 * f];
        const std::string second = files[2 * f + 1];
        // A follow-on file carries the time of its roll-over and the sequence number.
        EXPECT_EQ(second.substr(second.size() - 7), "(1).csv");
        EXPECT_EQ(fileLines(first), (std::vector<std::string>{header, expectedLine(f, 0), expectedLine(f, 1)}));
        EXPECT_EQ(fileLines(second), (std::vector<std::string>{header, expectedLine(f, 2)}));
    }
    EXPECT_NE(files[0], files[2]);
    // The target's catalogue keeps its last runs in the target.
    EXPECT_EQ(storedLastRuns(), 2);
}

// One output file appended to, and calculation requests with every stored last run.
class CsvTargetCommitTest : public CsvTargetRoadTest, public foundation::ActivitySink
{
  protected:
    std::map<std::string, std::string> extraKeys() const override
    {
        return {{"CSV\\CSV_OUT_FILENAME", "flow.csv"},
                {"CSV\\CSV_OUT_MAXROWS", ""},
                {"CSV\\CSV_OUT_OVERWRITE", "NO"},
                {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "YES"}};
    }
    void TearDown() override
    {
        foundation::setActivitySink(nullptr);
        importing::setCsvCommitStepHook({});
        CsvTargetRoadTest::TearDown();
    }
    void addActivityLine(const std::string& text) override { m_activity.push_back(text); }

    void runImport()
    {
        m_activity.clear();
        foundation::setActivitySink(this);
        importing::serviceActions().runImport();
    }
    // A case from scratch: no last run stored, no output file, calculation requests as given.
    void startCase(const char* submitCalcRequest, const std::filesystem::path& output)
    {
        foundation::AppConfig().setItem("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", submitCalcRequest);
        sql("delete from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()));
        std::filesystem::remove(output);
    }
    bool activityHas(const std::string& text) const
    {
        return std::find(m_activity.begin(), m_activity.end(), text) != m_activity.end();
    }
    // What a clean run writes.
    static std::vector<std::string> cleanOutput()
    {
        std::vector<std::string> lines = {"\"StartTime\",\"StopTime\",\"Tag\",\"Value\""};
        for (int f = 0; f < 2; ++f) {
            for (int q = 0; q < 3; ++q) {
                lines.push_back(expectedLine(f, q));
            }
        }
        return lines;
    }

    // A service run from scratch in a child process, killed as it reaches the kill-th commit step (four
    // for each facility: journal, stored, opened, applied). A run that never reaches the step ended early:
    // the target refused a store, as a deadlock with a test running beside this one on the shared server
    // can make it do. That run is tried again. False when no run was killed.
    bool runKilledAtCommitStep(int kill, const std::string& file)
    {
        const std::string childActivity = m_out + "/child-activity.txt";
        for (int attempt = 1; attempt <= 3; ++attempt) {
            sql("delete from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()));
            std::filesystem::remove(file);

            const pid_t child = ::fork();
            if (child < 0) {
                return false;
            }
            if (child == 0) {
                int passed = 0;
                importing::setCsvCommitStepHook([&](const char*) {
                    if (++passed == kill) {
                        ::raise(SIGKILL);
                    }
                });
                importing::serviceActions().runImport();
                std::string text;
                for (const std::string& line : m_activity) {
                    text += line + "\n";
                }
                vb::writeFileAtomic(childActivity, text);
                ::_exit(0);
            }
            int status = 0;
            if (::waitpid(child, &status, 0) == child && WIFSIGNALED(status)) {
                return true;
            }
        }
        ADD_FAILURE() << "the run was not killed:\n" << vb::readFile(childActivity);
        return false;
    }

    std::vector<std::string> m_activity;
};

TEST_F(CsvTargetCommitTest, KilledAtEachCommitStepAndRestartedWritesWhatACleanRunWrites)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string file = m_out + "/flow.csv";
    // Four steps for each of the two facilities (one output file).
    const char* const steps[] = {"journal", "stored", "opened", "applied"};
    for (int kill = 1; kill <= 8; ++kill) {
        const int facility = (kill - 1) / 4;
        const std::string step = steps[(kill - 1) % 4];
        SCOPED_TRACE("killed at commit step " + step + " of facility " + std::to_string(facility + 1));
        ASSERT_TRUE(runKilledAtCommitStep(kill, file));
        // At the journal step the facility's last run is not stored yet; at every later step it is.
        EXPECT_EQ(storedLastRuns(), facility + (step == "journal" ? 0 : 1));

        runImport();
        EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        EXPECT_EQ(fileLines(file), cleanOutput());
        EXPECT_EQ(storedLastRuns(), 2);
    }
}

TEST_F(CsvTargetCommitTest, AStoreOfAnEndedRunThatLandsBeforeTheNextStartSettlesIsReadNotImportedAgain)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string file = m_out + "/flow.csv";
    // Killed once the first facility's last run was stored: its lines wait in the journal.
    ASSERT_TRUE(runKilledAtCommitStep(2, file));
    ASSERT_EQ(storedLastRuns(), 1);
    // That store reaches the target late, after the next start has begun and just before it settles the
    // journal (a COMMIT still in flight when its process died).
    const std::string stash = m_sourceDb + ".stored_last_run";
    sql("create table " + stash +
        " as select * from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()));
    sql("delete from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()));
    importing::setCsvCommitStepHook([&](const char* step) {
        if (std::string(step) == "settling") {
            sql("insert into NVXROOT.g2_server_run select * from " + stash);
        }
    });

    runImport();
    importing::setCsvCommitStepHook({});
    EXPECT_TRUE(activityHas("Completed the CSV output of an interrupted run.")) << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(file), cleanOutput()) << "the first facility's lines once";
    EXPECT_EQ(storedLastRuns(), 2);
}

// Import Selected reads the last runs as Import All does: the commit of an ended run is settled before.
TEST_F(CsvTargetCommitTest, ImportSelectedSettlesAnEndedRunsCommitBeforeItReadsTheLastRuns)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(runKilledAtCommitStep(2, m_out + "/flow.csv"));
    foundation::setServiceMode(false);
    int pickers = 0;
    bool settled = false;
    importing::RunWindowFactories windows;
    windows.variablePicker = [&]() -> std::unique_ptr<importing::VariablePicker> {
        ++pickers;
        settled = activityHas("Completed the CSV output of an interrupted run.");
        return nullptr; // called off
    };
    importing::setRunWindowFactories(windows);
    m_activity.clear();
    foundation::setActivitySink(this);
    importing::ImportSelectedVariables(false);
    importing::setRunWindowFactories({});
    EXPECT_EQ(pickers, 1) << testing::PrintToString(m_activity);
    EXPECT_TRUE(settled) << testing::PrintToString(m_activity);
}

TEST_F(CsvTargetCommitTest, AStoreWhoseAnswerIsLostLosesAndRepeatsNoLine)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string file = m_out + "/flow.csv";
    const char* const DataSource = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
    const std::string reachable = foundation::AppConfig().item(DataSource);
    const char* const Stored = "The last run of this facility was stored although the store reported a failure; its "
                               "CSV output is put in place.";
    struct Case
    {
        const char* name;
        const char* submit; // SUBMIT_CALC_REQUEST: the store in one transaction, or an autocommit insert
        bool unreachable;   // the target cannot be asked either until the next start
        const char* line;
        bool answersSecond = false; // the target answers again for the second facility
    };
    const Case cases[] = {
        {"the target is asked", "YES", false, Stored},
        {"the target is asked after an autocommit store", "NO", false, Stored},
        {"the target cannot be asked",
         "YES",
         true,
         "The CSV output of this facility waits for the next start, which puts it in place if its last run was "
         "stored and drops it otherwise."},
        {"the target cannot be asked for the first facility, then answers for the second",
         "YES",
         true,
         "The CSV output of this facility waits for the next start, which puts it in place if its last run was "
         "stored and drops it otherwise.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(c.submit, file);
        // The first facility's store reaches the target and its answer is lost.
        bool lost = false;
        importing::setCsvLastRunStoreSeam([&](const std::function<bool()>& store) {
            if (lost) {
                if (c.answersSecond) {
                    foundation::AppConfig().setItem(DataSource, reachable);
                }
                return store();
            }
            if (!store()) {
                return false;
            }
            lost = true;
            if (c.unreachable) {
                foundation::AppConfig().setItem(DataSource, "127.0.0.1:1");
            }
            return false;
        });
        runImport();
        importing::setCsvLastRunStoreSeam({});
        foundation::AppConfig().setItem(DataSource, reachable);
        EXPECT_TRUE(activityHas(c.line)) << testing::PrintToString(m_activity);
        EXPECT_FALSE(activityHas("The CSV output of this facility was withdrawn because its last run could not be "
                                 "stored; its slots are read again."));

        runImport();
        EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        EXPECT_EQ(fileLines(file), cleanOutput());
        EXPECT_EQ(storedLastRuns(), 2);
    }
}

TEST_F(CsvTargetCommitTest, AStoreThatReachesTheTargetLateLosesAndRepeatsNoLine)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string file = m_out + "/flow.csv";
    const char* const DataSource = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
    const std::string direct = foundation::AppConfig().item(DataSource);
    TcpProxy relay(static_cast<uint16_t>(std::stoi(direct.substr(direct.rfind(':') + 1))));
    foundation::AppConfig().setItem(DataSource, "127.0.0.1:" + std::to_string(relay.port()));
    const auto commit = [](const std::string& sql) { return sql == "COMMIT"; };
    const auto lastRunWrite = [](const std::string& sql) {
        return (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0) &&
               sql.find("G2_SERVER_RUN") != std::string::npos;
    };
    struct Case
    {
        const char* name;
        const char* submit; // SUBMIT_CALC_REQUEST: the store in one transaction, or an autocommit insert
        std::function<bool(const std::string&)> held;
        int delayMs; // negative: never passed on
    };
    const Case cases[] = {
        {"the COMMIT reaches the target late", "YES", commit, 5000},
        {"the autocommit insert reaches the target late", "NO", lastRunWrite, 5000},
        {"the COMMIT is dropped", "YES", commit, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(c.submit, file);
        // The relay cuts the first facility's store at the statement that commits it, and passes that on
        // to the server some seconds later, or never.
        bool armed = false;
        importing::setCsvLastRunStoreSeam([&](const std::function<bool()>& store) {
            if (!armed) {
                armed = true;
                relay.holdFirstStatement(c.held, std::chrono::milliseconds(c.delayMs));
            }
            return store();
        });
        runImport();
        importing::setCsvLastRunStoreSeam({});
        EXPECT_TRUE(activityHas("Import terminated with error(s).")) << testing::PrintToString(m_activity);
        if (c.delayMs >= 0) {
            EXPECT_TRUE(relay.waitUntilHeldStatementSettled(std::chrono::seconds(60)));
        }

        runImport();
        runImport();
        EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        // Every line once, the header first; the facility whose store failed comes after the other.
        std::vector<std::string> lines = fileLines(file);
        std::vector<std::string> clean = cleanOutput();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), clean.front());
        std::sort(lines.begin() + 1, lines.end());
        std::sort(clean.begin() + 1, clean.end());
        EXPECT_EQ(lines, clean);
        EXPECT_EQ(storedLastRuns(), 2);
    }
    foundation::AppConfig().setItem(DataSource, direct);
}

// Each facility's lines in files of their own.
class CsvTargetOwnFilesTest : public CsvTargetCommitTest
{
  protected:
    std::map<std::string, std::string> extraKeys() const override
    {
        std::map<std::string, std::string> keys = CsvTargetCommitTest::extraKeys();
        keys["CSV\\CSV_OUT_FILENAME"] = "flow_{hh}{nn}.csv";
        return keys;
    }
    // The data lines of every output file, sorted; each file must start with the header.
    std::vector<std::string> dataLines()
    {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(m_out)) {
            if (entry.path().extension() != ".csv") {
                continue;
            }
            std::vector<std::string> file = fileLines(entry.path().string());
            EXPECT_FALSE(file.empty());
            if (!file.empty()) {
                EXPECT_EQ(file.front(), cleanOutput().front()) << entry.path();
                lines.insert(lines.end(), file.begin() + 1, file.end());
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(CsvTargetOwnFilesTest, AFacilityWhoseStoreCannotBeCheckedWaitsWhileTheOtherGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const char* const DataSource = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
    const std::string reachable = foundation::AppConfig().item(DataSource);
    // The first facility's store reaches the target, its answer is lost and the target cannot be asked
    // until the second facility's store.
    bool lost = false;
    importing::setCsvLastRunStoreSeam([&](const std::function<bool()>& store) {
        if (lost) {
            foundation::AppConfig().setItem(DataSource, reachable);
            return store();
        }
        lost = store();
        foundation::AppConfig().setItem(DataSource, "127.0.0.1:1");
        return false;
    });
    runImport();
    importing::setCsvLastRunStoreSeam({});
    foundation::AppConfig().setItem(DataSource, reachable);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(activityHas("Import terminated with error(s).")) << testing::PrintToString(m_activity);
    std::vector<std::string> second = {expectedLine(1, 0), expectedLine(1, 1), expectedLine(1, 2)};
    std::sort(second.begin(), second.end());
    EXPECT_EQ(dataLines(), second) << "the second facility went on";

    runImport();
    EXPECT_TRUE(activityHas("Completed the CSV output of an interrupted run.")) << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("Import was successful."));
    std::vector<std::string> clean = cleanOutput();
    clean.erase(clean.begin());
    std::sort(clean.begin(), clean.end());
    EXPECT_EQ(dataLines(), clean);
    EXPECT_EQ(storedLastRuns(), 2);
}

TEST_F(CsvTargetCommitTest, ARefusedCalculationRequestWithdrawsTheFacilitysLinesUntilItIsStored)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string trigger = "NVXROOT.refuse_" + m_facilities[1];
    sql("create trigger " + trigger + " before insert on NVXROOT.CALCQUEUE for each row begin if new.facility = '" +
        m_facilities[1] + "' then signal sqlstate '45000' set message_text = 'queue refused'; end if; end");
    atTearDown("drop trigger if exists " + trigger);

    runImport();
    EXPECT_TRUE(activityHas("Import terminated with error(s).")) << testing::PrintToString(m_activity);
    EXPECT_FALSE(activityHas("Import was successful."));
    std::vector<std::string> first = cleanOutput();
    first.resize(4); // the first facility only
    EXPECT_EQ(fileLines(m_out + "/flow.csv"), first);
    EXPECT_EQ(storedLastRuns(), 1);

    sql("drop trigger " + trigger);
    runImport();
    EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(m_out + "/flow.csv"), cleanOutput());
    EXPECT_EQ(storedLastRuns(), 2);
}

} // namespace
