// A MariaDB session whose peer falls silent (a frozen server or relay): each kind of call that waits on it
// ends once the connection's wait limit has passed, reported as a lost connection, instead of for ever.
#include "platform/db/Connection.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/DbError.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

using namespace platform::db;
using platform::db::testing::ScratchDatabaseTest;

namespace {

class SilentPeer : public ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_silent"; }
};

// The relay in a process of its own, as a server or network is: sockets it opens are not this process's.
class RelayProcess
{
  public:
    explicit RelayProcess(uint16_t backendPort)
    {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            TcpProxy relay(backendPort);
            const uint16_t port = relay.port();
            if (::write(up[1], &port, sizeof port) != sizeof port) {
                ::_exit(1);
            }
            for (char command; ::read(down[0], &command, 1) == 1;) {
                if (command == 'f') {
                    relay.freeze();
                } else {
                    relay.thaw();
                }
                if (::write(up[1], &command, 1) != 1) {
                    break;
                }
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_replies = up[0];
        m_commands = down[1];
        if (::read(m_replies, &m_port, sizeof m_port) != sizeof m_port) {
            m_port = 0;
        }
    }
    ~RelayProcess()
    {
        ::close(m_commands);
        ::close(m_replies);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    uint16_t port() const { return m_port; }
    void freeze() { send('f'); }
    void thaw() { send('t'); }

  private:
    void send(char command)
    {
        char done = 0;
        if (::write(m_commands, &command, 1) == 1) {
            (void)!::read(m_replies, &done, 1);
        }
    }
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_replies = -1;
    uint16_t m_port = 0;
};

} // namespace

TEST_F(SilentPeer, EachWaitingCallEndsOnceTheWaitLimitHasPassed)
{
    cnn().execute("create table t (id int)");
    RelayProcess relay(static_cast<uint16_t>(std::stoi(scratch().server().port)));
    ASSERT_GT(relay.port(), 0);
    std::string oleDb = scratch().oleDbByDriver();
    const std::string from = ":" + scratch().server().port + ";";
    oleDb.replace(oleDb.find(from), from.size(), ":" + std::to_string(relay.port()) + ";");

    struct Case
    {
        const char* name;
        std::function<void(Connection&)> before; // on the live peer
        std::function<void(Connection&)> call;   // once it is silent
    };
    const Case cases[] = {
        {"a statement", {}, [](Connection& c) { c.execute("select 1"); }},
        {"a prepared statement's first use", {}, [](Connection& c) { c.firstValue("select ?", {vb::Variant(1)}); }},
        {"a commit",
         [](Connection& c) {
             c.beginTrans();
             c.execute("insert into t values (1)");
         },
         [](Connection& c) { c.commitTrans(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay.thaw();
        Connection victim;
        victim.setCommandTimeout(1); // a wait limit of 3 s
        victim.open(oleDb);
        if (c.before) {
            c.before(victim);
        }
        relay.freeze();
        const auto start = std::chrono::steady_clock::now();
        try {
            c.call(victim);
            ADD_FAILURE() << "the call went through a silent peer";
        } catch (const vb::VbError& e) {
            EXPECT_NE(e.description.find("Lost connection"), std::string::npos) << e.description;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 2.9);
        EXPECT_LT(seconds, 12.0); // a loaded machine ticks late, never early
    }
}

// With windows, the events run while a statement waits on the silent peer, until the wait limit ends it.
TEST_F(SilentPeer, WithWindowsTheEventsRunWhileAStatementWaits)
{
    RelayProcess relay(static_cast<uint16_t>(std::stoi(scratch().server().port)));
    ASSERT_GT(relay.port(), 0);
    std::string oleDb = scratch().oleDbByDriver();
    const std::string from = ":" + scratch().server().port + ";";
    oleDb.replace(oleDb.find(from), from.size(), ":" + std::to_string(relay.port()) + ";");
    Connection victim;
    victim.setCommandTimeout(1);
    victim.open(oleDb);
    victim.execute("select 1"); // prepared on the live peer

    int passes = 0;
    vb::setDoEvents([&] { ++passes; });
    letEventsRunDuringCalls(true);
    relay.freeze();
    try {
        victim.execute("select 1");
        ADD_FAILURE() << "the call went through a silent peer";
    } catch (const vb::VbError& e) {
        EXPECT_NE(e.description.find("Lost connection"), std::string::npos) << e.description;
    }
    letEventsRunDuringCalls(false);
    vb::setDoEvents({});
    EXPECT_GT(passes, 20) << "the events waited with the statement";
}
