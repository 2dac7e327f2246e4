// The password tool as an administrator runs it: typed at a terminal, or fed through a pipe.
#include "target/PasswordFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/tests/TempFolder.h"

using target::PasswordFile;

namespace {

struct ToolRun
{
    int status = -1;          // exit status, or -1 when it did not exit normally
    std::string shown;        // everything the terminal showed
    bool echoesAfter = false; // the terminal shows typed keys again once the tool is gone
};

// Reads the terminal until its text holds `until` (empty: until the tool is gone); false on a silent
// minute, which only a hung tool gives.
bool readTerminal(int master, std::string& shown, const std::string& until)
{
    for (;;) {
        if (!until.empty() && shown.find(until) != std::string::npos) {
            return true;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return until.empty(); // EIO: the tool closed the terminal's last descriptor
        }
        shown.append(buffer, static_cast<size_t>(n));
    }
}

// Runs "v58237-pwd write path" on a pseudo-terminal of its own and types `keys` once it asks, after
// `meanwhile` (given the tool's process and the terminal's master side) when given.
ToolRun
writeOnTerminal(const std::string& path, const std::string& keys, const std::function<void(pid_t, int)>& meanwhile = {})
{
    ToolRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    const std::string terminal = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int slave = ::open(terminal.c_str(), O_RDWR); // becomes the controlling terminal
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::execl(V58237_PWD_TOOL, V58237_PWD_TOOL, "write", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (readTerminal(master, run.shown, "Password")) {
        if (meanwhile) {
            meanwhile(child, master);
        }
        if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            ADD_FAILURE() << "could not type on the terminal";
        }
        readTerminal(master, run.shown, "");
    } else {
        ADD_FAILURE() << "the tool asked for nothing: " << run.shown;
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    termios after{};
    run.echoesAfter = ::tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(PasswordTool, AtATerminalItAsksAndWritesWhatWasTypedWithoutShowingIt)
{
    TempFolder folder;
    const std::string path = folder.file(PasswordFile::FileName);

    const ToolRun typed = writeOnTerminal(path, "Typed-Secret-9\n");
    EXPECT_EQ(typed.status, 0) << typed.shown;
    EXPECT_NE(typed.shown.find("Password (not shown): "), std::string::npos) << typed.shown;
    EXPECT_EQ(typed.shown.find("Typed-Secret-9"), std::string::npos) << "echoed: " << typed.shown;
    EXPECT_EQ(PasswordFile::read(path), "Typed-Secret-9");
    EXPECT_TRUE(typed.echoesAfter);

    // Ctrl-D at the prompt is no empty password: the file stays as it was.
    const ToolRun ended = writeOnTerminal(path, "\x04");
    EXPECT_EQ(ended.status, 1) << ended.shown;
    EXPECT_NE(ended.shown.find("no password was typed"), std::string::npos) << ended.shown;
    EXPECT_EQ(PasswordFile::read(path), "Typed-Secret-9");
    EXPECT_TRUE(ended.echoesAfter);
}

TEST(PasswordTool, FromAPipeItReadsTheFirstLineAndAsksNothing)
{
    TempFolder folder;
    const std::string path = folder.file(PasswordFile::FileName);
    const std::string command =
        "printf 'Piped-Secret\\r\\nsecond line\\n' | '" V58237_PWD_TOOL "' write '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        said.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said, "") << "no prompt where nobody types";
    EXPECT_EQ(PasswordFile::read(path), "Piped-Secret");
}

TEST(PasswordTool, StoppedAndContinuedAtItsPromptItStillHidesWhatIsTyped)
{
    TempFolder folder;
    const std::string path = folder.file(PasswordFile::FileName);
    const auto echoes = [](int master) {
        termios now{};
        return ::tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) != 0;
    };
    const ToolRun run = writeOnTerminal(path, "After-Fg-Secret\n", [&](pid_t tool, int master) {
        // Ctrl-Z: the tool stops and the shell puts its own settings, echo on, back; fg continues it.
        ASSERT_EQ(::kill(tool, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(tool, &status, WUNTRACED), tool);
        ASSERT_TRUE(WIFSTOPPED(status));
        termios shell{};
        ASSERT_EQ(::tcgetattr(master, &shell), 0);
        shell.c_lflag |= ECHO;
        ASSERT_EQ(::tcsetattr(master, TCSANOW, &shell), 0);
        ASSERT_EQ(::kill(tool, SIGCONT), 0);
        // Typed only once the tool has had its moment to turn echo off (or never does).
        for (int n = 0; n < 500 && echoes(master); ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_EQ(run.shown.find("After-Fg-Secret"), std::string::npos) << "echoed: " << run.shown;
    EXPECT_EQ(PasswordFile::read(path), "After-Fg-Secret");
    EXPECT_TRUE(run.echoesAfter);
}
