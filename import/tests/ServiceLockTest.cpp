// The built program in service mode, twice on one application folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/vb/Files.h"
#include "foundation/vb/VbDate.h"

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, which the polling helpers
// treat as not yet written.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ServiceLock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
        // holds the created name afterwards.
        m_folder = (std::filesystem::temp_directory_path() / "v58237-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
        // Nothing to import: the service only has to start and stay.
        vb::writeFileAtomic(m_folder + "/v58237.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nvxconfigurationxml><spec version=\"1\" "
                            "encrypted=\"False\"/><data/></nvxconfigurationxml>\n",
                            0600);
    }
    void TearDown() override
    {
        // Children still listed here were never reaped by exitCode. They are killed and waited
        // for, so no process outlives the test or keeps the folder locked.
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

    // Starts the service on the folder, its standard error into err; hangup is what SIGHUP does to it
    // from the start (SIG_IGN under nohup).
    pid_t start(const std::string& err, void (*hangup)(int) = SIG_DFL)
    {
        // The child sets the SIGHUP disposition before exec; an ignored disposition survives exec,
        // which is how running under nohup is imitated. Exit code 127 marks a failed redirect or
        // exec.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGHUP, hangup);
            ::setenv("V58237_HOME", m_folder.c_str(), 1);
            if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) {
                ::_exit(127);
            }
            ::execl(V58237_PROGRAM, V58237_PROGRAM, "NTSERVICE", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Recorded before the caller checks anything, so TearDown still kills the child when an
        // assertion returns early.
        m_children.push_back(pid);
        return pid;
    }

    // Whether the file holds what it should within a generous time (the program writes it at start-up).
    bool eventually(const std::string& file, const std::function<bool(const std::string&)>& holds)
    {
        // Polls every 20 ms for up to 30 seconds. The predicate sees an empty string while the
        // file is missing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (holds(contentOf(m_folder + "/" + file))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool holdsLock(pid_t pid)
    {
        // The lock holds the owner's process id in decimal plus a newline; for example, process
        // 4242 gives "4242\n". Comparing the whole text tells which of several started services
        // owns the lock.
        return eventually("v58237.lock", [&](const std::string& text) { return text == std::to_string(pid) + "\n"; });
    }

    // The exit code, or -1 when the process is still running after a generous time.
    int exitCode(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(30))
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs. Any other return, including -1 for
        // a child that is no longer waitable, leaves the loop.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Dropped from the list once reaped, so TearDown never signals a process id the system may
        // have reused.
        std::erase(m_children, pid);
        // -2 marks death by a signal, which keeps it apart from -1 (still running) and from real
        // exit codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    std::string logText() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/log")) {
            // Only regular files are read, so a pipe or directory under log/ cannot block or break
            // the read.
            if (entry.is_regular_file()) {
                all += contentOf(entry.path().string());
            }
        }
        return all;
    }

    std::string m_folder;
    std::vector<pid_t> m_children;
};

TEST_F(ServiceLock, ASecondServiceOnTheFolderEndsAndAKilledOneLeavesNothingStale)
{
    const pid_t first = start(m_folder + "/first.err");
    ASSERT_TRUE(holdsLock(first));
    // The lock comes first; the handle file follows it.
    ASSERT_TRUE(eventually("v58237.log_handle", [](const std::string& text) { return !text.empty(); }));
    const std::string handle = contentOf(m_folder + "/v58237.log_handle");

    const pid_t second = start(m_folder + "/second.err");
    // The second service finds the live lock and exits with 1 without touching the first service's
    // handle file.
    EXPECT_EQ(exitCode(second), 1);
    const std::string line = "Another v58237 NTSERVICE (process " + std::to_string(first) +
                             ") is running on the application folder " + m_folder + "; this one ends.";
    EXPECT_NE(contentOf(m_folder + "/second.err").find(line), std::string::npos) << contentOf(m_folder + "/second.err");
    bool logged = false;
    // The refusal line may be in any of the log files, so each one is searched.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/log")) {
        logged = logged || contentOf(entry.path().string()).find(line) != std::string::npos;
    }
    EXPECT_TRUE(logged) << "a level-0 line in the log";
    EXPECT_EQ(contentOf(m_folder + "/v58237.log_handle"), handle) << "the running service keeps its handle file";

    ::kill(first, SIGKILL);
    // SIGKILL gives the first service no chance to clean up. The third start must still take the
    // lock, so a lock left by a dead process does not count as held.
    exitCode(first);
    const pid_t third = start(m_folder + "/third.err");
    EXPECT_TRUE(holdsLock(third)) << contentOf(m_folder + "/third.err");
}

TEST_F(ServiceLock, WhateverIsAtTheLockFilesNameNoSecondServiceRuns)
{
    const std::string lockFile = m_folder + "/v58237.lock";
    struct Case
    {
        const char* name;
        std::function<void()> replace; // what is at the lock file's name instead of the running one's file
        const char* refusal;           // why a service refuses to start on it when none runs
    };
    // Each replacement is tried twice: once while a service runs and once after it is gone. While
    // a service runs, even a removed or unusable lock file makes the newcomer name that service's
    // process. This shows the running service is found by more than the file's content.
    const Case cases[] = {
        {"removed", [] {}, nullptr},
        {"a directory", [&] { std::filesystem::create_directory(lockFile); }, "Is a directory)"},
        {"a dangling link",
         [&] { std::filesystem::create_symlink(m_folder + "/nowhere", lockFile); },
         "Too many levels of symbolic links)"},
    };

    const pid_t first = start(m_folder + "/first.err");
    ASSERT_TRUE(holdsLock(first));
    const std::string another = "Another v58237 NTSERVICE (process " + std::to_string(first) + ") is running";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case left, whether a file, a directory or a
        // link.
        std::filesystem::remove_all(lockFile);
        c.replace();
        const pid_t second = start(m_folder + "/second.err");
        EXPECT_EQ(exitCode(second), 1);
        EXPECT_NE(contentOf(m_folder + "/second.err").find(another), std::string::npos)
            << contentOf(m_folder + "/second.err");
    }

    ::kill(first, SIGKILL);
    exitCode(first);
    for (const Case& c : cases) {
        // The removed case has no refusal text to check, so it is not run alone.
        if (!c.refusal) {
            continue;
        }
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lockFile);
        c.replace();
        const pid_t alone = start(m_folder + "/alone.err");
        EXPECT_EQ(exitCode(alone), 1) << "a lock that cannot be taken is no lock";
        // The system's error text follows the lock path, and the check ends at the refusal's
        // closing parenthesis.
        const std::string line =
            "The service lock in " + m_folder + " could not be taken (" + lockFile + ": " + c.refusal;
        EXPECT_NE(contentOf(m_folder + "/alone.err").find(line), std::string::npos)
            << contentOf(m_folder + "/alone.err");
    }
}

TEST_F(ServiceLock, AHangupStopsTheServiceWithItsLineUnlessItWasStartedUnderNohup)
{
    struct Case
    {
        const char* name;
        void (*hangup)(int);
        const char* lastLine;
    };
    // With the default disposition, the hangup itself stops the service and logs it. With SIGHUP
    // ignored, the service keeps running until SIGTERM, whose line is then the last.
    const Case cases[] = {
        {"a terminal's end", SIG_DFL, "Service stopped by SIGHUP.\n"},
        {"started under nohup", SIG_IGN, "Service stopped by SIGTERM.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log folder is cleared between cases so logText reads only this case's service.
        std::filesystem::remove_all(m_folder + "/log");
        const pid_t service = start(m_folder + "/service.err", c.hangup);
        ASSERT_TRUE(holdsLock(service));
        ::kill(service, SIGHUP);
        if (c.hangup == SIG_IGN) {
            ::kill(service, SIGTERM);
        }
        EXPECT_EQ(exitCode(service), 0);
        const std::string log = logText();
        // The text after the last " : " separator is the final line's message, newline included.
        EXPECT_EQ(log.substr(log.rfind(" : ") + 3), c.lastLine) << log;
    }
}

TEST_F(ServiceLock, APipeAtTheLogsNameEndsTheStartAtOnce)
{
    // The log is named by the second it opens: pipes wait at every name the start may reach.
    std::filesystem::create_directory(m_folder + "/log");
    const vb::VbDate now = vb::Now();
    std::vector<std::string> pipes;
    // A log name carries its opening time to the second. Pipes cover two seconds before now to
    // thirty after, so any second the service starts in has a pipe at its name.
    for (int s = -2; s <= 30; ++s) {
        pipes.push_back(m_folder + "/log/" + vb::FormatDate(vb::DateAdd("s", s, now), "mm_dd_yyyy__hh_nn_ss") +
                        "_ntservice.log");
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0) << pipes.back();
    }
    const pid_t service = start(m_folder + "/service.err");
    // Opening a pipe for writing with no reader would block. Exiting with 1 within 10 seconds
    // shows the service checks the file type instead of opening it blocking.
    EXPECT_EQ(exitCode(service, std::chrono::seconds(10)), 1) << "refused, not waited on";
    const std::string err = contentOf(m_folder + "/service.err");
    EXPECT_NE(err.find("Unable to open the log file " + m_folder + "/log/"), std::string::npos) << err;
    EXPECT_NE(err.find("_ntservice.log: not a regular file."), std::string::npos) << err;
    // Every pipe is still a FIFO, so the service neither removed nor replaced any of them.
    for (const std::string& pipe : pipes) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << pipe;
    }
}

} // namespace
