/*
 * Drives the CSV import engine and the run procedures around it through the fixture's FakeSource.
 * It checks the output files, the stored last run, the activity lines and the upload queue.
 * Several tests fork a child that is killed with SIGKILL at a counted read or a named commit step.
 * The parent then checks what the kill left, and that recoverCsvOutput followed by a new run
 * writes each slot once. CsvRunTest replaces the cloud services with counters, and
 * CsvSelectedRunTest adds a picker that keeps the rows holding a given text.
 */
#include "import/CommonImportCSVFromCSV.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>

#include "cloud/CloudActivity.h"
#include "cloud/tests/FakeCloud.h"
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
#include "import/CsvUploadQueue.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvEngineFixture.h"
#include "platform/xml/XmlDocumentElement.h"

using namespace importing;

namespace {

class CsvEngineTest : public csvtest::CsvEngineFixture
{
  protected:
    // Removes the pending file of the commit's second output file, as an operator cleaning the folder
    // would, and returns its path.
    std::string removePendingFileOfTheSecondOutput() const
    {
        std::string pending;
        // Only names containing '(1).csv.' match, which singles out files named after the second
        // output with a further suffix. When several match, the last one listed is taken; an empty
        // result means none was found and nothing is removed.
        for (const auto& entry : std::filesystem::directory_iterator(m_home.file("out"))) {
            if (entry.path().string().find("(1).csv.") != std::string::npos) {
                pending = entry.path().string();
            }
        }
        if (!pending.empty()) {
            std::filesystem::remove(pending);
        }
        return pending;
    }
};

using csvtest::ExpectedLines;
using csvtest::Header;

TEST_F(CsvEngineTest, ServiceRunWritesTheListedValuesAndStoresItsEnd)
{
    serviceMode();
    ASSERT_TRUE(run());
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
    // Three FLOW lines and one LEVEL line, each counted once as a logical write and once as a
    // physical write.
    EXPECT_EQ(m_logicalWrites, 4);
    EXPECT_EQ(m_physicalWrites, 4);
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
    // Saved to the file without asking for a password, so the next service tick starts there.
    foundation::AppConfig().setItem(key::DefaultLastRun, "x");
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
    EXPECT_TRUE(activityHas("Wrote 03/05/2024 00:15  CSVSCADA:0\t\t22.5 "));
    EXPECT_FALSE(activityHas("Configuration set to 'Not' overwrite DRAV data"));
    // The run's file list, which the upload later reads, holds only the one file written.
    EXPECT_EQ(csvOutputState().CsvFileList, (std::vector<std::string>{out("Flow.csv")}));
}

TEST_F(CsvEngineTest, AServiceRunKilledAtAnyMomentAndRestartedWritesEverySlotOnce)
{
    serviceMode();
    // A line from an earlier run already in the file; a restarted run must append after it and
    // never rewrite it.
    const std::string earlier = R"("2024/3/3 0:00","2024/3/3 23:59","LEVEL","1")";
    const std::string earlierFile = Header + "\r\n" + earlier + "\r\n";
    std::vector<std::string> continued = {Header, earlier};
    continued.insert(continued.end(), ExpectedLines.begin() + 1, ExpectedLines.end());
    struct Point
    {
        const char* name;
        int read;          // killed before this read (0: not during the reads)
        const char* step;  // or at this step of the commit
        bool fresh;        // no output file before the run
        bool stored;       // the last run is stored when the kill comes
        bool inPlace;      // and the lines are in the output file
        bool owed = false; // LEVEL owes the day of the 3rd, which the run catches up and clears
    };
    // Read numbers count calls of the FakeSource's onRead hook across the run, and step names are
    // compared with what the commit passes to its step hook.
    const Point points[] = {
        {"first read", 1, "", false, false, false},
        {"between two lines of FLOW", 98, "", false, false, false},
        {"reading LEVEL after FLOW", 101, "", false, false, false},
        {"journal written", 0, "journal", false, false, false},
        {"last run stored", 0, "stored", false, true, false},
        {"output file opened", 0, "opened", false, true, false},
        {"files in place", 0, "applied", false, true, true},
        {"new file: journal written", 0, "journal", true, false, false},
        {"new file created, nothing written", 0, "opened", true, true, false},
        {"retry point cleared with the last run", 0, "stored", false, true, false, true},
    };
    // The retry text the configuration holds while LEVEL still owes 3 March: the list line's text
    // tag, a tab, then the day's start in seconds.
    const std::string levelOwes = csvTextTag("S1@@LEVEL,00:00,23:59,SAME,LAST,1,9999,P") + "\t" +
                                  std::to_string(vb::toSeconds(vb::makeDate(2024, 3, 3)));
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        std::filesystem::remove(out("Flow.csv"));
        if (!p.fresh) {
            writeWholeFile(out("Flow.csv"), earlierFile); // the file of an earlier run, continued by this one
        }
        // Each point starts from the same saved state, because the previous point's restart stored
        // a later last run.
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        foundation::AppConfig().setItem(key::CsvLineRetry, p.owed ? levelOwes : "");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());

        // The run goes in a child so that SIGKILL stops it without unwinding and the parent sees
        // only what reached the disk. The hooks set in the child also never reach the parent.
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
            // The _exit that follows skips the child's gtest and static teardown. If the run is
            // never killed, the child exits normally and the parent's WIFSIGNALED check fails.
            run();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";

        // What the kill found done, and what not yet.
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        // After the kill, the last run holds the new end only if the 'stored' step or a later one
        // was reached; the parent rereads the file because only the file reflects what the child
        // did.
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun),
                  p.stored ? "03-05-2024 01:00:00" : "03-04-2024 00:00:00");
        // The retry text goes in the same store as the last run: it is still there while the last
        // run is unstored, and gone once it is stored.
        EXPECT_EQ(foundation::AppConfig().item(key::CsvLineRetry), p.owed && !p.stored ? levelOwes : "");
        const std::string before = p.fresh ? "" : earlierFile;
        // Until the lines are in place, any existing output file holds exactly what it held before
        // the run.
        if (p.inPlace) {
            EXPECT_NE(readWholeFile(out("Flow.csv")), before);
        } else if (std::filesystem::exists(out("Flow.csv"))) {
            EXPECT_EQ(readWholeFile(out("Flow.csv")), before);
        }

        // The restart: the configuration as the file holds it, the interrupted output settled, a run.
        EXPECT_TRUE(recoverCsvOutput());
        // The restart reads the same range again and must end as a run that was never killed: the
        // earlier line kept and every new line written once.
        ASSERT_TRUE(run());
        EXPECT_EQ(fileLines(out("Flow.csv")), p.fresh ? ExpectedLines : continued);
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");
        EXPECT_EQ(foundation::AppConfig().item(key::CsvLineRetry), "") << "caught up";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_home.file("out")),
                                std::filesystem::directory_iterator()),
                  1)
            << "no side file is left";
    }
}

TEST_F(CsvEngineTest, ANewFileCutShortInsideTheCommitIsCompletedWithItsHeader)
{
    serviceMode();
    // The disk fills once the new output file is created: its first write stops after a few bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child lowers its file-size limit, and only at the 'opened' step, so the parent
        // and later tests keep full limits.
        setCsvCommitStepHook([](const char* step) {
            if (std::string(step) == "opened") {
                ::signal(SIGXFSZ, SIG_IGN);
                // With SIGXFSZ ignored, a write past 10 bytes fails with an error instead of
                // killing the process, so the engine sees the failure.
                const rlimit full{10, 10};
                ::setrlimit(RLIMIT_FSIZE, &full);
            }
        });
        ::_exit(run() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits with 0 when run() returned false, which is the expected outcome here.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run ended with errors";
    // The file keeps only the first 10 bytes of the header, the limit set in the child.
    ASSERT_EQ(readWholeFile(out("Flow.csv")), Header.substr(0, 10));

    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // Recovery completes the cut file from its header on.
    EXPECT_TRUE(recoverCsvOutput());
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
    // The following run finds the range already written and adds no second copy.
    ASSERT_TRUE(run());
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, AnOutputFileNameWithTabsAndLineBreaksKeepsItsJournalReadable)
{
    serviceMode();
    // The name holds a tab, a backslash followed by n, and a real CR LF, all of which the journal
    // has to carry without being misread.
    const std::string file = out("Fl\tow\\n\r\n.csv");
    for (const bool cloudExport : {false, true}) {
        SCOPED_TRACE(cloudExport ? "cloud export on" : "cloud export off");
        std::filesystem::remove(file);
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        // The clock is set back to 01:00 because the end of each pass moves it to 02:00.
        setNow(vb::makeDate(2024, 3, 5, 1, 0, 0));
        csvGlobals().CsvExport = cloudExport;
        csvGlobals().CsvOutFileName = "Fl\tow\\n\r\n.csv";
        // Killed once the last run is stored, the lines are left for recovery to put in place
        // under this name.
        runKilledAtCommitStep("stored", [this] { run(); });
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        EXPECT_TRUE(recoverCsvOutput()) << testing::PrintToString(m_activity);
        EXPECT_EQ(fileLines(file), ExpectedLines);
        if (cloudExport) {
            // The completed file waits on the upload list under its own name, and goes under it.
            const std::vector<QueuedCsvUpload> queue = queuedCsvUploads();
            ASSERT_EQ(queue.size(), 1u) << testing::PrintToString(m_activity);
            EXPECT_EQ(queue[0].file, file);
            cloud::testing::FakeCloud fake;
            CsvGlobals& g = csvGlobals();
            // The FakeCloud answers at its portal address; the password holds a space and reserved
            // characters that the request must encode.
            g.CsvExpUrl = cloud::testing::FakeCloud::PortalUrl;
            g.CsvExpUser = "alice@example.test";
            g.CsvExpPassword = "pa ss&=+é";
            g.CsvExpPlant = "Plant X";
            g.CsvExpPlantId = "OP-X";
            installCsvRuns();
            EXPECT_TRUE(cloudServices().UploadCsvFiles()) << testing::PrintToString(m_activity);
            // The cloud services, run hooks and activity sink are reset before the next pass or
            // the fixture's teardown.
            setCloudServices({});
            setCsvRunHooks({});
            cloud::setActivitySink({});
            std::vector<std::pair<std::string, std::string>> uploads;
            // Only upload requests with exactly one part count; each is kept as its file name and
            // its content.
            for (const auto& r : fake.requests()) {
                if (cloud::testing::FakeCloud::routeOf(r) == "upload" && r.parts.size() == 1) {
                    uploads.push_back({r.parts[0].filename, r.parts[0].content});
                }
            }
            // In the uploaded name only CR and LF are percent-encoded, as %0D%0A; the tab and the
            // backslash-n go as they stand, and the content is the completed file.
            const std::vector<std::pair<std::string, std::string>> want = {
                {"Fl\tow\\n%0D%0A.csv", readWholeFile(file)}};
            EXPECT_EQ(uploads, want);
            // A finished upload takes the file off the list.
            EXPECT_TRUE(queuedCsvUploads().empty());
        }
        // Later runs go on.
        setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
        // With the clock an hour on, recovery and a new run must still succeed after this pass.
        EXPECT_TRUE(recoverCsvOutput());
        EXPECT_TRUE(run()) << testing::PrintToString(m_activity);
    }
}

TEST_F(CsvEngineTest, AStoreWhoseAnswerIsLostNeitherLosesNorRepeatsALine)
{
    serviceMode();
    struct Case
    {
        const char* name;
        bool applies; // the store reached the configuration before it reported a failure
        const char* line;
    };
    const Case cases[] = {
        {"applied, then reported failed",
         true,
         "The last run of this facility was stored although the store reported a failure; its CSV output is put in "
         "place."},
        {"not applied",
         false,
         "The CSV output of this facility was withdrawn because its last run could not be stored; its slots are "
         "read again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_activity.clear();
        std::filesystem::remove(out("Flow.csv"));
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        // The seam always reports failure. The && short-circuit calls the real store only when
        // applies is true, so the last run is either saved despite the failure or never saved.
        setCsvLastRunStoreSeam([&](const std::function<bool()>& store) { return c.applies && store() && false; });
        // run() follows whether the last run was saved, not the store's answer: true when saved,
        // false when not.
        EXPECT_EQ(run(), c.applies);
        setCsvLastRunStoreSeam({});
        EXPECT_TRUE(activityHas(c.line)) << testing::PrintToString(m_activity);

        // The next run, from the last run the configuration file holds.
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        // Either way, the next run from the file writes each line once. After the applied case it
        // finds the range already written; after the other it reads the slots again.
        EXPECT_TRUE(recoverCsvOutput());
        ASSERT_TRUE(run());
        EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
    }
}

TEST_F(CsvEngineTest, AnInteractiveRunsJournalIsCompletedAtTheNextStart)
{
    // Not in service mode: this interactive run also journals its output, and it is killed once
    // the journal is written and before any output file exists.
    runKilledAtCommitStep("journal", [this] { run(); });
    EXPECT_FALSE(std::filesystem::exists(out("Flow.csv")));
    EXPECT_TRUE(recoverCsvOutput());
    EXPECT_TRUE(activityHas("Completed the CSV output of an interrupted run.")) << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, AJournalThatCannotBeSettledKeepsItsSideFilesThroughTheSweep)
{
    serviceMode();
    runKilledAtCommitStep("stored", [this] { run(); });
    // The output file's name is taken by a folder: the journal cannot be completed at this start.
    std::filesystem::create_directories(out("Flow.csv/x"));
    // Recovery fails at this start and says so exactly once.
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_FALSE(recoverCsvOutput());
    EXPECT_EQ(activityCount("Unable to complete the CSV output of an interrupted run: "), 1)
        << testing::PrintToString(m_activity);
    // The two entries are the blocking folder and the side file, which is kept while its journal
    // cannot be settled.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_home.file("out")), std::filesystem::directory_iterator()),
        2)
        << "the side file stays with its journal";

    // Once the folder is gone, the same journal settles at the next start.
    std::filesystem::remove_all(out("Flow.csv"));
    EXPECT_TRUE(recoverCsvOutput());
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, TwoProcessesStartingAtOnceSettleADeadJournalOnce)
{
    serviceMode();
    runKilledAtCommitStep("stored", [this] { run(); });
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // Both start together and linger over the journal they read, so that two settlers would overlap.
    int go[2];
    // The pipe acts as a start line. Each child closes its own copy of the write end, so its read
    // returns end of file only when the parent closes the last one; a read cut short by a signal
    // is retried.
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            ::close(go[1]);
            char c;
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            // The 300 ms pause at 'settling' keeps the first settler busy long enough for the
            // second to reach the same journal.
            setCsvCommitStepHook([](const char* step) {
                if (std::string(step) == "settling") {
                    ::usleep(300000);
                }
            });
            m_activity.clear();
            // Each child writes its verdict and its activity lines to its own file, because its
            // memory is lost at _exit.
            const bool settled = recoverCsvOutput();
            std::string text = settled ? "settled\n" : "not settled\n";
            for (const std::string& line : m_activity) {
                text += line + "\n";
            }
            writeWholeFile(m_home.file("settler" + std::to_string(i) + ".txt"), text);
            ::_exit(0);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    std::string said;
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        said += readWholeFile(m_home.file("settler" + std::to_string(i) + ".txt"));
    }
    // Counts every occurrence, overlapping ones included, because each search resumes one
    // character past the previous match.
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // Both must report success, yet only one may complete the output, and neither may find the
    // other's pending file gone.
    EXPECT_EQ(count("not settled"), 0u) << said;
    EXPECT_EQ(count("Completed the CSV output of an interrupted run."), 1u) << said;
    EXPECT_EQ(count("is missing"), 0u) << said;
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, AMissingSideFileIsNamedAndTheOtherFilesAreCompleted)
{
    serviceMode();
    // Three rows per file make the run spill LEVEL's line into a second file, out_20240305(1).csv.
    foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "3");
    csvGlobals().CsvOutFileName = "out_{yyyy}{mm}{dd}.csv";
    runKilledAtCommitStep("stored", [this] { run(); });
    // A pending file of that second output is removed after the kill.
    const std::string lost = removePendingFileOfTheSecondOutput();
    ASSERT_FALSE(lost.empty());

    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // Recovery still succeeds. It names the lost file and the slot range its lines covered, and
    // completes the first output.
    EXPECT_TRUE(recoverCsvOutput());
    EXPECT_TRUE(activityHas("The pending file '" + lost + "' of '" + out("out_20240305(1).csv") +
                            "' is missing: its lines for the slots from 03/04/2024 00:00 to 03/04/2024 00:00 are "
                            "not in the output file. Import that range again to write them."))
        << testing::PrintToString(m_activity);
    // The first output holds the header and FLOW's three lines.
    EXPECT_EQ(fileLines(out("out_20240305.csv")),
              (std::vector<std::string>{ExpectedLines[0], ExpectedLines[1], ExpectedLines[2], ExpectedLines[3]}));
    // Later runs go on.
    EXPECT_TRUE(recoverCsvOutput());
    // The lost file does not block a later run.
    EXPECT_TRUE(run());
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
    // A service run logs StartImport's stage lines but none of the per-variable or per-slot lines.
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
    // Neither an interactive run with values nor a service run without values may move the last
    // run off 4 March.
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
    // Overwrite is turned on for the test-mode run, which must still produce the same lines as a
    // normal run.
    csvGlobals().CsvOutOverwrite = true;
    ASSERT_TRUE(run(true));
    EXPECT_EQ(fileLines(out("Flow.csv")), ExpectedLines);
}

TEST_F(CsvEngineTest, RowLimitRollsTheRunOverToFollowOnFiles)
{
    // The three-row limit does not count the header. The first file takes FLOW's three lines, and
    // the second, named with (1), takes LEVEL's line under its own header.
    foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "3");
    csvGlobals().CsvOutFileName = "out_{yyyy}{mm}{dd}.csv";
    ASSERT_TRUE(run());
    EXPECT_EQ(fileLines(out("out_20240305.csv")),
              (std::vector<std::string>{ExpectedLines[0], ExpectedLines[1], ExpectedLines[2], ExpectedLines[3]}));
    EXPECT_EQ(fileLines(out("out_20240305(1).csv")), (std::vector<std::string>{ExpectedLines[0], ExpectedLines[4]}));
    // The file list holds both files in the order they were written.
    EXPECT_EQ(csvOutputState().CsvFileList,
              (std::vector<std::string>{out("out_20240305.csv"), out("out_20240305(1).csv")}));
}

TEST_F(CsvEngineTest, AnOutputFileThatCannotBeWrittenEndsTheRunAtOnceNamingTheFileAndTheReason)
{
    serviceMode();
    // The targets that cannot be opened for writing are an empty file used as a folder, a folder
    // without write permission, a FIFO with no reader, and /dev/full.
    writeWholeFile(m_home.file("a-file"), "");
    std::filesystem::create_directories(m_home.file("read-only"));
    std::filesystem::permissions(m_home.file("read-only"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Opening this FIFO must fail at once instead of waiting for a reader.
    ASSERT_EQ(::mkfifo(m_home.file("out/pipe.csv").c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        std::string folder;
        const char* file;
        std::string line; // the level-0 line that names the file and the reason
    };
    const std::vector<Case> cases = {
        {"missing folder",
         m_home.file("missing"),
         "Flow.csv",
         "Unable to open CSV output file '" + m_home.file("missing/Flow.csv") + "': No such file or directory"},
        {"a file for a folder",
         m_home.file("a-file"),
         "Flow.csv",
         "Unable to open CSV output file '" + m_home.file("a-file/Flow.csv") + "': Not a directory"},
        {"read-only folder",
         m_home.file("read-only"),
         "Flow.csv",
         "Unable to open CSV output file '" + m_home.file("read-only/Flow.csv") + "': Permission denied"},
        {"a pipe nobody reads",
         m_home.file("out"),
         "pipe.csv",
         "Unable to open CSV output file '" + m_home.file("out/pipe.csv") + "': no program reads from it"},
        {"no space left", "/dev", "full", "Unable to open CSV output file '/dev/full': No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The superuser ignores the folder's permissions, so that case is skipped when running as
        // root.
        if (c.name == std::string("read-only folder") && ::geteuid() == 0) {
            continue; // the superuser writes there all the same
        }
        m_activity.clear();
        csvGlobals().CsvOutPath = c.folder;
        csvGlobals().CsvOutFileName = c.file;
        // Each failure ends the run with the system's reason, without connection errors, without a
        // recovery sleep and without moving the last run.
        EXPECT_FALSE(run());
        EXPECT_TRUE(activityHas(c.line)) << testing::PrintToString(m_activity);
        EXPECT_EQ(activityCount("Connection error occured while communicating with Kest DRAV."), 0);
        EXPECT_FALSE(activityHas("Unable to connect to Kest DRAV."));
        EXPECT_TRUE(m_slept.empty());
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
    }
}

TEST_F(CsvEngineTest, AFailedSaveOfTheLastRunWithdrawsTheLinesAndEndsWithErrors)
{
    serviceMode();
    // The configuration path becomes a folder, so SaveConfig fails when the run tries to store its
    // end.
    std::filesystem::remove(m_home.file("v58237.xml"));
    std::filesystem::create_directory(m_home.file("v58237.xml")); // nothing can be saved there
    EXPECT_FALSE(run());
    EXPECT_TRUE(activityHas("WARNING : Unable to store Last Run Date 03-05-2024 01:00:00 in "
                            "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"));
    // The value in memory also stays at 4 March, not only the one in the file.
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
        // The cloud services get an empty first callback, a list builder that counts its calls and
        // returns m_listBuilt, and an upload that records the run's file list and reports success.
        setCloudServices({{},
                          [this] {
                              ++m_listBuilds;
                              return m_listBuilt;
                          },
                          [this] {
                              m_uploads.push_back(csvOutputState().CsvFileList);
                              return true;
                          }});
        // Every run here is a service run; with two rows per file, a full run writes Flow.csv and
        // Flow(1).csv.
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

    // m_listBuilds counts list builds, m_listBuilt is the builder's answer, and m_uploads gets one
    // entry per upload call.
    int m_listBuilds = 0;
    bool m_listBuilt = true;
    std::vector<std::vector<std::string>> m_uploads;
};

TEST_F(CsvRunTest, ASuccessfulRunUploadsEveryFileItWrote)
{
    // One upload call carries both files. The list is read from the CSV file, so the cloud list
    // builder is never called.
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

TEST_F(CsvRunTest, ARunWithErrorsUploadsWhatItCommitted)
{
    struct Case
    {
        const char* name;
        const char* brokenTag;  // a list line whose reads fail: skipped, the others committed
        const char* outputPath; // relative to the home folder
        std::vector<std::string> uploaded;
    };
    const Case cases[] = {
        {"a line skipped", "S1@@FLOW", "out", {"Flow.csv"}},
        {"nothing committed", "", "missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_activity.clear();
        m_uploads.clear();
        std::filesystem::remove(m_home.file("v58237.csvupload")); // this fake upload takes nothing off it
        // With a tag set, that tag's reads fail and its line is skipped. The empty tag breaks
        // nothing, and in that case the missing output folder makes the write fail instead.
        m_source->brokenTags = {c.brokenTag};
        csvGlobals().CsvOutPath = m_home.file(c.outputPath);
        ImportAllVariablesFromCsv(false);
        EXPECT_TRUE(activityHas("Import terminated with error(s).")) << testing::PrintToString(m_activity);
        std::vector<std::vector<std::string>> want;
        // Only files committed before the failure are uploaded, in a single call. When nothing was
        // committed, no upload happens and no upload failure is reported.
        if (!c.uploaded.empty()) {
            want.push_back({out(c.uploaded[0])});
        }
        EXPECT_EQ(m_uploads, want);
        EXPECT_EQ(activityCount("File upload succeeded."), c.uploaded.empty() ? 0 : 1);
        EXPECT_EQ(activityCount("File upload failed."), 0);
    }
}

TEST_F(CsvRunTest, TheRunThatFindsAPendingFileGoneEndsWithErrorsAndTheNextGoesOn)
{
    // Killed after storing with two outputs pending; one pending file of the second output is then
    // removed.
    runKilledAtCommitStep("stored", [] { ImportAllVariablesFromCsv(false); });
    const std::string lost = removePendingFileOfTheSecondOutput();
    ASSERT_FALSE(lost.empty());
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());

    m_activity.clear();
    ImportAllVariablesFromCsv(false);
    // The run names the missing file once and ends with errors, never reporting success.
    EXPECT_EQ(activityCount("The pending file '" + lost + "' of '" + out("Flow(1).csv") + "' is missing: "), 1)
        << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("Import terminated with error(s)."));
    EXPECT_EQ(activityCount("Import was successful."), 0);

    m_activity.clear();
    // The next run succeeds, so the missing file does not block later runs.
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
}

TEST_F(CsvRunTest, WithoutExportThereIsNoUploadLine)
{
    csvGlobals().CsvExport = false;
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Import was successful."));
    // No activity line starts with 'File upload', whether succeeded or failed.
    EXPECT_EQ(activityCount("File upload"), 0);
    EXPECT_TRUE(m_uploads.empty());
}

TEST_F(CsvRunTest, AListThatCannotBeBuiltFromTheCloudStopsTheRun)
{
    // The list is to come from the cloud. The builder is called once, and its failure ends the run
    // before the import starts, with the error line last.
    csvGlobals().CsvVarListFromVey = true;
    m_listBuilt = false;
    ImportAllVariablesFromCsv(false);
    EXPECT_EQ(m_listBuilds, 1);
    EXPECT_TRUE(activityHas("Unable to Create VarList csv file from Vey!"));
    EXPECT_EQ(activityCount("Import started"), 0);
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
}

TEST_F(CsvRunTest, AMissingListEndsTheRunWithItsMessage)
{
    // A list file that does not exist is reported with its full path, and the run ends before
    // importing.
    csvGlobals().CsvInFileName = "none.csv";
    ImportAllVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Importfile '" + m_home.file("none.csv") + "' Does not exist!"));
    EXPECT_EQ(activityCount("Import started"), 0);
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
}

} // namespace

namespace {

// Hands back the rows whose text contains the marked part.
class FakeCsvPicker : public CsvVariablePicker
{
  public:
    // A false confirm makes the picker report a cancellation through Cancelled.
    FakeCsvPicker(std::string marked, bool confirm)
        : m_marked(std::move(marked))
    {
        Cancelled = !confirm;
    }
    void showModal() override {}
    // The gatherer passed in is kept, and resultVarGatherer reads it later, so this call must come
    // first.
    void PreLoadVariables(std::shared_ptr<CommonVarGathererCSV> gatherer) override { m_all = std::move(gatherer); }
    std::shared_ptr<CommonVarGathererCSV> resultVarGatherer() override
    {
        // The new gatherer takes the full one's last-run lookup and facility names, but only the
        // matching rows.
        auto picked = std::make_shared<CommonVarGathererCSV>();
        picked->LookupLastRun = m_all->LookupLastRun;
        picked->FacilID2FacilNameHash = m_all->FacilID2FacilNameHash;
        // Every facility is visited, and each variable row whose text contains m_marked is added
        // under its facility; if nothing matches, the result is empty.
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

// Interactive runs with a fixed range from 4 March 00:00 to 5 March 01:00, the same as the service
// range, with no row limit and no export.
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
        // The picker factory is reset before the base teardown, so no test's picker outlives it.
        setCsvVariablePickerFactory({});
        CsvRunTest::TearDown();
    }
};

TEST_F(CsvSelectedRunTest, OnlyThePickedRowsAreImported)
{
    setCsvVariablePickerFactory([] { return std::make_unique<FakeCsvPicker>("LEVEL", true); });
    ImportSelectedVariablesFromCsv(false);
    // Only LEVEL's row contains 'LEVEL', so one variable in one facility is picked.
    EXPECT_TRUE(activityHas("User selected 1 variable(s) in 1 facility(s) that are linked to Collector 0"));
    EXPECT_TRUE(activityHas("User Selected Variable Detail : CSVSCADA~S1@@LEVEL;00:00;23:59;SAME;LAST;1;9999;P"));
    EXPECT_TRUE(activityHas("Import was successful."));
    // The single output file holds the header and LEVEL's line alone.
    EXPECT_EQ(fileLines(out("Flow.csv")), (std::vector<std::string>{ExpectedLines[0], ExpectedLines[4]}));
    // Interactive runs leave the stored last run alone.
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-04-2024 00:00:00");
}

TEST_F(CsvSelectedRunTest, ACancelledPickerImportsNothing)
{
    // A cancelled picker and no picker factory at all both end as a cancellation, with nothing
    // started.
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
    // No row contains the marked text, so the picked gatherer is empty and the run stops before
    // importing.
    setCsvVariablePickerFactory([] { return std::make_unique<FakeCsvPicker>("nothing like this", true); });
    ImportSelectedVariablesFromCsv(false);
    EXPECT_TRUE(activityHas("Nothing to import into at this time."));
    EXPECT_EQ(activityCount("Import started"), 0);
}

} // namespace
