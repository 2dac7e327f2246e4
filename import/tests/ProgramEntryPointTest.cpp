/*
 * Tests the start-up routine importing::startUp inside the test process. Each test points
 * V58237_HOME at a fresh temporary folder, writes a configuration file there and calls startUp
 * with a command line. It then checks the process-wide services (configuration, log, message box,
 * service mode) and the log files written under the folder's log subfolder. The fixture saves the
 * variable before each test and restores it afterwards. It resets the application services on both
 * sides so that no configuration or log carries over from one test to the next.
 */
#include "import/ProgramEntryPoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/tests/TempFolder.h"
#include "import/ConfigKeys.h"
#include "import/ProcessSettings.h"

namespace {

// A fresh application folder for the start-up, with the process services restored afterwards.
struct StartUpFixture : ::testing::Test
{
    // Becomes the application folder that startUp sees, and is removed with its contents when the
    // fixture ends.
    TempFolder home;
    // Stays empty when the variable was unset before the test, so TearDown unsets it instead of
    // restoring a value.
    std::string savedHome;

    void SetUp() override
    {
        if (const char* h = std::getenv("V58237_HOME")) {
            savedHome = h;
        }
        // The final argument 1 overwrites any outer value for the length of the test.
        setenv("V58237_HOME", home.path().c_str(), 1);
        // The services are reset after the variable changes, so they take up the new folder rather
        // than one cached by an earlier test.
        foundation::resetAppServices();
    }
    void TearDown() override
    {
        foundation::resetAppServices();
        // A service command switches service mode on for the whole process, so it is switched off
        // here and the next test starts in interactive mode.
        foundation::setServiceMode(false);
        if (savedHome.empty()) {
            unsetenv("V58237_HOME");
        } else {
            setenv("V58237_HOME", savedHome.c_str(), 1);
        }
    }
    // Joins every file under log/ in directory order and throws if startUp created no log
    // subfolder; tests only search the result.
    std::string log() const
    {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(home.path() + "/log")) {
            all += readWholeFile(e.path().string());
        }
        return all;
    }
    // Writes an unencrypted configuration. options and csv are raw XML fragments placed inside the
    // OPTIONS and CSV elements, so each key is an element named after itself.
    void writeConfig(const std::string& options, const std::string& csv = "")
    {
        writeWholeFile(home.file("v58237.xml"),
                       "<?xml version=\"1.0\"?><nvxconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>"
                       "<OPTIONS>" +
                           options + "</OPTIONS><CSV>" + csv + "</CSV></data></nvxconfigurationxml>");
    }
};

} // namespace

TEST_F(StartUpFixture, ServiceStartClampsSettingsAndLogsTheBannerFirst)
{
    // The values are out of range and in mixed case. Verbosity 12 comes back as 9 and keep-logs 3
    // comes back as 7. The lowercase yes counts for encryption but not for CSV output.
    writeConfig("<LOG_VERBOSITY>12</LOG_VERBOSITY><KEEP_LOGS_FOR>3</KEEP_LOGS_FOR>"
                "<ENCRYPT_PROTECT_CONFIG>yes</ENCRYPT_PROTECT_CONFIG>",
                "<CSV_OUTPUT>yes</CSV_OUTPUT><CSV_INPUT>YES</CSV_INPUT>");
    // The lowercase command still selects service mode, and service mode also silences message
    // boxes.
    ASSERT_TRUE(importing::startUp("ntservice"));
    EXPECT_TRUE(foundation::ServiceMode());
    EXPECT_TRUE(foundation::AppMsgBox().SilentOperation());
    auto& config = foundation::AppConfig();
    EXPECT_EQ(config.item(importing::key::LogVerbosity), "9");
    EXPECT_EQ(config.item(importing::key::KeepLogsFor), "7");
    EXPECT_EQ(foundation::AppLog().Verbosity(), 9);
    EXPECT_TRUE(config.EncryptData()) << "compared upper-cased";
    EXPECT_FALSE(importing::csvGlobals().CsvOutput) << "compared exactly";
    EXPECT_TRUE(importing::csvGlobals().CsvInput);
    EXPECT_TRUE(config.ItemExists("V58237\\DB_CONN_DBMS_TYPE")) << "the source section is declared too";

    const std::string text = log();
    const size_t banner = text.find("Running on ");
    const size_t verbosity = text.find("[Log Verbosity is set to 9");
    ASSERT_NE(banner, std::string::npos);
    ASSERT_NE(verbosity, std::string::npos);
    // The banner's position must come before the verbosity line's, showing that startUp logs
    // before it reads the configuration.
    EXPECT_LT(banner, verbosity) << "the banner comes before the configuration is read";
    EXPECT_NE(text.find("COMMAND=ntservice"), std::string::npos) << "the command line as given";
    EXPECT_NE(text.find("PATH=" + home.path()), std::string::npos);
    // Only the first directory entry is read, so this relies on a single log file whose name
    // carries the command.
    const auto names = std::filesystem::directory_iterator(home.path() + "/log");
    EXPECT_NE(names->path().filename().string().find("_ntservice"), std::string::npos);
}

TEST_F(StartUpFixture, DiagnosticLinesNeedVerbosityTwo)
{
    // A non-numeric verbosity falls back to 0, and the absent keep-logs key takes 30.
    writeConfig("<LOG_VERBOSITY>abc</LOG_VERBOSITY>");
    // A second word after NTSERVICE leaves service mode off, even though the case of the word does
    // not matter.
    ASSERT_TRUE(importing::startUp("NTSERVICE x"));
    EXPECT_FALSE(foundation::ServiceMode());
    EXPECT_EQ(foundation::AppConfig().item(importing::key::LogVerbosity), "0");
    EXPECT_EQ(foundation::AppConfig().item(importing::key::KeepLogsFor), "30");
    const std::string text = log();
    // The identity line appears at verbosity 0, but the PATH= line that appeared at verbosity 9 is
    // absent.
    EXPECT_NE(text.find("ID: 58237"), std::string::npos);
    EXPECT_EQ(text.find("PATH="), std::string::npos);
}

TEST_F(StartUpFixture, UnreadableConfigurationEndsTheStart)
{
    // The XML is well formed but has the wrong root, so reading fails and the log names the file's
    // full path.
    writeWholeFile(home.file("v58237.xml"), "<not-the-configuration/>");
    EXPECT_FALSE(importing::startUp("NTSERVICE"));
    EXPECT_NE(log().find("Unable to read configuration at " + home.path() + "/v58237.xml"), std::string::npos);
}

TEST_F(StartUpFixture, ServiceThatCannotStartSaysWhyOnStandardError)
{
    // A mistyped application folder: no log can be written, so the reason must reach the journal.
    const std::string missing = home.path() + "/missing";
    // Points at a folder that does not exist; TearDown still restores the outer value.
    setenv("V58237_HOME", missing.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(importing::startUp("NTSERVICE"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The system's error text for the failed open follows the folder in parentheses.
    EXPECT_NE(err.find("The service lock in " + missing + " could not be taken (No such file or directory)"),
              std::string::npos)
        << err;
}
