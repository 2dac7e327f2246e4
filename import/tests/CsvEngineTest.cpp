#include "import/CommonImportCSVFromCSV.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <map>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonVarGathererCSV.h"
#include "import/ConfigKeys.h"
#include "import/CsvCatalogue.h"
#include "import/CsvCommit.h"
#include "import/CommonGlobals.h"
#include "import/CsvOutputState.h"
#include "import/CsvRuns.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvEngineFixture.h"
#include "platform/xml/XmlDocumentElement.h"

using namespace importing;

namespace {

class CsvEngineTest : public csvtest::CsvEngineFixture
{
};

using csvtest::ExpectedLines;
using csvtest::Header;

TEST_F(CsvEngineTest, ServiceRunWritesTheListedValuesAndStoresItsEnd)
{
    serviceMode();
    ASSERT_TRUE(run());
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
    EXPECT_EQ(m_logicalWrites, 4);
    EXPECT_EQ(m_physicalWrites, 4);
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
    // Saved to the file without asking for a password, so the next service tick starts there.
    foundation::AppConfig().setItem(key::DefaultLastRun, "x");
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
    EXPECT_TRUE(activityHas("Wrote 03/05/2024 00:15  CSVSCADA:0\t\t22.5 "));
    EXPECT_FALSE(activityHas("Configuration set to 'Not' overwrite DRAV data"));
    EXPECT_EQ(csvOutputState().CsvFileList, (std::vector<std::string>{out("Flow.csv")}));
}

TEST_F(CsvEngineTest, AServiceRunKilledAtAnyMomentAndRestartedWritesEverySlotOnce)
{
    serviceMode();
    const std::string earlier = R"("2024/3/3 0:00","2024/3/3 23:59","LEVEL","1")";
    std::vector<std::string> expected = {Header, earlier};
    expected.insert(expected.end(), ExpectedLines.begin() + 1, ExpectedLines.end());
    struct Point
    {
        const char* name;
        int read;         // killed before this read (0: not during the reads)
        const char* step; // or at this step of the commit
    };
    const Point points[] = {
        {"first read", 1, ""},
        {"between two lines of FLOW", 98, ""},
        {"reading LEVEL after FLOW", 101, ""},
        {"journal written", 0, "journal"},
        {"files in place", 0, "applied"},
        {"last run stored", 0, "stored"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        // The file of an earlier run, continued by this one.
        writeWholeFile(out("Flow.csv"), Header + "\r\n" + earlier + "\r\n");
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int reads = 0;
            m_source->onRead = [&] {
                if (++reads == p.read) {
                    ::raise(SIGKILL);
                }
            };
            setCsvCommitStepHook([&](const char* step) {
                if (std::string(step) == p.step) {
                    ::raise(SIGKILL);
                }
            });
            run();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";

        // The restart: the configuration as the file holds it, the interrupted output settled, a run.
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        recoverCsvOutput();
        ASSERT_TRUE(run());
        EXPECT_EQ(fileLines(out("Flow.csv")), expected);
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_home.file("out")),
                                std::filesystem::directory_iterator()),
                  1)
            << "no side file is left";
    }
}

TEST_F(CsvEngineTest, ServiceRunLeavesOutTheSlotTraces)
{
    serviceMode();
    foundation::NVXLoggerTXT& log = foundation::AppLog();
    log.setLogPath(m_home.file("log"));
    log.setEnabled(true);
    log.setBufferLength(1);
    ASSERT_TRUE(run());
    const std::string text = readWholeFile(log.currentFile());
    EXPECT_NE(text.find("StartImport: About to ReadKestDRAVCSV"), std::string::npos);
    EXPECT_NE(text.find("StartImport: ReadKestDRAVCSV expand variable metadata complete"), std::string::npos);
    EXPECT_EQ(text.find("Skipping variable '"), std::string::npos);
    EXPECT_EQ(text.find("Writing variable '"), std::string::npos);
    EXPECT_EQ(text.find("ImportForVar - SlotStart='"), std::string::npos);
}

TEST_F(CsvEngineTest, LastRunIsStoredOnlyByAServiceRunThatFoundValues)
{
    struct Case
    {
        const char* name;
        bool service;
        bool values;
    };
    for (const Case& c : {Case{"interactive", false, true}, Case{"service without values", true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.service) {
            serviceMode();
        }
        if (!c.values) {
            m_source->values.clear();
        }
        ASSERT_TRUE(run());
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
    }
}

TEST_F(CsvEngineTest, TestModeWritesTheSameFiles)
{
    csvGlobals().CsvOutOverwrite = true;
    ASSERT_TRUE(run(true));
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, RowLimitRollsTheRunOverToFollowOnFiles)
{
    foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "3");
    csvGlobals().CsvOutFileName = "out_{yyyy}{mm}{dd}.csv";
    ASSERT_TRUE(run());
    EXPECT_EQ(fileLines(out("out_20240305.csv")),
              (std::vector<std::string>{ExpectedLines[0], ExpectedLines[1], ExpectedLines[2], ExpectedLines[3]}));
    EXPECT_EQ(fileLines(out("out_20240305(1).csv")), (std::vector<std::string>{ExpectedLines[0], ExpectedLines[4]}));
    EXPECT_EQ(csvOutputState().CsvFileList,
              (std::vector<std::string>{out("out_20240305.csv"), out("out_20240305(1).csv")}));
}

TEST_F(CsvEngineTest, AnOutputFileThatCannotBeWrittenEndsTheRunAfterTheRetries)
{
    serviceMode();
    csvGlobals().CsvOutPath = m_home.file("missing");
    EXPECT_FALSE(run());
    EXPECT_EQ(activityCount("Error in WriteToKestDRAV (Writing to Text File): "), 2);
    EXPECT_TRUE(
        activityHas("Connection error occured while communicating with Kest DRAV. Will attempt to re-connect to "
                    "source for 2 times"));
    EXPECT_TRUE(activityHas("Waiting for 3 seconds before attempting to re-connect ... "));
    EXPECT_TRUE(activityHas("Unable to connect to Kest DRAV."));
    EXPECT_EQ(m_slept, (std::vector<int64_t>{3000, 3000}));
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
}

TEST_F(CsvEngineTest, AFailedSaveOfTheLastRunWithdrawsTheLinesAndEndsWithErrors)
{
    serviceMode();
    std::filesystem::remove(m_home.file("v58237.xml"));
    std::filesystem::create_directory(m_home.file("v58237.xml")); // nothing can be saved there
    EXPECT_FALSE(run());
    EXPECT_TRUE(activityHas("WARNING : Unable to store Last Run Date 03-05-2024 01:00:00 in "
                            "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"));
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
    EXPECT_TRUE(std::filesystem::is_empty(m_home.file("out"))) << "the slots are read again next time";
}

} // namespace

namespace {

// The run procedures around the engine: the list read, the range, the report and the upload.
class CsvRunTest : public CsvEngineTest
{
  protected:
    void SetUp() override
    {
        CsvEngineTest::SetUp();
        installCsvRuns();
        setCloudServices({{},
                          [this] {
                              ++m_listBuilds;
                              return m_listBuilt;
                          },
                          [this] {
                              m_uploads.push_back(csvOutputState().CsvFileList);
                              return true;
                          }});
        serviceMode();
        foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "2");
        csvGlobals().CsvExport = true;
    }
    void TearDown() override
    {
        setCloudServices({});
        setCsvRunHooks({});
        CsvEngineTest::TearDown();
    }

    int m_listBuilds = 0;
    bool m_listBuilt = true;
    std::vector<std::vector<std::string>> m_uploads;
};

TEST_F(CsvRunTest, ASuccessfulRunUploadsEveryFileItWrote)
{
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Reading variables to process from csv file."));
    EXPECT_TRUE(activityHas("Found 2 variable(s) in 1 facility(s) that are linked to Collector ''"));
    EXPECT_TRUE(activityHas("Found Variable Detail : CSVSCADA~S1@@FLOW;00:00;23:59;SAME;average;2;1;F"));
    EXPECT_TRUE(activityHas("Import started. Output to CSV."));
    EXPECT_TRUE(activityHas("Import was successful."));
    EXPECT_TRUE(activityHas("File upload succeeded."));
    EXPECT_EQ(m_uploads, (std::vector<std::vector<std::string>>{{out("Flow.csv"), out("Flow(1).csv")}}));
    EXPECT_EQ(m_listBuilds, 0);
}

TEST_F(CsvRunTest, AFailedRunUploadsNothing)
{
    csvGlobals().CsvOutPath = m_home.file("missing");
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Import terminated with error(s)."));
    EXPECT_EQ(activityCount("File upload"), 0);
    EXPECT_TRUE(m_uploads.empty());
}

TEST_F(CsvRunTest, WithoutExportThereIsNoUploadLine)
{
    csvGlobals().CsvExport = false;
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Import was successful."));
    EXPECT_EQ(activityCount("File upload"), 0);
    EXPECT_TRUE(m_uploads.empty());
}

TEST_F(CsvRunTest, AListThatCannotBeBuiltFromTheCloudStopsTheRun)
{
    csvGlobals().CsvVarListFromVey = true;
    m_listBuilt = false;
    ImportAllVariablesFromCsv(false);
    EXPECT_EQ(m_listBuilds, 1);
    EXPECT_TRUE(activityHas("Unable to Create VarList csv file from Vey!"));
    EXPECT_EQ(activityCount("Import started"), 0);
}

TEST_F(CsvRunTest, AMissingListEndsTheRunWithItsMessage)
{
    csvGlobals().CsvInFileName = "none.csv";
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Importfile '" + m_home.file("none.csv") + "' Does not exist!"));
    EXPECT_EQ(activityCount("Import started"), 0);
}

} // namespace

namespace {

// Hands back the rows whose text contains the marked part.
class FakeCsvPicker : public CsvVariablePicker
{
  public:
    FakeCsvPicker(std::string marked, bool confirm)
        : m_marked(std::move(marked))
    {
        Cancelled = !confirm;
    }
    void showModal() override {}
    void PreLoadVariables(std::shared_ptr<CommonVarGathererCSV> gatherer) override { m_all = std::move(gatherer); }
    std::shared_ptr<CommonVarGathererCSV> resultVarGatherer() override
    {
        auto picked = std::make_shared<CommonVarGathererCSV>();
        picked->LookupLastRun = m_all->LookupLastRun;
        picked->FacilID2FacilNameHash = m_all->FacilID2FacilNameHash;
        for (m_all->MoveFirst(); !m_all->EOF_Facility(); m_all->MoveNext_Facility()) {
            for (; !m_all->EOF_Variable(); m_all->MoveNext_Variable()) {
                std::string row = m_all->Current_Variable();
                if (row.find(m_marked) != std::string::npos) {
                    picked->ADHOCAddVariable(m_all->Current_Facility(), row);
                }
            }
        }
        return picked;
    }

  private:
    std::string m_marked;
    std::shared_ptr<CommonVarGathererCSV> m_all;
};

class CsvSelectedRunTest : public CsvRunTest
{
  protected:
    void SetUp() override
    {
        CsvRunTest::SetUp();
        foundation::setServiceMode(false);
        foundation::AppMsgBox().setSilentOperation(false);
        foundation::AppConfig().setItem(key::HideUi, "TRUE");
        foundation::AppConfig().setItem(key::FixStartDate, "03-04-2024 00:00:00");
        foundation::AppConfig().setItem(key::FixEndDate, "03-05-2024 01:00:00");
        foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "");
        csvGlobals().CsvExport = false;
    }
    void TearDown() override
    {
        setCsvVariablePickerFactory({});
        CsvRunTest::TearDown();
    }
};

TEST_F(CsvSelectedRunTest, OnlyThePickedRowsAreImported)
{
    setCsvVariablePickerFactory([] { return std::make_unique<FakeCsvPicker>("LEVEL", true); });
    ImportSelectedVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("User selected 1 variable(s) in 1 facility(s) that are linked to Collector 0"));
    EXPECT_TRUE(activityHas("User Selected Variable Detail : CSVSCADA~S1@@LEVEL;00:00;23:59;SAME;LAST;1;9999;P"));
    EXPECT_TRUE(activityHas("Import was successful."));
    EXPECT_EQ(fileLines(out("Flow.csv")), (std::vector<std::string>{ExpectedLines[0], ExpectedLines[4]}));
    // Interactive runs leave the stored last run alone.
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
}

TEST_F(CsvSelectedRunTest, ACancelledPickerImportsNothing)
{
    for (bool withPicker : {true, false}) {
        SCOPED_TRACE(withPicker ? "cancelled" : "no picker");
        m_activity.clear();
        setCsvVariablePickerFactory(withPicker ? std::function<std::unique_ptr<CsvVariablePicker>()>(
                                                     [] { return std::make_unique<FakeCsvPicker>("LEVEL", false); })
                                               : nullptr);
        ImportSelectedVariablesFromCsv(false);
        EXPECT_TRUE(activityHas("Import cancelled by user."));
        EXPECT_EQ(activityCount("Import started"), 0);
    }
}

TEST_F(CsvSelectedRunTest, NoRowPickedIsNothingToImport)
{
    setCsvVariablePickerFactory([] { return std::make_unique<FakeCsvPicker>("nothing like this", true); });
    ImportSelectedVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Nothing to import into at this time."));
    EXPECT_EQ(activityCount("Import started"), 0);
}

} // namespace
