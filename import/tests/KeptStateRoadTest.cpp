// What the program keeps for itself on the CSV-listed road (the upload list, the list lines' retry points)
// when it holds something the program cannot read, or cannot be changed: service runs against the private
// MariaDB source and the fake cloud on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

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
    };
    const auto edit = [](const std::string& path, const std::string& from, const std::string& to) {
        const std::string text = readWholeFile(path);
        ASSERT_NE(text.find(from), std::string::npos) << text;
        writeWholeFile(path, vb::Replace(text, from, to));
    };
    const std::string first = "plant_20240305_0200.csv";
    const Case cases[] = {
        {"one unreadable line",
         [&] { edit(list(), first + "\t0\t0", first + "\tx\t0"); },
         [&] { edit(list(), first + "\tx\t0", first + "\t0\t0"); },
         true},
        {"a count of six digits", [&] { edit(list(), first + "\t0\t0", first + "\t123456\t0"); }, nullptr, false},
        {"unknown QUEUE version",
         [&] { edit(list(), "QUEUE\t3", "QUEUE\t4"); },
         [&] { edit(list(), "QUEUE\t4", "QUEUE\t3"); },
         true},
        // Found again: the output files changed since the last upload that left none waiting.
        {"a list that cannot be read at all",
         [&] {
             std::filesystem::remove(list());
             std::filesystem::create_directory(list());
         },
         nullptr,
         true},
        {"the lock not available at the commit",
         [&] {
             // Another process holds the lock from the moment the commit's lines are in place until the
             // run has said that they could not be queued.
             auto held = std::make_shared<std::unique_ptr<foundation::FileLock>>();
             importing::setCsvCommitStepHook([this, held](const char* step) {
                 if (std::string(step) == "applied") {
                     *held = std::make_unique<foundation::FileLock>(m_home.file("v58237.csvupload.lock"),
                                                                    std::chrono::milliseconds(0));
                     ASSERT_TRUE((*held)->held());
                 }
             });
             m_onLine = [held](const std::string& line) {
                 if (line.rfind("The committed CSV file(s) ", 0) == 0) {
                     held->reset();
                 }
             };
         },
         nullptr,
         true},
        {"the lock's name is a folder",
         [&] {
             std::filesystem::remove(m_home.file("v58237.csvupload.lock"));
             std::filesystem::create_directory(m_home.file("v58237.csvupload.lock"));
         },
         [&] { std::filesystem::remove(m_home.file("v58237.csvupload.lock")); },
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

        c.damage();
        const std::string damaged = readWholeFile(list());
        runService(3);
        importing::setCsvCommitStepHook({});
        m_onLine = nullptr;
        EXPECT_EQ(activityHas("Import terminated with error(s)."), c.secondRunFails)
            << testing::PrintToString(m_activity);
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
