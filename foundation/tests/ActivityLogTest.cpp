/*
 * Checks that an activity line reaches the installed sink and the application log only when its
 * level is within the verbosity. It also checks that the log still gets lines once the sink is
 * removed.
 */
#include "foundation/ActivityLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/tests/TempFolder.h"

namespace {

// A sink that records, in order, every line it is given.
struct Lines : foundation::ActivitySink
{
    std::vector<std::string> lines;
    void addActivityLine(const std::string& text) override { lines.push_back(text); }
};

// Reads every file in the folder, so the check does not depend on the name the log gives its file.
std::string logText(const std::string& folder)
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

} // namespace

TEST(ActivityLog, LinesReachListAndLogOnlyUpToTheVerbosity)
{
    TempFolder home;
    ::setenv("V58237_HOME", home.path().c_str(), 1);
    // The reset comes after the home variable is set, so the fresh services see the temporary
    // folder.
    foundation::resetAppServices();
    auto& log = foundation::AppLog();
    log.setLogPath(home.file("log"));
    log.setEnabled(true);
    log.setVerbosity(0);
    Lines sink;
    foundation::setActivitySink(&sink);
    foundation::LogActivity("detail line", 1);
    foundation::LogActivity("Import started.", 0);
    // With no sink, a line at verbosity 0 must still reach the log file.
    foundation::setActivitySink(nullptr);
    foundation::LogActivity("service line", 0);
    log.closeLog();

    EXPECT_EQ(sink.lines, std::vector<std::string>{"Import started."});
    const std::string text = logText(home.file("log"));
    EXPECT_EQ(text.find("detail line"), std::string::npos);
    EXPECT_NE(text.find("Import started."), std::string::npos);
    EXPECT_NE(text.find("service line"), std::string::npos);
    foundation::resetAppServices();
}
