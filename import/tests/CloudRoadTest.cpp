// The CSV-listed road with the cloud exchange, against the private MariaDB source and the fake cloud on
// 127.0.0.1: a service run that uploads every file it wrote, and a run whose variable list is rebuilt
// from the cloud's catalogue first.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonGlobals.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/CsvCommit.h"
#include "import/CsvOutputState.h"
#include "import/CsvRuns.h"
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

class CloudRoadTest : public platform::db::testing::ScratchDatabaseTest, public CsvSandbox
{
  protected:
    std::string databasePrefix() const override { return "nvx_import_cloud_road"; }

    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        start();
        setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
        m_cloud = std::make_unique<FakeCloud>();
        cnn().execute(SourceSamples::CreateTable);
        // FLOW, TEMP and PRESSURE every minute of 5 March 00:00 to 02:59, LEVEL every hour of the 4th.
        for (int n = 0; n < 180; ++n) {
            m_source.add("FLOW", vb::makeDate(2024, 3, 5, 0, n), (n * 37) % 101 / 4.0);
            m_source.add("TEMP", vb::makeDate(2024, 3, 5, 0, n), 20 + (n * 13) % 17 / 8.0 + n / 40);
            m_source.add("PRESSURE", vb::makeDate(2024, 3, 5, 0, n), 1 + n % 7);
        }
        for (int h = 0; h < 24; ++h) {
            m_source.add("LEVEL", vb::makeDate(2024, 3, 4, h), 3.0 - h / 7.0);
        }
        cnn().execute(m_source.insertSql());
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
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

    void writeConfiguration(const std::map<std::string, std::string>& extra)
    {
        saveCloudListConfiguration(scratch().server(), scratch().name(), m_home, extra);
    }
    void runService() { runServiceTick(); }

    // The rows of one variable over the run's range: its slots that hold samples, up to 02:00 on the 5th.
    std::vector<std::string> rowsOf(const std::string& tag, const std::string& statistic, char type, int decimals) const
    {
        const int minutes = type == 'F' ? 15 : type == 'H' ? 60 : 1440;
        std::vector<std::string> rows;
        for (vb::VbDate at = vb::makeDate(2024, 3, 4); vb::compareDates(vb::DateAdd("n", minutes, at), m_now) <= 0;
             at = vb::DateAdd("n", minutes, at)) {
            const vb::VbDate to = vb::DateAdd("n", minutes, at);
            const auto& samples = m_source.of(tag);
            const bool any = std::any_of(samples.begin(), samples.end(), [&](const SourceSamples::Sample& s) {
                return vb::compareDates(s.at, at) >= 0 && vb::compareDates(s.at, to) < 0;
            });
            if (any) {
                rows.push_back(
                    SourceSamples::line(at, minutes, tag, m_source.expected(tag, statistic, at, to, decimals)));
            }
        }
        return rows;
    }

    // The uploads the fake received: operation id, file name and content, in order.
    std::vector<std::vector<std::string>> uploads() const
    {
        std::vector<std::vector<std::string>> out;
        for (const RecordedRequest& r : m_cloud->requests()) {
            if (FakeCloud::routeOf(r) == "upload") {
                EXPECT_EQ(r.parts.size(), 1u);
                const std::string plant = r.path.substr(r.path.find("/v1/") + 4);
                out.push_back({plant.substr(0, plant.find('/')),
                               r.parts.empty() ? "" : r.parts[0].filename,
                               r.parts.empty() ? "" : r.parts[0].content});
            }
        }
        return out;
    }

    // What the run wrote, file by file, as the fake should have received it.
    std::vector<std::vector<std::string>> writtenFiles() const
    {
        std::vector<std::vector<std::string>> out;
        for (const std::string& path : importing::csvOutputState().CsvFileList) {
            out.push_back({"OP-X", path.substr(path.rfind('/') + 1), readWholeFile(path)});
        }
        return out;
    }

    std::unique_ptr<FakeCloud> m_cloud;
    SourceSamples m_source;
};

const char* const InputList = "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                              "FLOW,00:00,23:59,SAME,AVERAGE,1,2,F\r\n"
                              "TEMP,00:00,23:59,SAME,MAXIMUM,1,1,H\r\n"
                              "LEVEL,00:00,23:59,SAME,LAST,1,3,P\r\n";

TEST_F(CloudRoadTest, ServiceRunUploadsEveryFileItWrote)
{
    writeWholeFile(m_home.file("in.csv"), InputList);
    writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}, {"CSV\\CSV_OUT_MAXROWS", "5"}});
    runService();

    ASSERT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("File upload succeeded.")) << testing::PrintToString(m_activity);
    // Eleven rows at five a file: three files, each sent once, in the order written, to the operation.
    const auto written = writtenFiles();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2][1], "plant_20240305_0200(2).csv");
    EXPECT_EQ(uploads(), written);
    EXPECT_EQ(m_cloud->routes(), (std::vector<std::string>{"token", "upload", "upload", "upload"}));
    // Between them the uploaded files hold the source's statistics of the listed variables.
    std::vector<std::string> want;
    for (const auto& rows :
         {rowsOf("FLOW", "AVERAGE", 'F', 2), rowsOf("TEMP", "MAXIMUM", 'H', 1), rowsOf("LEVEL", "LAST", 'P', 3)}) {
        want.insert(want.end(), rows.begin(), rows.end());
    }
    std::vector<std::string> got;
    for (const std::string& path : importing::csvOutputState().CsvFileList) {
        const std::vector<std::string> lines = fileLines(path);
        got.insert(got.end(), lines.begin() + 1, lines.end());
    }
    EXPECT_EQ(got, want);
    // The cloud's own lines reach the activity log.
    EXPECT_EQ(activityCount("Upload succeeded for  - Plant X"), 3) << testing::PrintToString(m_activity);
}

TEST_F(CloudRoadTest, OneRefusedUploadFailsTheRunsUpload)
{
    // 201 Created is the one answer that means the file was taken; 200 and 500 are refusals.
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        m_activity.clear();
        std::filesystem::remove_all(m_home.file("out"));
        std::filesystem::create_directories(m_home.file("out"));
        std::filesystem::remove(m_home.file("v58237.csvupload")); // a fresh installation each time
        m_cloud.reset(); // the old fake resets the transport settings when it goes
        m_cloud = std::make_unique<FakeCloud>();
        Reply created;
        created.status = 201;
        created.body = "{\"importedRecords\":5}";
        Reply refused;
        refused.status = status;
        refused.body = "{\"status\":" + std::to_string(status) + "}";
        m_cloud->script("upload", created);
        m_cloud->script("upload", refused);
        writeWholeFile(m_home.file("in.csv"), InputList);
        writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}, {"CSV\\CSV_OUT_MAXROWS", "5"}});
        runService();

        EXPECT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
        EXPECT_TRUE(activityHas("File upload failed.")) << testing::PrintToString(m_activity);
        EXPECT_FALSE(activityHas("File upload succeeded."));
        // The refusal stops nothing: every file is still offered.
        EXPECT_EQ(uploads(), writtenFiles());
        EXPECT_EQ(activityCount("Upload failed for "), 1);
        EXPECT_EQ(activityCount("Upload succeeded for "), 2);
    }
}

TEST_F(CloudRoadTest, AFileCompletedByARestartGoesWithTheNextUpload)
{
    writeWholeFile(m_home.file("in.csv"), InputList);
    writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}});
    // The first tick is killed once its last run is stored, before its lines are in place.
    ASSERT_NO_FATAL_FAILURE(runKilledAtCommitStep("stored", [this] { runService(); }));
    const std::string first = out("plant_20240305_0200.csv");
    ASSERT_FALSE(std::filesystem::exists(first));

    // The next tick, an hour later, completes that file, writes its own and sends both.
    setNow(vb::makeDate(2024, 3, 5, 3, 0, 0));
    runService();
    EXPECT_TRUE(activityHas("Completed the CSV output of an interrupted run.")) << testing::PrintToString(m_activity);
    EXPECT_TRUE(activityHas("Import was successful."));
    EXPECT_TRUE(activityHas("File upload succeeded."));
    const std::string second = out("plant_20240305_0300.csv");
    EXPECT_EQ(uploads(),
              (std::vector<std::vector<std::string>>{{"OP-X", "plant_20240305_0200.csv", readWholeFile(first)},
                                                     {"OP-X", "plant_20240305_0300.csv", readWholeFile(second)}}));
    EXPECT_EQ(fileLines(first).size(), 12u) << "the header and the eleven rows of the first tick";
}

// How many times the fake received each file, by name.
std::map<std::string, int> uploadCounts(const std::vector<std::vector<std::string>>& uploads)
{
    std::map<std::string, int> counts;
    for (const auto& u : uploads) {
        ++counts[u[1]];
    }
    return counts;
}

// The output files that hold a line besides their header: the files the cloud is to receive.
std::vector<std::string> filesWithLines(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (fileLines(entry.path().string()).size() > 1) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every output file with lines received once, but `except` received `times` times.
void expectEachFileOnce(const std::string& folder,
                        const std::vector<std::vector<std::string>>& uploads,
                        const std::string& except,
                        int times)
{
    std::map<std::string, int> want;
    for (const std::string& file : filesWithLines(folder)) {
        want[file.substr(file.rfind('/') + 1)] = 1;
    }
    want[except] = times;
    EXPECT_EQ(uploadCounts(uploads), want);
}

TEST_F(CloudRoadTest, AFileTheCloudRefusesHoldsUpNoOtherAndGoesOnceTaken)
{
    writeWholeFile(m_home.file("in.csv"), InputList);
    writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}, {"CSV\\CSV_OUT_MAXROWS", "5"}});
    Reply created;
    created.status = 201;
    created.body = "{}";
    Reply refused;
    refused.status = 400;
    refused.body = "{\"status\":400}";
    // Run 1 writes three files and the cloud refuses the second; runs 2 and 3 send it first and it is
    // refused again; run 4 sends it and it is taken.
    const std::vector<std::vector<Reply>> answers = {
        {created, refused, created}, {refused, created}, {refused}, {created}};
    for (size_t run = 0; run < answers.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        m_activity.clear();
        for (const Reply& r : answers[run]) {
            m_cloud->script("upload", r);
        }
        setNow(vb::makeDate(2024, 3, 5, 2 + static_cast<int>(run), 0, 0));
        runService();
        if (run < 3) {
            EXPECT_TRUE(activityHas("1 CSV file(s) wait for the next upload: the cloud answered 400 for Plant X."))
                << testing::PrintToString(m_activity);
        } else {
            EXPECT_EQ(activityCount("1 CSV file(s) wait"), 0) << testing::PrintToString(m_activity);
        }
    }
    expectEachFileOnce(m_home.file("out"), uploads(), "plant_20240305_0200(1).csv", 4);
}

TEST_F(CloudRoadTest, AFileRefusedRunAfterRunIsSetAsideWithALine)
{
    writeWholeFile(m_home.file("in.csv"), InputList);
    writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}});
    Reply refused;
    refused.status = 400;
    refused.body = "{\"status\":400}";
    const std::string file = out("plant_20240305_0200.csv");
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        m_activity.clear();
        m_cloud->script("upload", refused);
        // From the third hour on the source has nothing new: the runs write no file of their own.
        setNow(vb::makeDate(2024, 3, 5, 2 + run * 2, 0, 0));
        runService();
        EXPECT_EQ(activityHas("The CSV file '" + file +
                              "' is set aside after 5 runs whose upload of it was refused (the "
                              "cloud answered 400 for Plant X); it is not uploaded again."),
                  run == 4)
            << testing::PrintToString(m_activity);
    }
    EXPECT_EQ(uploadCounts(uploads())["plant_20240305_0200.csv"], 5);
}

TEST_F(CloudRoadTest, AnOutageSetsNothingAsideAndEveryFileGoesOnceTheCloudAnswers)
{
    struct Case
    {
        const char* name;
        int status; // of every upload during the outage; 0: no answer at all
        const char* reason;
    };
    const Case cases[] = {
        {"503", 503, "the cloud answered 503 for Plant X"},
        {"429", 429, "the cloud answered 429 for Plant X"},
        {"401, also with a fresh token", 401, "the cloud answered 401 for Plant X"},
        {"unreachable", 0, "the cloud could not be reached ("},
    };
    const auto waitLines = [this](const std::string& reason) {
        return std::count_if(m_activity.begin(), m_activity.end(), [&](const std::string& line) {
            return line.find(" CSV file(s) wait for the next upload: " + reason) != std::string::npos;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_home.file("out"));
        std::filesystem::create_directories(m_home.file("out"));
        std::filesystem::remove(m_home.file("v58237.csvupload")); // a fresh installation each time
        std::filesystem::remove(m_home.file("v58237.xml"));
        m_cloud.reset(); // the old fake resets the transport settings when it goes
        m_cloud = std::make_unique<FakeCloud>();
        writeWholeFile(m_home.file("in.csv"), InputList);
        writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}});
        // Six hourly runs in the outage (the first two write lines, the rest nothing new), then one
        // with the cloud back, then one more with nothing new.
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            m_activity.clear();
            const bool outage = run < 6;
            m_cloud->setReachable(!outage || c.status != 0);
            Reply answer;
            answer.status = c.status;
            answer.body = "{\"status\":" + std::to_string(c.status) + "}";
            m_cloud->answerAlways("upload", outage && c.status != 0 ? std::optional<Reply>(answer) : std::nullopt);
            if (run == 6) {
                m_cloud->clear();
            }
            setNow(vb::makeDate(2024, 3, 5, 2 + run, 0, 0));
            runService();
            ASSERT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
            EXPECT_EQ(activityCount("The CSV file '"), 0) << "nothing is set aside";
            EXPECT_EQ(waitLines(c.reason), outage ? 1 : 0) << testing::PrintToString(m_activity);
            // A successful run with nothing new to send still says its upload succeeded.
            EXPECT_EQ(activityHas("File upload succeeded."), !outage) << testing::PrintToString(m_activity);
        }
        // The run after the outage sent each file with lines once, whole; the run after it, with no
        // new line, sent nothing.
        std::vector<std::vector<std::string>> want;
        for (const std::string& file : filesWithLines(m_home.file("out"))) {
            want.push_back({"OP-X", file.substr(file.rfind('/') + 1), readWholeFile(file)});
        }
        ASSERT_EQ(want.size(), 2u) << "the files of 02:00 and 03:00";
        EXPECT_EQ(uploads(), want);
        EXPECT_FALSE(activityHas("File upload failed."));
    }
}

TEST_F(CloudRoadTest, AKillDuringTheUploadsSendsAtMostTheFileInFlightAgain)
{
    writeWholeFile(m_home.file("in.csv"), InputList);
    writeConfiguration({{"CSV\\CSV_EXPORT", "YES"}, {"CSV\\CSV_OUT_MAXROWS", "2"}});
    // Killed once the cloud took the second file, before the list learnt it.
    struct KillAtSecondUpload : foundation::ActivitySink
    {
        int taken = 0;
        void addActivityLine(const std::string& text) override
        {
            if (text.rfind("Upload succeeded for ", 0) == 0 && ++taken == 2) {
                ::raise(SIGKILL);
            }
        }
    };
    runKilledAtCommitStep("never", [this] {
        static KillAtSecondUpload sink;
        foundation::setActivitySink(&sink);
        runService();
    });
    m_activity.clear();
    setNow(vb::makeDate(2024, 3, 5, 3, 0, 0));
    runService();
    EXPECT_TRUE(activityHas("File upload succeeded.")) << testing::PrintToString(m_activity);
    expectEachFileOnce(m_home.file("out"), uploads(), "plant_20240305_0200(1).csv", 2); // the file in flight
}

TEST_F(CloudRoadTest, ListFromTheCloudCatalogueIsImportedFromTheSource)
{
    // An earlier list names PRESSURE; the catalogue no longer does.
    writeWholeFile(m_home.file("in.csv"),
                   "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\nPRESSURE,00:00,23:59,SAME,AVERAGE,1,"
                   "2,F\r\n");
    m_cloud->setDescendants("OP-X",
                            "TT-COL",
                            FakeCloud::twinsAnswer({
                                FakeCloud::parameterTwin("ST-15", "2", true, "hist@@FLOW", "5"),
                                FakeCloud::parameterTwin("ST-15", "2", true, "hist@@PRESSURE", "2"), // not a tag
                                FakeCloud::parameterTwin("ST-1H", "1", true, "hist@@TEMP", "5"),
                                FakeCloud::parameterTwin("ST-1H", "1", true, "TEMP", "5"), // no Location
                                FakeCloud::parameterTwin("ST-D", "3", true, "hist@@LEVEL", "5"),
                            }));
    writeConfiguration({{"CSV\\CSV_IN_VARLIST_FROM_VEY", "TRUE"}});
    runService();

    ASSERT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
    EXPECT_EQ(m_cloud->routes(), (std::vector<std::string>{"token", "types", "subtypes", "descendants"}));
    EXPECT_EQ(readWholeFile(m_home.file("in.csv")),
              "Location,Test,Ud1,DecPlaces,VarType\r\nhist,FLOW,,2,F\r\nhist,TEMP,,1,H\r\nhist,LEVEL,,3,P\r\n");
    // The reader takes each five-field row as its tag over the whole day, averaged, at the row's decimal
    // places and type; the files name the tag without its table.
    std::vector<std::string> want = {"\"StartTime\",\"StopTime\",\"Tag\",\"Value\""};
    for (const auto& rows :
         {rowsOf("FLOW", "AVERAGE", 'F', 2), rowsOf("TEMP", "AVERAGE", 'H', 1), rowsOf("LEVEL", "AVERAGE", 'P', 3)}) {
        ASSERT_FALSE(rows.empty());
        want.insert(want.end(), rows.begin(), rows.end());
    }
    ASSERT_EQ(importing::csvOutputState().CsvFileList.size(), 1u);
    EXPECT_EQ(fileLines(out("plant_20240305_0200.csv")), want);
}

TEST_F(CloudRoadTest, FailingCatalogueStopsTheRunBeforeAnyImport)
{
    const std::string earlier = std::string(InputList);
    struct Case
    {
        const char* name;
        const char* route;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"login refused", "token", 400, "{\"error\":\"invalid_grant\",\"error_description\":\"bad\"}"},
        {"parameters refused", "descendants", 500, "{\"status\":500}"},
        {"no parameters", "descendants", 200, FakeCloud::twinsAnswer({})},
        {"no tag bindings",
         "descendants",
         200,
         FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-15", "2", true, "hist@@FLOW", "2")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_activity.clear();
        m_cloud.reset(); // the old fake resets the transport settings when it goes
        m_cloud = std::make_unique<FakeCloud>();
        Reply reply;
        reply.status = c.status;
        reply.body = c.body;
        m_cloud->script(c.route, reply);
        writeWholeFile(m_home.file("in.csv"), earlier);
        writeConfiguration({{"CSV\\CSV_IN_VARLIST_FROM_VEY", "TRUE"}, {"CSV\\CSV_EXPORT", "YES"}});
        runService();

        EXPECT_TRUE(activityHas("Unable to Create VarList csv file from Vey!")) << testing::PrintToString(m_activity);
        EXPECT_FALSE(activityHas("Import started. Output to CSV."));
        EXPECT_FALSE(activityHas("Import was successful."));
        EXPECT_EQ(readWholeFile(m_home.file("in.csv")), earlier); // the last good list stays
        EXPECT_TRUE(std::filesystem::is_empty(m_home.file("out")));
        const std::vector<std::string> routes = m_cloud->routes();
        ASSERT_FALSE(routes.empty());
        EXPECT_EQ(routes.front(), "token");
        EXPECT_EQ(std::count(routes.begin(), routes.end(), "upload"), 0);
    }
}

} // namespace
