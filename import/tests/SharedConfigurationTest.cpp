// The built program as the service on the CSV road and this test as the interactive program, both on
// one application folder and its configuration file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/NVXConfiguration.h"
#include "foundation/vb/VbDate.h"
#include "import/ConfigKeys.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"

namespace {

class SharedConfiguration : public platform::db::testing::ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_import_shared_config"; }

    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        platform::xml::installXmlComponent();
        std::filesystem::create_directories(m_home.file("out"));
        cnn().execute(SourceSamples::CreateTable);
        // A sample every minute of the last three hours: each run finds quarter-hours to write.
        const vb::VbDate from = vb::DateAdd("h", -3, vb::Now());
        SourceSamples samples;
        for (int n = 0; n < 200; ++n) {
            samples.add("FLOW", vb::DateAdd("n", n, from), n % 17 / 4.0);
        }
        cnn().execute(samples.insertSql());
        std::ofstream(m_home.file("in.csv"), std::ios::binary)
            << "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
               "FLOW,00:00,23:59,SAME,AVERAGE,1,2,F\r\n";

        auto config = program();
        auto keys = csvListRunKeys(scratch().server(), scratch().name(), m_home);
        keys[importing::key::DefaultLastRun] = importing::configDateText(from);
        keys["OPTIONS\\LOG_VERBOSITY"] = "1";
        keys[importing::key::Minutely] = "YES";
        keys[importing::key::MinutelyMinute] = "30";
        for (const auto& [key, value] : keys) {
            config->setItem(key, value);
        }
        ASSERT_TRUE(config->SaveConfig());
    }
    void TearDown() override
    {
        if (m_service > 0) {
            ::kill(m_service, SIGKILL);
            ::waitpid(m_service, nullptr, 0);
        }
        ScratchDatabaseTest::TearDown();
    }

    // The configuration as a program started now holds it.
    std::unique_ptr<foundation::NVXConfiguration> program() const
    {
        auto config = std::make_unique<foundation::NVXConfiguration>();
        config->setPath(m_home.file("v58237.xml"));
        importing::defineRunControlKeys(*config, vb::Now());
        source::DefineSourceConfigDefaults(*config);
        EXPECT_TRUE(config->ReadConfig());
        return config;
    }

    std::string logText() const
    {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.file("log"), ec)) {
            all += readWholeFile(entry.path().string());
        }
        return all;
    }

    // Starts the service and waits (bounded) until its first run has ended; then it is stopped.
    void runServiceOnce()
    {
        const size_t before = count(logText(), "Going to Sleep mode.");
        m_service = ::fork();
        ASSERT_GE(m_service, 0);
        if (m_service == 0) {
            ::setenv("V58237_HOME", m_home.path().c_str(), 1);
            ::execl(V58237_PROGRAM, V58237_PROGRAM, "NTSERVICE", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool slept = false;
        for (int i = 0; i < 1200 && !slept; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            slept = count(logText(), "Going to Sleep mode.") > before;
        }
        ::kill(m_service, SIGTERM);
        ::waitpid(m_service, nullptr, 0);
        m_service = -1;
        ASSERT_TRUE(slept) << logText();
    }

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    // Every data line of every output file, with how often it was written.
    std::map<std::string, int> outputLines() const
    {
        std::map<std::string, int> lines;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.file("out"))) {
            const std::vector<std::string> file = fileLines(entry.path().string());
            for (size_t i = 1; i < file.size(); ++i) {
                ++lines[file[i]];
            }
        }
        return lines;
    }

    TempFolder m_home;
    pid_t m_service = -1;
};

TEST_F(SharedConfiguration, TheServicesLastRunAndTheOperatorsScheduleBothSurviveAndNoLineIsWrittenTwice)
{
    // The interactive program starts, then a service run stores its last run.
    auto interactive = program();
    const std::string initialLastRun = interactive->item(importing::key::DefaultLastRun);
    runServiceOnce();
    const std::string serviceLastRun = program()->item(importing::key::DefaultLastRun);
    ASSERT_NE(serviceLastRun, initialLastRun) << logText();
    ASSERT_FALSE(outputLines().empty()) << logText();

    // The operator saves a schedule from the copy loaded before that run.
    interactive->setItem(importing::key::MinutelyMinute, "45");
    ASSERT_TRUE(interactive->SaveConfig());
    EXPECT_EQ(program()->item(importing::key::DefaultLastRun), serviceLastRun);
    EXPECT_EQ(interactive->item(importing::key::DefaultLastRun), serviceLastRun) << "read back after the save";

    // The next service run starts where the first ended and keeps the operator's schedule.
    runServiceOnce();
    auto after = program();
    EXPECT_EQ(after->item(importing::key::MinutelyMinute), "45");
    for (const auto& [line, times] : outputLines()) {
        EXPECT_EQ(times, 1) << line;
    }
}

} // namespace
