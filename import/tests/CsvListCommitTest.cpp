// The CSV-listed road when a list line fails and when two programs share one output folder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/tests/CrashedSave.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "import/CsvCommit.h"
#include "import/CsvRuns.h"
#include "import/CsvUploadQueue.h"
#include "import/tests/CsvEngineFixture.h"

using namespace importing;

namespace {

// Runs the CSV-listed import as the service does, over the home folder, source, clock and activity
// log of CsvEngineFixture.
class CsvListCommitTest : public csvtest::CsvEngineFixture
{
  protected:
    void SetUp() override
    {
        CsvEngineFixture::SetUp();
        // Every test here runs in service mode with the message box in silent operation.
        foundation::setServiceMode(true);
        foundation::AppMsgBox().setSilentOperation(true);
    }

    // A run as the service makes it: the interrupted output settled first.
    bool serviceRun()
    {
        // A failed recovery fails the test, but the run still goes ahead; only run()'s result is
        // returned.
        EXPECT_TRUE(recoverCsvOutput());
        return run();
    }

    // Returns the output folder's names, sorted, so a test can check that nothing but the output
    // files remains there, such as a side file.
    std::vector<std::string> outputFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.file("out"))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CsvListCommitTest, AFailingLineIsSkippedByNameAndReadAgainOnceFixed)
{
    writeWholeFile(m_home.file("vars.csv"),
                   "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                   "S1@@FLOW,00:00,23:59,SAME,average,2,1,F\r\n"
                   "S1@@BROKEN,00:00,23:59,SAME,average,1,1,F\r\n"
                   "S1@@LEVEL,00:00,23:59,SAME,LAST,1,9999,P\r\n");
    // BROKEN's reads fail. Its six quarter-hour values from 00:00 to 01:15 are stored, keyed by
    // the date in whole minutes, for when its reads succeed again.
    m_source->brokenTags = {"S1@@BROKEN"};
    for (int q = 0; q < 6; ++q) {
        m_source->values[{"S1@@BROKEN", vb::toSeconds(vb::makeDate(2024, 3, 5, 0, 15 * q)) / 60}] = q;
    }

    EXPECT_FALSE(serviceRun()) << "a skipped line ends the run with errors";
    EXPECT_EQ(activityCount("Skipping S1@@BROKEN (list line 2) for the rest of the run: its source read failed while "
                            "the source answers: Table 'hist_missing' doesn't exist"),
              1)
        << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines) << "the other lines are written";
    // The last run still advances to 01:00 despite the skipped line; its owed slots are kept under
    // CsvLineRetry, as checked below.
    EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), "03-05-2024 01:00:00");

    // Fixed an hour later: the line's slots since the last run before its failure are read, once.
    m_source->brokenTags.clear();
    setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
    // One new FLOW value at 01:00, 5, which factor 2 turns into the 10 expected below.
    m_source->values[{"S1@@FLOW", vb::toSeconds(vb::makeDate(2024, 3, 5, 1, 0)) / 60}] = 5;
    // Reloads what the first run saved, as a new service run would see it.
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
    std::vector<std::string> expected = csvtest::ExpectedLines;
    expected.push_back(R"("2024/3/5 1:00","2024/3/5 1:14","FLOW","10")");
    // BROKEN's owed slots from 00:00 to 01:15 follow the new FLOW line, each once, although the
    // last run had already passed them.
    for (int q = 0; q < 6; ++q) {
        const vb::VbDate at = vb::makeDate(2024, 3, 5, 0, 15 * q);
        expected.push_back(SourceSamples::line(at, 15, "BROKEN", std::to_string(q)));
    }
    EXPECT_EQ(fileLines(out("Flow.csv")), expected);

    // Nothing is owed any more: the next run reads no slot twice.
    setNow(vb::makeDate(2024, 3, 5, 2, 30, 0));
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // An empty retry point shows the second run settled all the owed slots.
    EXPECT_EQ(foundation::AppConfig().item(key::CsvLineRetry), "");
    EXPECT_TRUE(serviceRun());
    // The third run adds nothing, owed or new.
    EXPECT_EQ(fileLines(out("Flow.csv")), expected);
}

TEST_F(CsvListCommitTest, ARetryPointEditedByHandIsReadAsTheLineItNames)
{
    writeWholeFile(m_home.file("vars.csv"),
                   "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                   "S1@@BROKEN,00:00,23:59,SAME,average,1,1,F\r\n");
    m_source->brokenTags = {"S1@@BROKEN"};
    for (int q = 0; q < 6; ++q) {
        m_source->values[{"S1@@BROKEN", vb::toSeconds(vb::makeDate(2024, 3, 5, 0, 15 * q)) / 60}] = q;
    }
    EXPECT_FALSE(serviceRun());
    // A blank after the name and the fingerprint in capitals, as an editor may leave them.
    auto& config = foundation::AppConfig();
    ASSERT_TRUE(config.ReadConfig());
    std::string point = config.item(key::CsvLineRetry);
    // The point starts with 'tag ' and 16 characters. The rebuilt point uppercases those 16 and
    // puts an extra blank between them and the rest.
    ASSERT_EQ(point.rfind("tag ", 0), 0u) << point;
    point = "tag " + vb::UCase(point.substr(4, 16)) + " " + point.substr(20);
    config.setItem(key::CsvLineRetry, point);
    ASSERT_TRUE(config.SaveConfig());

    m_source->brokenTags.clear();
    m_activity.clear();
    setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
    EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
    // No give-up line means the edited point still matched the list line, so its slots were read
    // rather than given up.
    EXPECT_EQ(activityCount("Gave up the slots"), 0) << testing::PrintToString(m_activity);
    const std::vector<std::string> written = fileLines(out("Flow.csv"));
    for (int q = 0; q < 6; ++q) {
        const std::string owed =
            SourceSamples::line(vb::makeDate(2024, 3, 5, 0, 15 * q), 15, "BROKEN", std::to_string(q));
        // Each owed slot appears exactly once in the output.
        EXPECT_EQ(std::count(written.begin(), written.end(), owed), 1) << owed;
    }
    ASSERT_TRUE(config.ReadConfig());
    // The point is cleared once its slots are written.
    EXPECT_EQ(config.item(key::CsvLineRetry), "");
}

TEST_F(CsvListCommitTest, ALineCorrectedInTheListOwesItsSlotsUntilWrittenUnlessItsTagIsShared)
{
    const std::string header = "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n";
    const std::string flow = "S1@@FLOW,00:00,23:59,SAME,average,2,1,F\r\n";
    // flowLines is ExpectedLines without its last line, the LEVEL line, which is all a run writes
    // while a BOGUS line fails.
    const std::vector<std::string> flowLines(csvtest::ExpectedLines.begin(), csvtest::ExpectedLines.end() - 1);
    struct Case
    {
        const char* name;
        std::string failing;   // the list as the first run reads it: the reads of its BOGUS line fail
        std::string corrected; // the list the operator leaves
        std::vector<std::string> output;
        bool gaveUp; // the owed slots could not be told apart from a healthy line's, so they were given up
    };
    const Case cases[] = {
        {"its statistic corrected, the only line of its tag",
         header + flow + "S1@@LEVEL,00:00,23:59,SAME,BOGUS,1,9999,P\r\n",
         header + flow + "S1@@LEVEL,00:00,23:59,SAME,LAST,1,9999,P\r\n",
         csvtest::ExpectedLines,
         false},
        {"removed, beside a healthy line of its tag",
         header + flow + "S1@@FLOW,00:00,23:59,SAME,BOGUS,1,1,F\r\n",
         header + flow,
         flowLines,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no output file, a last run of 03-04 00:00 and no retry point, all
        // saved so the run reads them.
        std::filesystem::remove(out("Flow.csv"));
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        foundation::AppConfig().setItem(key::CsvLineRetry, "");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        writeWholeFile(m_home.file("vars.csv"), c.failing);
        // Any list line whose statistic is BOGUS fails its reads.
        m_source->brokenStatistics = {"BOGUS"};
        EXPECT_FALSE(serviceRun());
        EXPECT_EQ(fileLines(out("Flow.csv")), flowLines) << testing::PrintToString(m_activity);
        // The failed run leaves a retry point for the owed slots.
        EXPECT_NE(foundation::AppConfig().item(key::CsvLineRetry), "");
        EXPECT_GE(activityCount("Processing S1@@FLOW (list line 1)"), 1) << "a list line is named as the log names it";

        writeWholeFile(m_home.file("vars.csv"), c.corrected);
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        // In case 1 the LEVEL line is now healthy and writes its owed slot, giving ExpectedLines.
        // In case 2 the failing line is gone and shared tag S1@@FLOW with a healthy line, so its
        // slots are given up with the message below.
        EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
        EXPECT_EQ(fileLines(out("Flow.csv")), c.output) << "each slot once";
        // The given-up range runs from the reset last run to the first run's end, 03/05 01:00.
        EXPECT_EQ(activityCount("Gave up the slots from 03/04/2024 00:00:00 to 03/05/2024 01:00:00 that S1@@FLOW (list "
                                "line 2) owed: it is no longer imported (unlinked, disabled or deleted)."),
                  c.gaveUp ? 1 : 0)
            << testing::PrintToString(m_activity);
        // Either way the point is cleared.
        EXPECT_EQ(foundation::AppConfig().item(key::CsvLineRetry), "");
    }
}

TEST_F(CsvListCommitTest, TwoApplicationFoldersSharingTheOutputFolderKeepEachOthersLines)
{
    // Folder A's run is held while it has lines pending; folder B starts, runs and commits meanwhile.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    // fork copies the fixture, so the child runs as folder A with the same configuration and
    // source values.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int reads = 0;
        m_source->onRead = [&] {
            if (++reads == 101) { // FLOW written, LEVEL next
                char c = 0;
                // The child tells the parent it is held, then blocks until the parent writes to
                // go. If either pipe call fails it exits with 3, so the parent's status check
                // fails.
                const bool held = ::write(ready[1], "r", 1) == 1 && ::read(go[0], &c, 1) == 1;
                if (!held) {
                    ::_exit(3);
                }
            }
        };
        ::_exit(serviceRun() ? 0 : 1);
    }
    char c = 0;
    // Blocks until A is held with lines pending.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    // The parent becomes folder B: its own home through V58237_HOME, and the in-memory
    // configuration saved at a new path there.
    TempFolder other;
    ::setenv("V58237_HOME", other.path().c_str(), 1);
    foundation::AppConfig().setPath(other.file("v58237.xml"));
    ASSERT_TRUE(foundation::AppConfig().SaveConfig());
    // Only the parent's values rise, since the forked child keeps its own copy.
    for (auto& [slot, value] : m_source->values) {
        value += 100; // B's lines differ from A's
    }
    // B runs from start to commit while A is still held.
    EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);

    // Releases A, which then finishes and commits.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "folder A's run succeeded";

    // B's header and lines come first. A's lines follow without a second header, so A's commit
    // added to the file B created instead of overwriting it.
    std::vector<std::string> expected = {csvtest::Header,
                                         R"("2024/3/5 0:00","2024/3/5 0:14","FLOW","220.5")",
                                         R"("2024/3/5 0:15","2024/3/5 0:29","FLOW","222.5")",
                                         R"("2024/3/5 0:30","2024/3/5 0:44","FLOW","224.5")",
                                         R"("2024/3/4 0:00","2024/3/4 23:59","LEVEL","100.333333333333")"};
    expected.insert(expected.end(), csvtest::ExpectedLines.begin() + 1, csvtest::ExpectedLines.end());
    EXPECT_EQ(fileLines(out("Flow.csv")), expected);
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Flow.csv"}) << "no side file is left";
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
        ::close(fd);
    }
}

TEST_F(CsvListCommitTest, ALeftoverWhoseProcessIdNowRunsAnotherProgramIsCompleted)
{
    // Returns the id of a run killed at the commit step 'stored', whose journal and side file stay
    // behind.
    const int child = runKilledAtCommitStep("stored", [this] { serviceRun(); });
    // The id of the killed run now belongs to a program that still runs (the one that started the test).
    const std::string from = "-" + std::to_string(child) + "-";
    const std::string to = "-" + std::to_string(::getppid()) + "-";
    int moved = 0;
    // Both the home and output folders are searched; each leftover carries the id in its name and
    // its text, and both are rewritten to name the parent process.
    for (const std::string& folder : {m_home.path(), m_home.file("out")}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().string();
            if (name.find(from) == std::string::npos) {
                continue;
            }
            std::string text = vb::readFile(name);
            // Each search resumes past the replacement, so a replaced id is never scanned again.
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
            // The file is written under the new name with the rewritten text before the old one is
            // removed.
            writeWholeFile(std::string(name).replace(name.find(from), from.size(), to), text);
            std::filesystem::remove(name);
            ++moved;
        }
    }
    ASSERT_EQ(moved, 2) << "the journal and the side file";

    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // The run completes the leftover: each line once, and no side file left.
    EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines);
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Flow.csv"});
}

TEST_F(CsvListCommitTest, AJournalThatCannotBeRemovedKeepsItsSideFileForTheNextStart)
{
    foundation::setServiceMode(true);
    std::string journal;
    std::string text;
    // At the commit step 'applied' the hook finds the journal, keeps its text and puts a folder
    // holding a subfolder at its name, so the commit cannot remove it.
    setCsvCommitStepHook([&](const char* step) {
        if (std::string(step) != "applied") {
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            if (entry.path().extension() == ".csvjournal") {
                journal = entry.path().string();
            }
        }
        text = vb::readFile(journal);
        std::filesystem::remove(journal);
        std::filesystem::create_directories(journal + "/in-the-way"); // a folder that remove() refuses
    });
    // The run still succeeds although its journal stays.
    EXPECT_TRUE(serviceRun());
    setCsvCommitStepHook({});
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(outputFiles().size(), 2u) << "the side file stays with its journal";

    std::filesystem::remove_all(journal);
    // Restoring the journal as a file lets the next start finish it: the output keeps each line
    // once and the side file goes.
    writeWholeFile(journal, text);
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
    EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines);
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Flow.csv"});
}

TEST_F(CsvListCommitTest, AStartRemovesWhatWritesCutShortByACrashLeftBehind)
{
    // Each crashedSave leaves in its folder what an atomic save cut short leaves and returns that
    // leftover's path. One is for a journal, the other for the output file.
    const std::string crashed[] = {
        crashedSave(
            m_home.path(),
            [] { vb::writeFileAtomic(vb::joinPath("", "v58237-1-0-0.csvjournal"), "FILE\tA\t0\tout.csv\tside"); }),
        crashedSave(m_home.file("out"), [this] { vb::writeFileAtomic(out("Flow.csv"), csvtest::Header); }),
    };
    // The start removes both leftovers, and the output is written whole despite the cut Flow.csv
    // save.
    EXPECT_TRUE(serviceRun());
    for (const std::string& file : crashed) {
        ASSERT_FALSE(file.empty());
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines);
}

TEST_F(CsvListCommitTest, APipeUnderANameOfTheProgramsFilesHoldsNoRun)
{
    csvGlobals().CsvExport = true; // the upload list is read and written too
    struct Case
    {
        const char* name;
        std::string path;
        const char* line; // the level-0 line that names it, if the run meets it where a file is expected
    };
    const Case cases[] = {
        {"a journal", m_home.file("v58237-999999-0-0.csvjournal"), "A CSV commit journal is left alone: "},
        // Moved aside, never waited on.
        {"the upload list", m_home.file("v58237.csvupload"), "The list of CSV files to upload "},
        {"a temporary file of the configuration", m_home.file("v58237.xml.~v58237-tmp-AbC123"), nullptr},
        {"a temporary file of an output file", out("Flow.csv.~v58237-tmp-AbC123"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_activity.clear();
        std::filesystem::remove(out("Flow.csv"));
        foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        // A FIFO now stands where the program expects a file. Opening a FIFO for reading blocks
        // until a writer appears, so the run can pass only if it never waits on it.
        std::filesystem::remove(c.path);
        ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
        EXPECT_TRUE(serviceRun()) << testing::PrintToString(m_activity);
        // The output is still whole, and the first two cases log their named line exactly once.
        EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines);
        if (c.line) {
            EXPECT_EQ(activityCount(c.line), 1) << testing::PrintToString(m_activity);
        }
        // Removed so the next case starts without it.
        std::filesystem::remove(c.path);
    }
}

TEST_F(CsvListCommitTest, AnEmptyOutputFileGetsItsHeaderFirst)
{
    // As a commit whose pending file went missing leaves it, or as emptied by hand.
    writeWholeFile(out("Flow.csv"), "");
    // From an empty file, the run writes the header before its lines, giving ExpectedLines.
    EXPECT_TRUE(serviceRun());
    EXPECT_EQ(fileLines(out("Flow.csv")), csvtest::ExpectedLines);
}

TEST_F(CsvListCommitTest, TwoProcessesQueueingAtOnceLoseNoFile)
{
    csvGlobals().CsvExport = true;
    // 150 files per process, 300 in all, each holding a header and one line.
    const int PerProcess = 150;
    std::vector<std::string> files;
    for (int n = 0; n < 2 * PerProcess; ++n) {
        files.push_back(out("f" + std::to_string(n) + ".csv"));
        writeWholeFile(files.back(), csvtest::Header + "\r\nx\r\n");
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    // Each child waits on the go pipe, then queues its own 150 files one call at a time, racing
    // the other child on the shared list.
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c = 0;
            if (::read(go[0], &c, 1) != 1) {
                ::_exit(3);
            }
            for (int n = 0; n < PerProcess; ++n) {
                queueCsvUpload({files[static_cast<size_t>(p * PerProcess + n)]});
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // Two bytes, one per child, so both read theirs and start together.
    ASSERT_EQ(::write(go[1], "gg", 2), 2); // both start at once
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::vector<std::string> queued;
    for (const QueuedCsvUpload& q : queuedCsvUploads()) {
        queued.push_back(q.file);
    }
    std::sort(queued.begin(), queued.end());
    std::sort(files.begin(), files.end());
    // Equal sorted lists mean every file was queued, none lost and none twice.
    EXPECT_EQ(queued, files);
    for (int fd : go) {
        ::close(fd);
    }
}

TEST_F(CsvListCommitTest, AFileThatTakesNewLinesGoesAgainToTheOperationsThatTookItBefore)
{
    csvGlobals().CsvExport = true;
    EXPECT_TRUE(serviceRun());
    const std::string file = out("Flow.csv");
    // One operation took the file, another refused it: it waits for that one alone.
    csvUploadAccepted("OP-1", file, 0);
    finishCsvUpload({"OP-1", "OP-2"}, {{file, "the cloud answered 400"}}, "the cloud answered 400");
    ASSERT_EQ(queuedCsvUploads().size(), 1u);
    // The file stays queued, marked as already sent to OP-1.
    EXPECT_EQ(queuedCsvUploads()[0].sentTo, std::set<std::string>{"OP-1"});

    // Runs with nothing new: the file opened again takes no line and stays as it waits; a new file
    // that holds its header alone is not queued.
    setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
    EXPECT_TRUE(serviceRun());
    csvGlobals().CsvOutFileName = "Empty.csv";
    setNow(vb::makeDate(2024, 3, 5, 3, 0, 0));
    EXPECT_TRUE(serviceRun());
    // Empty.csv holds only its header.
    ASSERT_EQ(fileLines(out("Empty.csv")), std::vector<std::string>{csvtest::Header});
    csvGlobals().CsvOutFileName = "Flow.csv";
    ASSERT_EQ(queuedCsvUploads().size(), 1u);
    EXPECT_EQ(queuedCsvUploads()[0].sentTo, std::set<std::string>{"OP-1"});
    // Still one entry at generation 0: neither the unchanged Flow.csv nor the header-only
    // Empty.csv changed the queue.
    EXPECT_EQ(queuedCsvUploads()[0].generation, 0u);
    EXPECT_EQ(fileLines(file), csvtest::ExpectedLines);

    // The next run appends to the same file.
    const unsigned before = queuedCsvUploads()[0].generation;
    // Moving the last run back makes the next run read the same slots again and append them to
    // Flow.csv.
    foundation::AppConfig().setItem(key::DefaultLastRun, "03-04-2024 00:00:00");
    ASSERT_TRUE(foundation::AppConfig().SaveConfig());
    EXPECT_TRUE(serviceRun());
    const std::vector<QueuedCsvUpload> queue = queuedCsvUploads();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].file, file);
    EXPECT_TRUE(queue[0].sentTo.empty()) << "OP-1 has not got the new lines";
    // An upload that read the list before the new lines came took the file without them.
    csvUploadAccepted("OP-2", file, before);
    // An acceptance at an older generation is ignored.
    EXPECT_TRUE(queuedCsvUploads()[0].sentTo.empty());
    csvUploadAccepted("OP-2", file, queue[0].generation);
    // At the current generation the acceptance counts.
    EXPECT_EQ(queuedCsvUploads()[0].sentTo, std::set<std::string>{"OP-2"});
}

// An upload asks first whether the list can keep what the cloud takes: only a list written tells.
TEST_F(CsvListCommitTest, AnUploadListThatCannotBeWrittenIsNotChangeable)
{
    csvGlobals().CsvExport = true;
    writeWholeFile(out("Flow.csv"), csvtest::Header + "\r\nx\r\n");
    ASSERT_TRUE(queueCsvUpload({out("Flow.csv")}));
    ASSERT_TRUE(csvUploadListChangeable());
    const std::string before = vb::readFile(m_home.file("v58237.csvupload"));
    // No file of this process may grow past a byte meanwhile.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the
    // process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    small.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool changeable = csvUploadListChangeable();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(changeable);
    EXPECT_EQ(activityCount("Unable to keep the list of CSV files to upload: "), 1) << testing::PrintToString(m_activity);
    // The failed write leaves the list's bytes unchanged.
    EXPECT_EQ(vb::readFile(m_home.file("v58237.csvupload")), before);
}

TEST_F(CsvListCommitTest, AFileCommittedWhileTheUploadMarkIsWrittenIsFoundAgainWhenTheListIsLost)
{
    csvGlobals().CsvExport = true;
    const std::string file = out("Late.csv");
    // Another process commits while the mark of an upload that left nothing waiting is written: its file
    // is written first, then queued.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread committer;
    setCsvUploadMarkHook([&] {
        committer = std::thread([&] {
            writeWholeFile(file, csvtest::Header + "\r\nx\r\n");
            EXPECT_TRUE(queueCsvUpload({file}));
            const std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
        // Under the list's lock the queueing waits for it; give it the time to get there.
        std::unique_lock<std::mutex> lock(m);
        // The wait ends when the thread has queued or after 500 ms, since queueing may block on
        // the list's lock until the finish returns.
        cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return done; });
    });
    finishCsvUpload({"OP-1"}, {}, "");
    setCsvUploadMarkHook({});
    // Joined only after the finish, which may have to release the lock before the thread can go
    // on.
    committer.join();
    ASSERT_EQ(queuedCsvUploads().size(), 1u);

    // The list is lost before the next upload.
    std::filesystem::remove(m_home.file("v58237.csvupload"));
    std::filesystem::create_directory(m_home.file("v58237.csvupload"));
    m_activity.clear();
    // The check reports the lost list and queues again the files changed since the mark; Late.csv
    // is among them.
    EXPECT_FALSE(checkCsvUploadList());
    EXPECT_EQ(activityCount("The list of CSV files to upload "), 1) << testing::PrintToString(m_activity);
    EXPECT_NE(m_activity.back().find("Queued again the output files changed since the last upload that left none "
                                     "waiting"),
              std::string::npos)
        << m_activity.back();
    ASSERT_EQ(queuedCsvUploads().size(), 1u);
    EXPECT_EQ(queuedCsvUploads()[0].file, file);
}

TEST_F(CsvListCommitTest, ALostListSaysHowToFindTheFilesItCannotTellFromThoseUploaded)
{
    csvGlobals().CsvExport = true;
    const std::string waiting = out("Waiting.csv");
    writeWholeFile(waiting, csvtest::Header + "\r\nx\r\n");
    const std::string mark = m_home.file("v58237.csvupload.uploaded");
    const std::string list = m_home.file("v58237.csvupload");
    // The find command the message gives for finding the files that may still wait.
    const std::string find = "find '" + m_home.file("out/") + "' -maxdepth 1 -type f ! -newer '" + mark + "' lists";
    struct Case
    {
        const char* name;
        std::function<void()> mark;    // what stands at the mark's name
        std::vector<std::string> said; // parts of the line, in order
    };
    const Case cases[] = {
        {"the mark touched after the file was queued",
         [&] {
             writeWholeFile(mark, "touched\r\n");
             // Leaves the access time and sets the modification time an hour ahead, so the mark is
             // newer than the queued file.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
         },
         {". No output file changed since the last upload that left none waiting (",
          "Output files changed before then are taken as uploaded; any of them that still waited are among those "
          "that " +
              find + ": to send them, write their full paths, one per line, into a new " + list + "."}},
        {"a folder at the mark's name",
         [&] { std::filesystem::create_directory(mark); },
         {". No upload that left no file waiting is recorded, so the files it named cannot be told: to send them, "
          "write their paths one per line into a new " +
          list + "."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither the list nor the mark.
        std::filesystem::remove_all(list);
        std::filesystem::remove_all(mark);
        ASSERT_TRUE(queueCsvUpload({waiting}));
        // The mark is set after the file is queued; then the list is replaced by a folder.
        c.mark();
        std::filesystem::remove(list);
        std::filesystem::create_directory(list);
        m_activity.clear();
        EXPECT_FALSE(checkCsvUploadList());
        ASSERT_EQ(m_activity.size(), 1u) << testing::PrintToString(m_activity);
        size_t at = 0;
        // Each part is searched from where the last one matched, so the parts must appear in this
        // order.
        for (const std::string& part : c.said) {
            at = m_activity[0].find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n in: " << m_activity[0];
        }
        // Removes entries whose names start with 'v58237.csvupload.unreadable-', so the next case
        // begins without them.
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            if (entry.path().filename().string().rfind("v58237.csvupload.unreadable-", 0) == 0) {
                std::filesystem::remove_all(entry.path());
            }
        }
    }
}

} // namespace

TEST_F(CsvListCommitTest, AServiceRangeStartsAtItsDefaultLastRunAsWrittenAndAStartFarPastItsEndIsSaid)
{
    installCsvRuns();
    struct Case
    {
        const char* stored;
        vb::VbDate now;
        const char* indirect;
        const char* firstRead; // where the first slot read starts; the run is stopped there
        const char* line;
        const char* verdict;
    };
    const vb::VbDate at1 = vb::makeDate(2024, 3, 5, 1, 0, 0);
    const vb::VbDate at1_20 = vb::makeDate(2024, 3, 5, 1, 20, 0);
    // Stored dates use month-day-year with dashes; the log shows the same date with slashes.
    const Case cases[] = {
        {"01-01-1000 00:00:00",
         at1,
         "false",
         "01/01/1000 00:00:00",
         "Date Range for import into CSVSCADA is set to 01/01/1000 00:00:00 to 03/05/2024 01:00:00",
         "Import terminated with error(s)."},
        {"12-29-1899 23:45:00",
         at1,
         "true",
         "12/29/1899 23:45:00",
         "Date Range for import into CSVSCADA is set to 12/29/1899 23:45:00 to 03/05/2024 01:00:00",
         "Import terminated with error(s)."},
        // A year mistyped.
        {"12-11-2062 00:00:00",
         at1,
         "false",
         nullptr,
         "The range of facility 'CSVSCADA' starts at 12/11/2062 00:00:00, more than a day after it ends at 03/05/2024 "
         "01:00:00: the start comes from OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN. Nothing is imported into it "
         "until then.",
         "Import terminated with error(s)."},
        // A second tick within the hour of a run in UTC: nothing to read yet, and that is right.
        {"03-05-2024 01:00:00",
         at1_20,
         "true",
         nullptr,
         "Date Range for import into CSVSCADA is set to 03/05/2024 01:00:00 to 03/05/2024 01:00:00",
         "Import was successful."},
    };
    std::optional<vb::VbDate> firstRead;
    // The first read records its window start and asks the run to stop there, so any case that
    // reads ends with errors.
    m_source->onRead = [&] {
        if (!firstRead) {
            firstRead = m_source->windowStart();
            requestRunAbort();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_activity.clear();
        firstRead.reset();
        setNow(c.now);
        foundation::AppConfig().setItem(key::DefaultLastRun, c.stored);
        foundation::AppConfig().setItem(key::IndirectType, c.indirect);
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        ImportAllVariablesFromCsv(false);
        EXPECT_TRUE(activityHas(c.line)) << testing::PrintToString(m_activity);
        // The last activity line is the run's verdict.
        EXPECT_EQ(m_activity.back(), c.verdict);
        // A case that reads must start at the stored date itself, e.g. 12-29-1899 23:45:00 reads
        // from 12/29/1899 23:45:00; the other cases must not read at all.
        EXPECT_EQ(firstRead ? vb::LogDateText(*firstRead) : std::string(), c.firstRead ? c.firstRead : "");
        EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), c.stored) << "the next run starts there again";
        // At most the header, since the stopped runs and those that read nothing write no data
        // line.
        EXPECT_LE(fileLines(out("Flow.csv")).size(), 1u) << "no line but the header";
    }
    setCsvRunHooks({});
}
