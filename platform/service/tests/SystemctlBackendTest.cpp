/*
 * Checks SystemctlBackend mostly against a shell script named systemctl that each FakeSystemctl
 * test puts first on PATH. The script logs its arguments, prints prepared output and error text,
 * and exits with a chosen code, all steered by environment variables set in SetUp and answer.
 * Tests read the log through takeCalls to compare exact argument lists, and use ran() to show that
 * rejected requests launched nothing. The last two tests use the machine's own systemctl and skip
 * depending on whether /run/systemd/system exists.
 */
#include "platform/service/SystemctlBackend.h"

#include "foundation/NVXntSvcCM.h"
#include "foundation/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using foundation::NVXntSvcCM;
using foundation::ServiceControl;
using foundation::ServiceQuery;
using platform::service::SystemctlBackend;
namespace fs = std::filesystem;

namespace {

// A systemctl stand-in on PATH: it records its arguments one per line, prints the file named by
// FAKE_SYSTEMCTL_OUT (and FAKE_SYSTEMCTL_ERR on its error output) and exits with FAKE_SYSTEMCTL_RC;
// with FAKE_SYSTEMCTL_HANG set it never answers.
class FakeSystemctl : public ::testing::Test
{
  protected:
    // The script appends each argument on its own line, so takeCalls can rebuild a run's argument
    // list. With FAKE_SYSTEMCTL_HANG set it sleeps 30 seconds, far past any timeout a test passes.
    void SetUp() override
    {
        m_log = m_dir / "calls.log";
        m_out = m_dir / "answer.txt";
        m_err = m_dir / "complaint.txt";
        const fs::path script = m_dir / "bin" / "systemctl";
        fs::create_directories(script.parent_path());
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_SYSTEMCTL_LOG\"; done\n"
                                 "[ -n \"$FAKE_SYSTEMCTL_HANG\" ] && exec sleep 30\n"
                                 "cat \"$FAKE_SYSTEMCTL_OUT\" 2>/dev/null\n"
                                 "cat \"$FAKE_SYSTEMCTL_ERR\" >&2 2>/dev/null\n"
                                 "exit \"${FAKE_SYSTEMCTL_RC:-0}\"\n";
        // Without the execute bit QProcess could not start the script.
        fs::permissions(script, fs::perms::owner_all);
        // PATH is saved so TearDown can restore it, and an unset PATH is kept as empty.
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((m_dir / "bin").string() + ":" + m_oldPath).c_str(), 1);
        setenv("FAKE_SYSTEMCTL_LOG", m_log.c_str(), 1);
        setenv("FAKE_SYSTEMCTL_OUT", m_out.c_str(), 1);
        setenv("FAKE_SYSTEMCTL_ERR", m_err.c_str(), 1);
        // Each test starts with exit code 0 and no hang left over from an earlier test.
        setenv("FAKE_SYSTEMCTL_RC", "0", 1);
        unsetenv("FAKE_SYSTEMCTL_HANG");
    }

    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("FAKE_SYSTEMCTL_HANG");
    }

    // Both files are rewritten on every call, so an empty complaint removes the error text of an
    // earlier answer.
    void answer(const std::string& text, int rc = 0, const std::string& complaint = {})
    {
        std::ofstream(m_out) << text;
        std::ofstream(m_err) << complaint;
        setenv("FAKE_SYSTEMCTL_RC", std::to_string(rc).c_str(), 1);
    }

    // Each run's arguments joined by blanks; the log is emptied.
    std::string takeCalls()
    {
        std::ifstream in(m_log);
        std::string line;
        std::string all;
        while (std::getline(in, line)) {
            all += (all.empty() ? "" : " ") + line;
        }
        // Removing the log after reading lets ran() report only runs made since then. The
        // error_code overload keeps a missing log from throwing.
        std::error_code ec;
        fs::remove(m_log, ec);
        return all;
    }

    bool ran() const { return fs::exists(m_log); }

    // m_tmp is declared before m_dir so it is constructed first, since m_dir's initialiser reads
    // m_tmp.path().
    TempFolder m_tmp;
    const fs::path m_dir = m_tmp.path();
    fs::path m_log;
    fs::path m_out;
    fs::path m_err;
    std::string m_oldPath;
};

} // namespace

// The plain name gets ".service" appended, while the name already ending in it is passed
// unchanged. Exit code 1 from show maps to the manager being unreachable.
TEST_F(FakeSystemctl, StatusComesFromShowWithTheUnitAfterDoubleDash)
{
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>());
    answer("LoadState=loaded\nActiveState=active\nSubState=running\n");
    EXPECT_EQ(manager.ServiceStatus("", "v58237"), "Running");
    EXPECT_EQ(takeCalls(), "show --property=LoadState,ActiveState,SubState -- v58237.service");

    answer("LoadState=not-found\nActiveState=inactive\nSubState=dead\n");
    EXPECT_EQ(manager.ServiceStatus("localhost", "v58237@plant.service"), "ERROR: Service not found!");
    EXPECT_EQ(takeCalls(), "show --property=LoadState,ActiveState,SubState -- v58237@plant.service");

    answer("Failed to connect to bus: No such file or directory\n", 1);
    EXPECT_EQ(manager.ServiceStatus("", "v58237"), "ERROR: Unable to connect to service manager!");
}

TEST_F(FakeSystemctl, StartAndStopNeverAskForAPassword)
{
    SystemctlBackend backend;
    answer("");
    EXPECT_TRUE(backend.control("", "v58237", ServiceControl::Start));
    EXPECT_EQ(takeCalls(), "start --no-ask-password --no-block -- v58237.service");
    answer("Access denied\n", 4);
    EXPECT_FALSE(backend.control("", "v58237", ServiceControl::Stop));
    EXPECT_EQ(takeCalls(), "stop --no-ask-password --no-block -- v58237.service");

    // takeCalls removed the log, so ran() staying false proves that Pause and Continue launched no
    // process.
    EXPECT_FALSE(backend.control("", "v58237", ServiceControl::Pause));
    EXPECT_FALSE(backend.control("", "v58237", ServiceControl::Continue));
    EXPECT_FALSE(ran());
}

// The first answer's two error lines arrive joined by one blank. The second, with no error text,
// falls back to the exit-code message. The third succeeds and leaves no refusal.
TEST_F(FakeSystemctl, ARefusalKeepsWhatSystemctlSaid)
{
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>());
    answer("", 4, "Failed to start v58237.service: Access denied\nSee system logs for details.\n");
    manager.vbStartService("", "v58237");
    EXPECT_EQ(manager.LastRefusal(), "Failed to start v58237.service: Access denied See system logs for details.");

    answer("", 1);
    manager.vbStopService("", "v58237");
    EXPECT_EQ(manager.LastRefusal(), "systemctl stop failed with exit code 1");

    answer("", 0);
    manager.vbStartService("", "v58237");
    EXPECT_EQ(manager.LastRefusal(), "");
}

// With a 300 ms limit the sleeping script is killed. The status request reports that no status
// could be had, and the start reports the timeout as its refusal.
TEST_F(FakeSystemctl, AManagerThatHangsIsCutOff)
{
    setenv("FAKE_SYSTEMCTL_HANG", "1", 1);
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>(300));
    EXPECT_EQ(manager.ServiceStatus("", "v58237"), "ERROR: Unable to get status!");
    manager.vbStartService("", "v58237");
    EXPECT_EQ(manager.LastRefusal(), "systemctl did not answer in time");
}

TEST_F(FakeSystemctl, NamesThatCannotBeAUnitRunNothing)
{
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>());
    answer("LoadState=loaded\nActiveState=active\nSubState=running\n");
    // Each name breaks a rule of isValidServiceName: it is empty, or has a leading dash or dot, a
    // blank, shell characters, a slash or a byte above 0x7F.
    for (const char* name : {"", "-H", "--all", "v58237 x", "a;rm -rf x", "../v58237", "a/b", "$(id)", "é"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager.ServiceStatus("", name), "ERROR: Service not found!");
        manager.vbStartService("", name);
        manager.vbStopService("", name);
    }
    EXPECT_FALSE(ran());

    // A remote computer is turned away before any process is started.
    EXPECT_EQ(manager.ServiceStatus("SOME-OTHER-HOST-4711", "v58237"), "ERROR: Unable to connect to service manager!");
    EXPECT_FALSE(ran());
}

TEST_F(FakeSystemctl, NoSystemctlMeansNoManager)
{
    // PATH names a folder that was never created, so systemctl cannot be found and the run never
    // starts.
    setenv("PATH", (m_dir / "empty").c_str(), 1);
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>());
    EXPECT_EQ(manager.ServiceStatus("", "v58237"), "ERROR: Unable to connect to service manager!");
}

// Tests parseShowOutput alone, with no process. The expected numbers pin Running to 4, Stopped to
// 1, StartPending to 2 and StopPending to 3, and the "failed" case uses CR LF line ends.
TEST(SystemctlBackend, ActiveStatesMapToServiceStates)
{
    using Outcome = ServiceQuery::Outcome;
    struct Case
    {
        const char* name;
        const char* output;
        Outcome outcome;
        int32_t state;
    };
    const Case cases[] = {
        {"active", "LoadState=loaded\nActiveState=active\nSubState=running\n", Outcome::Ok, 4},
        {"reloading", "LoadState=loaded\nActiveState=reloading\nSubState=reload\n", Outcome::Ok, 4},
        {"inactive", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n", Outcome::Ok, 1},
        {"failed", "LoadState=loaded\r\nActiveState=failed\r\nSubState=failed\r\n", Outcome::Ok, 1},
        {"activating", "LoadState=loaded\nActiveState=activating\nSubState=start\n", Outcome::Ok, 2},
        {"deactivating", "LoadState=loaded\nActiveState=deactivating\nSubState=stop\n", Outcome::Ok, 3},
        {"unknown state has no text", "LoadState=loaded\nActiveState=maintenance\n", Outcome::Ok, 0},
        {"not found", "LoadState=not-found\nActiveState=inactive\n", Outcome::NotFound, 0},
        {"nothing useful", "garbage\n", Outcome::QueryFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceQuery q = SystemctlBackend::parseShowOutput(c.output);
        EXPECT_EQ(q.outcome, c.outcome);
        EXPECT_EQ(q.state, c.state);
    }
}

// The machine's own systemctl. Where systemd runs, a unit every systemd machine has is running and an
// invented one is not found.
TEST(SystemctlBackendOnThisMachine, AskingSystemdItself)
{
    // The presence of /run/systemd/system is taken as the sign that systemd is the running init
    // system.
    if (!fs::is_directory("/run/systemd/system")) {
        GTEST_SKIP() << "systemd is not running on this machine (no /run/systemd/system)";
    }
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>(3000));
    EXPECT_EQ(manager.ServiceStatus("", "systemd-journald"), "Running");
    // show is expected to report the invented unit as not found, not as an error.
    EXPECT_EQ(manager.ServiceStatus("", "v58237-no-such-unit-4711"), "ERROR: Service not found!");
}

// Where systemctl is installed but systemd is not the init system (containers, CI), there is no
// manager to ask.
TEST(SystemctlBackendOnThisMachine, NoSystemdMeansNoManager)
{
    if (fs::is_directory("/run/systemd/system")) {
        GTEST_SKIP() << "systemd is running on this machine";
    }
    // The two usual locations are checked only to decide whether to skip; the run itself searches
    // PATH.
    if (!fs::exists("/usr/bin/systemctl") && !fs::exists("/bin/systemctl")) {
        GTEST_SKIP() << "systemctl is not installed";
    }
    NVXntSvcCM manager(std::make_shared<SystemctlBackend>(3000));
    EXPECT_EQ(manager.ServiceStatus("", "v58237"), "ERROR: Unable to connect to service manager!");
}
