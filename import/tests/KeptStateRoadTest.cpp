// What the program keeps for itself on the CSV-listed road (the upload list, the list lines' retry points)
// when it holds something the program cannot read, or cannot be changed: service runs against the private
// MariaDB source and the fake cloud on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/AppServices.h"
#include "foundation/FileLock.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "import/CommonGlobals.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/CommonFacilityWriterCSV.h"
#include "import/CsvJournal.h"
#include "import/CsvCommit.h"
#include "import/CsvRuns.h"
#include "import/CsvUploadQueue.h"
#include "import/ProcessSettings.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "import/tests/CloudListRun.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"

namespace {

using cloud::testing::FakeCloud;
using platform::http::testing::RecordedRequest;
using platform::http::testing::Reply;

class KeptStateRoadTest : public platform::db::testing::ScratchDatabaseTest, public CsvSandbox
{
  protected:
    std::string databasePrefix() const override { return "nvx_import_kept_state"; }

    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        start();
        m_cloud = std::make_unique<FakeCloud>();
        cnn().execute(SourceSamples::CreateTable);
        // FLOW every minute of 5 March 00:00 to 02:59: the runs of 01:00 to 03:00 write lines, later ones none.
        SourceSamples samples;
        for (int n = 0; n < 180; ++n) {
            samples.add("FLOW", vb::makeDate(2024, 3, 5, 0, n), n % 11);
        }
        cnn().execute(samples.insertSql());
        writeWholeFile(m_home.file("in.csv"),
                       "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                       "FLOW,00:00,23:59,SAME,AVERAGE,1,2,F\r\n");
        importing::setCsvUploadLockPatience(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            importing::setCsvUploadLockPatience(std::chrono::milliseconds(10000));
            importing::setCsvCommitStepHook({});
            m_cloud.reset();
            importing::setSourceEngineFactory({});
            importing::myCustomSource().reset();
            importing::setCsvRunHooks({});
            importing::setCloudServices({});
            cloud::setActivitySink({});
            foundation::setServiceMode(false);
            stop();
        }
        ScratchDatabaseTest::TearDown();
    }

    void addActivityLine(const std::string& text) override
    {
        CsvSandbox::addActivityLine(text);
        if (m_onLine) {
            m_onLine(text);
        }
    }

    void writeConfiguration(const std::map<std::string, std::string>& extra)
    {
        saveCloudListConfiguration(scratch().server(), scratch().name(), m_home, extra);
    }

    // One service tick at the hour given, the program started as the service.
    void runService(int hour)
    {
        m_activity.clear();
        setNow(vb::makeDate(2024, 3, 5, hour, 0, 0));
        runServiceTick();
    }

    // How many times the fake received each file, by name.
    std::map<std::string, int> received() const
    {
        std::map<std::string, int> counts;
        for (const RecordedRequest& r : m_cloud->requests()) {
            if (FakeCloud::routeOf(r) == "upload" && !r.parts.empty()) {
                ++counts[r.parts[0].filename];
            }
        }
        return counts;
    }

    // Whether a line of the last run names the file.
    bool named(const std::string& file) const
    {
        return std::any_of(m_activity.begin(), m_activity.end(), [&](const std::string& line) {
            return line.find(file) != std::string::npos;
        });
    }

    // Whether the upload list or a commit journal still keeps the file.
    bool keptSomewhere(const std::string& file) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            const std::string name = entry.path().filename().string();
            if ((name == "v58237.csvupload" || entry.path().extension() == ".csvjournal") &&
                readWholeFile(entry.path().string()).find(file) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string list() const { return m_home.file("v58237.csvupload"); }

    // The pending side files of the output folder.
    std::set<std::string> sideFiles() const
    {
        std::set<std::string> sides;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.file("out"))) {
            if (entry.path().string().ends_with(".v58237-pending")) {
                sides.insert(entry.path().string());
            }
        }
        return sides;
    }

    // A journal keeps the side files it names, and a side file left is one a journal names.
    void expectJournalsOwnTheSideFiles(const std::set<std::string>& others) const
    {
        std::set<std::string> named;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            if (entry.path().extension() == ".csvjournal") {
                for (const importing::CsvJournal::Entry& e :
                     importing::CsvJournal::parse(readWholeFile(entry.path().string())).entries) {
                    EXPECT_TRUE(std::filesystem::exists(e.side)) << e.side;
                    named.insert(e.side);
                }
            }
        }
        for (const std::string& side : sideFiles()) {
            EXPECT_TRUE(named.count(side) != 0 || others.count(side) != 0) << side << " is named by no journal";
        }
    }

    // Another process holds a journal's name with a folder, so that it can be neither rewritten nor removed,
    // from the first commit's last step, and from the line given, until the line that says its files could
    // not be queued.
    void blockJournalRewrite(const std::string& fromLine)
    {
        auto text = std::make_shared<std::map<std::string, std::string>>(); // by journal
        const auto block = [this, text] {
            for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
                if (entry.path().extension() == ".csvjournal" && entry.is_regular_file()) {
                    (*text)[entry.path().string()] = readWholeFile(entry.path().string());
                    std::filesystem::remove(entry.path());
                    std::filesystem::create_directories(entry.path() / "in-the-way");
                }
            }
        };
        auto first = std::make_shared<bool>(true);
        importing::setCsvCommitStepHook([block, first](const char* step) {
            if (std::string(step) == "applied" && std::exchange(*first, false)) {
                block();
            }
        });
        m_onLine = [block, text, fromLine](const std::string& line) {
            if (line == fromLine) {
                block();
            } else if (line.rfind("The committed CSV file(s) ", 0) == 0) {
                for (const auto& [path, kept] : *text) {
                    std::filesystem::remove_all(path);
                    writeWholeFile(path, kept);
                }
                text->clear();
            }
        };
    }

    std::unique_ptr<FakeCloud> m_cloud;
    std::function<void(const std::string&)> m_onLine;
};

TEST_F(KeptStateRoadTest, EveryCommittedFileReachesTheCloudOnceWhateverTheUploadListHolds)
{
    struct Case
    {
        const char* name;
        std::function<void()> damage; // after the first run, in which the cloud was out
        std::function<void()> repair; // what the operator does after the second run, if anything
        bool secondRunFails;
        bool twoStarts = false; // the damage stays for one more start, of a run that writes nothing new
    };
    const auto edit = [](const std::string& path, const std::string& from, const std::string& to) {
        const std::string text = readWholeFile(path);
        ASSERT_NE(text.find(from), std::string::npos) << text;
        writeWholeFile(path, vb::Replace(text, from, to));
    };
    const std::string first = "plant_20240305_0200.csv";
    const std::string junk = "QUEUE\t3\r\nnot a line of this program\r\n";
    const std::string stray = out("plant_20240305_0400.csv.v58237-pending"); // another folder's commit
    const Case cases[] = {
        {"one unreadable line",
         [&] { edit(list(), first + "\t0\t0", first + "\tx\t0"); },
         [&] { edit(list(), first + "\tx\t0", first + "\t0\t0"); },
         true},
        {"a generation that is no count",
         [&] { edit(list(), first + "\t0\t0", first + "\t0\tx"); },
         [&] { edit(list(), first + "\t0\tx", first + "\t0\t0"); },
         true},
        {"a FILE line with a field more",
         [&] { edit(list(), first + "\t0\t0", first + "\t0\t0\t1"); },
         [&] { edit(list(), first + "\t0\t0\t1", first + "\t0\t0"); },
         true},
        // Read as the file's, it would tell that the file went already.
        {"a SENT line of another file among the file's lines",
         [&] { edit(list(), first + "\t0\t0\r\n", first + "\t0\t0\r\nSENT\tother.csv\tOP-X\r\n"); },
         [&] { edit(list(), "SENT\tother.csv\tOP-X\r\n", ""); },
         true},
        {"a line of no file before the files",
         [&] { edit(list(), "QUEUE\t3\r\n", junk); },
         [&] { edit(list(), junk, "QUEUE\t3\r\n"); }, // where the operator was told it is
         true},
        {"a names-only list with a control character in a line",
         [&] { writeWholeFile(list(), out(first) + "\r\n" + out(first) + "\x01\r\n"); },
         [&] { edit(list(), out(first) + "\x01\r\n", ""); },
         true},
        {"a count of six digits", [&] { edit(list(), first + "\t0\t0", first + "\t123456\t0"); }, nullptr, false},
        {"unknown QUEUE version",
         [&] { edit(list(), "QUEUE\t3", "QUEUE\t4"); },
         [&] { edit(list(), "QUEUE\t4", "QUEUE\t3"); },
         true},
        // Found again: the output files changed since the last upload that left none waiting.
        // No file that is not an output file, nor a commit's side file, is taken for one.
        {"a list that cannot be read at all",
         [&] {
             std::filesystem::remove(list());
             std::filesystem::create_directory(list());
             writeWholeFile(out("notes.csv"), "not an output file\r\n");
             writeWholeFile(stray, std::string(importing::CommonFacilityWriterCSV::HeaderLine) + "\r\n1,2,3,4\r\n");
         },
         nullptr,
         true},
        {"the lock not available at the commit",
         [&] {
             // Another process holds the lock from before the start (a change it makes, no damage) until
             // the run has said that the commit's files could not be queued.
             auto held = std::make_shared<std::unique_ptr<foundation::FileLock>>(std::make_unique<foundation::FileLock>(
                 m_home.file("v58237.csvupload.lock"), std::chrono::milliseconds(0)));
             ASSERT_TRUE((*held)->held());
             m_onLine = [held](const std::string& line) {
                 if (line.rfind("The committed CSV file(s) ", 0) == 0) {
                     held->reset();
                 }
             };
         },
         nullptr,
         true},
        // The upload's end cannot change the list: the last complete upload stays the one it was.
        {"the cloud refuses every file and the lock is taken meanwhile",
         [&] {
             Reply refused;
             refused.status = 400;
             refused.body = "{\"status\":400}";
             m_cloud->answerAlways("upload", refused);
             auto held = std::make_shared<std::unique_ptr<foundation::FileLock>>();
             m_onLine = [this, held](const std::string& line) {
                 if (line.rfind("Upload failed for ", 0) == 0 && !*held) {
                     *held = std::make_unique<foundation::FileLock>(m_home.file("v58237.csvupload.lock"),
                                                                    std::chrono::milliseconds(0));
                     ASSERT_TRUE((*held)->held());
                 } else if (line.rfind("Unable to keep the list of CSV files to upload: its lock", 0) == 0) {
                     held->reset();
                 }
             };
         },
         [&] {
             EXPECT_EQ(activityCount("Unable to keep the list of CSV files to upload: its lock"), 1)
                 << "the upload's end found the list locked";
             m_cloud->answerAlways("upload", std::nullopt);
             m_cloud->clear(); // what it refused
         },
         false},
        {"the lock's name is a folder",
         [&] {
             std::filesystem::remove(m_home.file("v58237.csvupload.lock"));
             std::filesystem::create_directory(m_home.file("v58237.csvupload.lock"));
         },
         [&] { std::filesystem::remove(m_home.file("v58237.csvupload.lock")); },
         true,
         true},
        // The journal stays whole, with its side files, at the commit and at the start that completes it.
        {"the lock's name is a folder and the journal cannot be rewritten",
         [&] {
             std::filesystem::remove(m_home.file("v58237.csvupload.lock"));
             std::filesystem::create_directory(m_home.file("v58237.csvupload.lock"));
             blockJournalRewrite("Completed the CSV output of an interrupted run.");
         },
         [&] { std::filesystem::remove(m_home.file("v58237.csvupload.lock")); },
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installation each time (the service keeps its lock on the folder itself).
        std::filesystem::remove_all(m_home.file("out"));
        std::filesystem::create_directories(m_home.file("out"));
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            if (entry.path().filename().string().rfind("v58237.csvupload", 0) == 0) {
                std::filesystem::remove_all(entry.path());
            }
        }
        m_cloud.reset(); // the old fake resets the transport settings when it goes
        m_cloud = std::make_unique<FakeCloud>();
        writeConfiguration(
            {{"CSV\\CSV_EXPORT", "YES"}, {std::string(importing::key::DefaultLastRun), "03-05-2024 00:00:00"}});

        // The first run's file goes at once; the second's waits: the cloud is out.
        runService(1);
        ASSERT_TRUE(activityHas("File upload succeeded.")) << testing::PrintToString(m_activity);
        std::map<std::string, int> taken = received();
        ASSERT_EQ(taken, (std::map<std::string, int>{{"plant_20240305_0100.csv", 1}}));
        Reply out;
        out.status = 503;
        out.body = "{\"status\":503}";
        m_cloud->answerAlways("upload", out);
        runService(2);
        ASSERT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        m_cloud->answerAlways("upload", std::nullopt);
        m_cloud->clear(); // what it refused

        const std::string stamp = readWholeFile(m_home.file("v58237.csvupload.uploaded"));
        c.damage();
        const std::string damaged = readWholeFile(list());
        const std::set<std::string> others = sideFiles();
        runService(3);
        EXPECT_EQ(activityHas("Import terminated with error(s)."), c.secondRunFails)
            << testing::PrintToString(m_activity);
        // Only a lock that cannot be used is named: one another process holds is waited for by each change.
        const bool lockUnusable = std::filesystem::is_directory(m_home.file("v58237.csvupload.lock"));
        EXPECT_EQ(std::any_of(m_activity.begin(),
                              m_activity.end(),
                              [](const std::string& line) {
                                  return line.find("of the list of CSV files to upload could not be taken") !=
                                         std::string::npos;
                              }),
                  lockUnusable)
            << testing::PrintToString(m_activity);
        // The last complete upload is the last that left the list empty.
        if (readWholeFile(m_home.file("v58237.csvupload.uploaded")) != stamp) {
            EXPECT_EQ(readWholeFile(list()), "QUEUE\t3\r\n") << "the last complete upload moved while files wait";
        }
        expectJournalsOwnTheSideFiles(others);
        if (c.twoStarts) {
            m_activity.clear();
            setNow(vb::makeDate(2024, 3, 5, 3, 30, 0));
            runServiceTick();
            EXPECT_TRUE(activityHas("Import terminated with error(s).")) << testing::PrintToString(m_activity);
            expectJournalsOwnTheSideFiles(others);
        }
        importing::setCsvCommitStepHook({});
        m_onLine = nullptr;
        // No file leaves unsent and unnamed: what did not reach the cloud is named by the run that ended
        // with errors, and stays in the list or a journal.
        for (const std::string& file : {first, std::string("plant_20240305_0300.csv")}) {
            SCOPED_TRACE(file);
            if (received()[file] == 0) {
                EXPECT_TRUE(c.secondRunFails);
                EXPECT_TRUE(keptSomewhere(file));
                EXPECT_TRUE(named(file) || readWholeFile(list()) == damaged) << testing::PrintToString(m_activity);
            }
        }
        if (damaged.find("QUEUE\t4") != std::string::npos) {
            EXPECT_EQ(readWholeFile(list()), damaged) << "a later version's list is not written over";
        }

        if (c.repair) {
            c.repair();
        }
        runService(4);
        EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        EXPECT_TRUE(activityHas("File upload succeeded.")) << testing::PrintToString(m_activity);
        for (const auto& [file, times] : received()) {
            taken[file] += times;
        }
        EXPECT_EQ(
            taken,
            (std::map<std::string, int>{{"plant_20240305_0100.csv", 1}, {first, 1}, {"plant_20240305_0300.csv", 1}}));
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path())) {
            EXPECT_NE(entry.path().extension(), ".csvjournal") << "every commit settled";
        }
    }
}

TEST_F(KeptStateRoadTest, AListLineRetryPointThatCannotBeReadSurvivesTheRunsSave)
{
    // A hand edit gave the seconds a letter; the run stores its last run in the same file.
    const std::string line = "tag 0123456789abcdef\t12345x\tFLOW (list line 1)\tits read failed";
    writeConfiguration({{std::string(importing::key::CsvLineRetry), line},
                        {std::string(importing::key::DefaultLastRun), "03-05-2024 00:00:00"}});
    runService(2);
    EXPECT_TRUE(activityHas("The retry point '" + vb::Replace(line, "\t", "<TAB>") + "' in " +
                            importing::key::CsvLineRetry +
                            " could not be read; its slots are not imported until it is corrected or deleted."))
        << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("Import terminated with error(s)."));
    EXPECT_EQ(fileLines(out("plant_20240305_0200.csv")).size(), 9u) << "the header and the eight slots of the range";
    foundation::NVXConfiguration& config = foundation::AppConfig();
    ASSERT_TRUE(config.ReadConfig());
    EXPECT_EQ(config.item(importing::key::DefaultLastRun), "03-05-2024 02:00:00");
    EXPECT_EQ(config.item(importing::key::CsvLineRetry), line);
}

} // namespace
