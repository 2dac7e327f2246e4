/*
 * Table-driven tests of the monitor rules that involve no window. They cover how a status answer
 * becomes a caption and colour, and how one setting text becomes a clamped whole number for each
 * of three refresh settings. They also cover how the handle file's text yields the log path, which
 * paths pass the log-folder confinement check, and how a file's tail is read and turned newest
 * line first. Each loop runs its cases under SCOPED_TRACE, so a failure names its case. The
 * confinement and tail tests build real files in a TempFolder, because those rules consult the
 * file system.
 */
#include "ui/ServiceMonitorRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/tests/TempFolder.h"

using namespace ui::monitor;
namespace fs = std::filesystem;

// Only an exact, correctly cased state name maps to a colour: "Running" is green, and every other
// known state and both ERROR answers are red. An ERROR answer is captioned "N/A". Any other text,
// including "" and "running", keeps its own caption and leaves the colour Unchanged.
TEST(ServiceMonitorRules, StatusAnswersBecomeCaptionAndColour)
{
    struct Case
    {
        const char* answer;
        const char* caption;
        StatusColour colour;
    };
    const Case cases[] = {
        {"Running", "Running", StatusColour::Green},
        {"Stopped", "Stopped", StatusColour::Red},
        {"Start Pending", "Start Pending", StatusColour::Red},
        {"Stop Pending", "Stop Pending", StatusColour::Red},
        {"Continue Pending", "Continue Pending", StatusColour::Red},
        {"Pause Pending", "Pause Pending", StatusColour::Red},
        {"Paused", "Paused", StatusColour::Red},
        {"ERROR: Unable to get status!", "N/A", StatusColour::Red},
        {"ERROR: Service not found!", "N/A", StatusColour::Red},
        {"", "", StatusColour::Unchanged},
        {"running", "running", StatusColour::Unchanged},
        {"Stopping", "Stopping", StatusColour::Unchanged},
    };
    // SCOPED_TRACE tags every expectation in this pass with the answer text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const StatusDisplay shown = statusDisplay(c.answer);
        EXPECT_EQ(shown.caption, c.caption);
        EXPECT_EQ(shown.colour, c.colour);
    }
}

// One text feeds three rules with different ranges: status seconds 1..99, log seconds 0..99 (zero
// allowed) and tail bytes 1..99999. Text that is not a whole number (letters, empty, or a number
// followed by words) gives the defaults 1, 2 and 4096. Surrounding spaces are accepted. Halves
// round to the even neighbour, so "2.5" gives 2 and "3.5" gives 4. "-3" is raised to each minimum.
TEST(ServiceMonitorRules, RefreshSettingsAreClampedWholeNumbersWithDefaultsForText)
{
    struct Case
    {
        const char* setting;
        int statusSeconds;
        int logSeconds;
        int tailSize;
    };
    const Case cases[] = {
        {"0", 1, 0, 1},
        {"1", 1, 1, 1},
        {"2", 2, 2, 2},
        {"99", 99, 99, 99},
        {"100", 99, 99, 100},
        {"500", 99, 99, 500},
        {"99999", 99, 99, 99999},
        {"100000", 99, 99, 99999},
        {"1e12", 99, 99, 99999},
        {"1e400", 99, 99, 99999}, // beyond a Double: held to the range, not an overflow error
        {"-3", 1, 0, 1},
        {" 7 ", 7, 7, 7},
        {"2.5", 2, 2, 2},
        {"3.5", 4, 4, 4},
        {"abc", 1, 2, 4096},
        {"", 1, 2, 4096},
        {"4096 bytes", 1, 2, 4096},
    };
    for (const Case& c : cases) {
        // The setting is quoted in the trace so that an empty or space-padded case stays visible.
        SCOPED_TRACE(std::string("\"") + c.setting + "\"");
        EXPECT_EQ(statusRefreshSeconds(c.setting), c.statusSeconds);
        EXPECT_EQ(logRefreshSeconds(c.setting), c.logSeconds);
        EXPECT_EQ(logTailSize(c.setting), c.tailSize);
    }
}

// Only the first line counts. It is trimmed of spaces and its CR LF, and a comma stays part of the
// name. A text that starts with a line break yields "" even though a path follows.
TEST(ServiceMonitorRules, TheHandleFileNamesTheLogInItsWholeFirstLine)
{
    EXPECT_EQ(handleFileLogPath("/opt/v58237/log/a,b.log\r\n"), "/opt/v58237/log/a,b.log");
    EXPECT_EQ(handleFileLogPath("  /opt/v58237/log/x.log  \nsecond line\n"), "/opt/v58237/log/x.log");
    EXPECT_EQ(handleFileLogPath(""), "");
    EXPECT_EQ(handleFileLogPath("\r\n/opt/v58237/log/x.log"), "");
}

// The fixture holds an app folder with a log folder and a sub-folder, a non-.log file, a log
// beside the log folder, and a log elsewhere. The log elsewhere is reachable through ".." and
// through a symlink.
TEST(ServiceMonitorRules, OnlyLogFilesInsideTheLogFolderAreShown)
{
    TempFolder tmp;
    const fs::path root(tmp.path());
    const fs::path app = root / "app";
    fs::create_directories(app / "log" / "old");
    fs::create_directories(root / "elsewhere");
    const auto write = [](const fs::path& p) { std::ofstream(p) << "x\r\n"; };
    write(app / "log" / "03_05_2024__10_00_00_ntservice.log");
    write(app / "log" / "with, comma.log");
    write(app / "log" / "old" / "kept.log");
    write(app / "log" / "notes.txt");
    write(app / "v58237.log");
    write(root / "elsewhere" / "secret.log");
    // The link's name lies inside the log folder but its target does not, so the check must judge
    // the resolved target.
    fs::create_symlink(root / "elsewhere" / "secret.log", app / "log" / "link.log");
    // A directory named like a log file, so that only regular files pass.
    fs::create_directories(app / "log" / "folder.log");

    struct Case
    {
        const char* name;
        fs::path path;
        bool shown;
    };
    const Case cases[] = {
        {"the service's log", app / "log" / "03_05_2024__10_00_00_ntservice.log", true},
        {"a name with a comma", app / "log" / "with, comma.log", true},
        {"a log in a sub-folder of log", app / "log" / "old" / "kept.log", true},
        {"not a .log file", app / "log" / "notes.txt", false},
        {"beside the log folder", app / "v58237.log", false},
        {"climbing out with ..", app / "log" / ".." / ".." / "elsewhere" / "secret.log", false},
        {"a link pointing out", app / "log" / "link.log", false},
        {"a folder", app / "log" / "folder.log", false},
        {"a deleted file", app / "log" / "gone.log", false},
        {"the log folder itself", app / "log", false},
        {"nothing", fs::path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the app folder, not the log folder; the rule itself looks under
        // its "log".
        const std::optional<std::string> shown = confinedLogPath(c.path.string(), app.string());
        EXPECT_EQ(shown.has_value(), c.shown);
        if (shown) {
            // A path that is shown comes back in canonical form, with ".." and links resolved.
            EXPECT_EQ(*shown, fs::canonical(c.path).string());
        }
    }
}

TEST(ServiceMonitorRules, TheTailIsTheLastBytesWithNewestLineFirst)
{
    TempFolder tmp;
    const fs::path log = fs::path(tmp.path()) / "a.log";
    std::string text;
    // Lines are appended until the text reaches at least 100 bytes; i % 10 keeps the seconds field
    // one digit.
    for (int i = 1; text.size() < 100; ++i) {
        text += "10:00:0" + std::to_string(i % 10) + " : line " + std::to_string(i) + "\r\n";
    }
    // Binary mode keeps the CR LF endings byte for byte.
    std::ofstream(log, std::ios::binary) << text;

    const std::optional<std::string> whole = readTail(log.string(), 4096);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, text) << "a file shorter than the tail is shown whole";
    // A tail of 30 bytes is exactly the last 30 bytes, so it may begin in the middle of a line.
    const std::optional<std::string> cut = readTail(log.string(), 30);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, text.substr(text.size() - 30));
    // A missing file gives no value, which differs from an empty tail.
    EXPECT_FALSE(readTail(tmp.file("missing.log"), 10));

    struct Case
    {
        const char* name;
        const char* tail;
        const char* shown;
    };
    const Case cases[] = {
        {"CR LF lines, cut in the middle of the first", "ne 1\r\nline 2\r\nline 3", "line 3\nline 2\nne 1\n"},
        {"ending in a line break gives an empty first line", "line 1\r\nline 2\r\n", "\nline 2\nline 1\n"},
        {"LF lines", "a\nb\nc", "c\nb\na\n"},
        {"a CR alone stays in its line", "a\rb\nc", "c\na\rb\n"},
        {"one partial line", "partial", "partial\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reversedLines(c.tail), c.shown);
    }
}
