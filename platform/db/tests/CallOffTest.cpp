#include "platform/db/Connection.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Recordset.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/OpeningSockets.h"
#include "platform/db/odbc/Statement.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/db/testing/SilentPort.h"
#include "platform/db/tests/HeldSocket.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

using namespace platform::db;
using platform::db::testing::ScratchDatabaseTest;
using platform::db::testing::SilentPort;
using platform::db::testing::TestServer;

namespace {

class CallOffTest : public ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_calloff"; }

    void TearDown() override
    {
        vb::setDoEvents({});
        ScratchDatabaseTest::TearDown();
    }

    // The rows of a table large enough that reading it takes well over 100 ms.
    void createLargeTable()
    {
        cnn().execute("create table big (id int primary key, pad varchar(40))");
        cnn().execute("set session max_recursive_iterations = 1000000");
        cnn().execute(
            "insert into big with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
            "select i, repeat('x', 40) from n");
    }

    // True while the server is running a statement of the victim's session.
    bool serverBusy(int64_t session)
    {
        Recordset rs;
        rs.open("select count(*) from information_schema.processlist where id = " + std::to_string(session) +
                    " and command <> 'Sleep'",
                cnn(),
                CursorType::Static,
                LockType::ReadOnly);
        return vb::CLng(rs.value(0)) > 0;
    }
};

int64_t sessionOf(Connection& c)
{
    return vb::CLng(c.firstValue("select connection_id() + ?", {vb::Variant(int32_t(0))}).value());
}

struct Ending
{
    int number = 0; // 0: the work ran to its end
    std::string description;
    double secondsAfterCallOff = -1;
};

// Runs work in the connection's call-off wait; each pass of the window's events asks whether to call it
// off now, and once it has, `calledOff` says so to the work.
Ending runAndCallOff(Connection& victim,
                     const std::function<void(const std::atomic<int>& passesSinceCallOff)>& work,
                     const std::function<bool()>& callOffNow)
{
    std::atomic<int> passes = -1;
    std::chrono::steady_clock::time_point calledOffAt;
    vb::setDoEvents([&] {
        if (passes >= 0) {
            ++passes;
        } else if (callOffNow() && vb::CancelWait()) {
            calledOffAt = std::chrono::steady_clock::now();
            passes = 0;
        }
    });
    Ending ending;
    try {
        victim.runCancellable([&] { work(passes); });
    } catch (const vb::VbError& e) {
        ending.number = e.number;
        ending.description = e.description;
    }
    if (passes >= 0) {
        ending.secondsAfterCallOff =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - calledOffAt).count();
    }
    vb::setDoEvents({});
    return ending;
}

// Entries of a /proc folder of this process whose link target starts with prefix (all when empty).
int countEntries(const char* folder, const std::string& prefix)
{
    int n = 0;
    DIR* dir = ::opendir(folder);
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char target[64] = {};
        const std::string link = std::string(folder) + "/" + entry->d_name;
        if (prefix.empty() ||
            (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind(prefix, 0) == 0)) {
            ++n;
        }
    }
    if (dir) {
        ::closedir(dir);
    }
    return n;
}

// Waits until the process has no more threads and sockets than it had (what a called-off opening left
// goes within moments), at most a few seconds; sockets < 0: threads only.
void expectBackTo(int threads, int sockets)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto back = [&] {
        return countEntries("/proc/self/task", "") <= threads &&
               (sockets < 0 || countEntries("/proc/self/fd", "socket:") <= sockets);
    };
    while (!back() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(countEntries("/proc/self/task", ""), threads);
    if (sockets >= 0) {
        EXPECT_EQ(countEntries("/proc/self/fd", "socket:"), sockets);
    }
}

std::string silentServer(const SilentPort& silent, const std::string& driver)
{
    return "Provider=" + driver + ";Data Source=127.0.0.1:" + std::to_string(silent.port()) +
           ";User ID=nobody;Password=none;";
}

// Whether the connection still answers; a failure names the error.
bool answers(Connection& c)
{
    try {
        return vb::CLng(c.firstValue("select ? + 1", {vb::Variant(int32_t(1))}).value()) == 2;
    } catch (const vb::VbError& e) {
        ADD_FAILURE() << e.description;
        return false;
    }
}

// A folder of its own, removed with what it holds.
class TempFolder
{
  public:
    TempFolder()
    {
        char name[] = "/tmp/nvx-calloff-XXXXXX";
        m_path = ::mkdtemp(name) ? name : "";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// A local (UNIX) socket that takes connections and never says a word.
class SilentLocalSocket
{
  public:
    explicit SilentLocalSocket(std::string path)
        : m_path(std::move(path))
        , m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        m_listening =
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 256) == 0;
    }
    ~SilentLocalSocket() { ::close(m_fd); }
    bool listening() const { return m_listening; }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    int m_fd;
    bool m_listening = false;
};

// The library of a registered driver, from the driver manager's list.
std::string driverLibrary(const std::string& driver)
{
    const char* folder = std::getenv("ODBCSYSINI");
    std::ifstream list(std::string(folder ? folder : "/etc") + "/odbcinst.ini");
    bool inSection = false;
    for (std::string line; std::getline(list, line);) {
        if (line.rfind('[', 0) == 0) {
            inSection = line == "[" + driver + "]";
        } else if (inSection && line.rfind("Driver=", 0) == 0) {
            return line.substr(7);
        }
    }
    return {};
}

// Called by the socket seam before each socket() of the process; runs once, at the first local one.
std::function<void()> g_onLocalSocket;

void onSocket(int domain, int)
{
    if (domain == AF_UNIX && g_onLocalSocket) {
        std::exchange(g_onLocalSocket, nullptr)();
    }
}

// Opens a silent server's address again and again with no time-out at all, calling each opening off
// once the driver waits for the server's greeting: each must end as called off.
void callOffOpenings(const std::string& oleDb, int times)
{
    int passes = 0;
    vb::setDoEvents([&] {
        if (++passes == 3) { // the driver waits for the server's greeting by now
            vb::CancelWait();
        }
    });
    for (int i = 0; i < times; ++i) {
        SCOPED_TRACE("opening " + std::to_string(i + 1));
        passes = 0;
        Connection c;
        c.setConnectionTimeout(0);
        c.setCommandTimeout(0);
        try {
            c.open(oleDb);
            ADD_FAILURE() << "a silent server let the opening through";
        } catch (const vb::VbError& e) {
            EXPECT_EQ(e.number, vb::err::UserInterrupt) << e.description;
        }
    }
    vb::setDoEvents({});
}

} // namespace

// An opening called off leaves neither its thread nor its socket behind, even with no time-out at all.
TEST_F(CallOffTest, CalledOffOpeningsLeaveNoThreadOrSocketBehind)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    const std::string oleDb = silentServer(silent, scratch().server().driver);
    const int threads = countEntries("/proc/self/task", "");
    const int sockets = countEntries("/proc/self/fd", "socket:");
    callOffOpenings(oleDb, 60);
    expectBackTo(threads, sockets);
}

// Called off before the driver has made its socket (a slow name look-up, a busy machine), the opening ends
// as soon as the socket appears; called off before it began, it never begins.
TEST_F(CallOffTest, AnOpeningCalledOffBeforeItsSocketExistsEndsOnceItAppears)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    const std::string oleDb = silentServer(silent, scratch().server().driver);
    const int threads = countEntries("/proc/self/task", "");
    const int sockets = countEntries("/proc/self/fd", "socket:");
    heldsocket::holdNext();
    vb::setDoEvents([] {
        if (heldsocket::waiting()) {
            vb::CancelWait();
        }
    });
    Connection c;
    c.setConnectionTimeout(0);
    c.setCommandTimeout(0);
    try {
        c.open(oleDb);
        ADD_FAILURE() << "a silent server let the opening through";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::UserInterrupt) << e.description;
    }
    vb::setDoEvents({});
    heldsocket::release(); // the driver gets its socket now, after the call-off
    expectBackTo(threads, sockets);

    auto notBegun = std::make_shared<odbc::ConnectionImpl>();
    notBegun->connectionString = oleDb;
    notBegun->abortOpening();
    try {
        notBegun->open({}, {});
        ADD_FAILURE() << "an opening called off before it began went ahead";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::UserInterrupt) << e.description;
    }
    EXPECT_EQ(countEntries("/proc/self/fd", "socket:"), sockets);
}

// Ending a called-off opening touches its own sockets only: a connection another thread opens meanwhile goes
// on working, whatever its server, its port and the called-off opening's driver.
TEST_F(CallOffTest, AConnectionOpenedMeanwhileSurvivesACalledOffOpening)
{
    const TestServer& server = scratch().server();
    const uint16_t serverPort = static_cast<uint16_t>(std::stoi(server.port));
    SilentPort silent;
    SilentPort silentOnAnotherHost("127.0.0.2", serverPort);
    ASSERT_GT(silent.port(), 0);
    ASSERT_GT(silentOnAnotherHost.port(), 0);
    TempFolder folder;
    const std::string otherFamily = folder.path() + "/libplantodbc.so"; // a driver of no family the program knows
    ASSERT_EQ(::symlink(driverLibrary(server.driver).c_str(), otherFamily.c_str()), 0);
    TcpProxy relay(serverPort);
    const std::string throughRelay = "Provider=" + server.driver +
                                     ";Data Source=127.0.0.1:" + std::to_string(relay.port()) +
                                     ";User ID=" + server.user + ";Password=" + server.password + ";";
    struct Case
    {
        const char* name;
        std::string calledOff; // to a server that never answers
        std::string other;     // opened by another thread while the first waits
        bool sameServer;       // both through the relay, frozen until the call-off
    };
    const Case cases[] = {
        {"another server", silentServer(silent, server.driver), scratch().oleDbByDriver(), false},
        {"another host on the same port",
         "Provider=" + server.driver + ";Data Source=127.0.0.2:" + server.port + ";User ID=nobody;Password=none;",
         scratch().oleDbByDriver(),
         false},
        {"a driver of an unknown family", silentServer(silent, otherFamily), scratch().oleDbByDriver(), false},
        {"the same server", throughRelay, throughRelay, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int threads = countEntries("/proc/self/task", "");
        if (c.sameServer) {
            relay.freeze();
        }
        const int accepted = relay.accepted();
        Connection other;
        std::atomic<bool> otherDone = false;
        std::string otherError;
        std::thread opener;
        // Its socket exists (through the frozen relay), or it is open.
        const auto otherReady = [&] { return c.sameServer ? relay.accepted() == accepted + 2 : otherDone.load(); };
        int passes = 0;
        vb::setDoEvents([&] {
            ++passes;
            if (passes == 3) { // the opening waits for the server's greeting by now
                opener = std::thread([&] {
                    try {
                        other.open(c.other);
                    } catch (const vb::VbError& e) {
                        otherError = e.description;
                    }
                    otherDone = true;
                });
            } else if (passes > 5 && (otherReady() || passes > 3000)) { // bounded, should it never be
                vb::CancelWait();
            }
        });
        Connection opening;
        opening.setConnectionTimeout(0);
        opening.setCommandTimeout(0);
        try {
            opening.open(c.calledOff);
            ADD_FAILURE() << "a silent server let the opening through";
        } catch (const vb::VbError& e) {
            EXPECT_EQ(e.number, vb::err::UserInterrupt) << e.description;
        }
        vb::setDoEvents({});
        relay.thaw();
        opener.join();
        ASSERT_TRUE(other.isOpen()) << otherError;
        EXPECT_TRUE(answers(other));
        if (!c.sameServer) { // the relay keeps a thread per connection
            expectBackTo(threads, -1);
        }
    }
}

// A socket another thread makes while an opening runs, to the very host and port the opening waits on (a relay
// in the same process, an upload), is not the opening's: its call-off leaves it alone.
TEST_F(CallOffTest, ASocketAnotherThreadMakesMeanwhileIsLeftAlone)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    int client = -1;
    int passes = 0;
    vb::setDoEvents([&] {
        ++passes;
        if (passes == 3) {
            std::thread([&] { client = silent.connect(); }).join();
        } else if (passes == 5) {
            vb::CancelWait();
        }
    });
    Connection opening;
    opening.setConnectionTimeout(0);
    opening.setCommandTimeout(0);
    try {
        opening.open(silentServer(silent, scratch().server().driver));
        ADD_FAILURE() << "a silent server let the opening through";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::UserInterrupt) << e.description;
    }
    vb::setDoEvents({});
    ASSERT_GE(client, 0);
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT), -1) << "the socket was shut down";
    EXPECT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    ::close(client);
}

// Through the local socket ("localhost", the default of a local server), a called-off opening ends as one
// over TCP does, and the next local opening begins at once.
TEST_F(CallOffTest, ACalledOffLocalOpeningEndsAndTheNextOneBeginsAtOnce)
{
    const TestServer& server = scratch().server();
    if (server.socket.empty()) {
        GTEST_SKIP() << "the test server names no local socket";
    }
    TempFolder folder;
    SilentLocalSocket silent(folder.path() + "/silent.sock");
    ASSERT_TRUE(silent.listening());
    TestServer toSilent = server;
    toSilent.socket = silent.path();
    toSilent.user = "nobody";
    const int threads = countEntries("/proc/self/task", "");
    const int sockets = countEntries("/proc/self/fd", "socket:");
    callOffOpenings(toSilent.oleDbByLocalSocket(), 5);
    expectBackTo(threads, sockets);

    // Nothing of the called-off openings is left that the next could wait for.
    Connection next;
    next.open(server.oleDbByLocalSocket(scratch().name()));
    EXPECT_TRUE(answers(next));
}

// A local opening while another thread connects over TCP to the server's port number: each connection's waits
// are watched on its own socket.
TEST_F(CallOffTest, ALocalOpeningBesideATcpConnectionToTheSamePortWatchesItsOwnSocket)
{
    const TestServer& server = scratch().server();
    if (server.socket.empty()) {
        GTEST_SKIP() << "the test server names no local socket";
    }
    Connection tcp;
    g_onLocalSocket = [&] { std::thread([&] { tcp.open(scratch().oleDbByDriver()); }).join(); };
    odbc::setSocketSeam(onSocket);
    Connection local;
    local.open(server.oleDbByLocalSocket(scratch().name(), true));
    odbc::setSocketSeam(nullptr);
    ASSERT_FALSE(g_onLocalSocket) << "the local opening made no local socket";
    ASSERT_TRUE(tcp.isOpen());
    const auto domainOf = [](const Connection& c) {
        const auto watched = c.impl()->watchedSocket();
        int domain = -1;
        socklen_t size = sizeof domain;
        return watched && ::getsockopt(watched->fd(), SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 ? domain : -1;
    };
    EXPECT_EQ(domainOf(local), AF_UNIX);
    EXPECT_EQ(domainOf(tcp), AF_INET);
    EXPECT_TRUE(answers(local));
    EXPECT_TRUE(answers(tcp));
}

// Called off at any moment of a read, the wait ends as cancelled within a few seconds, far inside the
// command time-out, nothing crashes, and the connection goes on working. A call-off that lands before the
// statement starts keeps it from ever reaching the server.
TEST_F(CallOffTest, EndsTheWaitAtAnyMomentOfAReadAndLeavesTheConnectionUsable)
{
    createLargeTable();
    cnn().execute("create table marks (id int)");
    Connection victim;
    victim.setCommandTimeout(60); // without the call-off only this would end the server's wait
    victim.open(scratch().oleDbByDriver());
    const int64_t session = sessionOf(victim);

    std::atomic<long> rowsRead = 0;
    const auto readLarge = [&](const std::atomic<int>&) {
        Recordset rs;
        rs.open("select id, pad from big order by id", victim, CursorType::ForwardOnly, LockType::ReadOnly);
        for (; !rs.eof(); rs.moveNext()) {
            ++rowsRead;
        }
    };
    const auto sleepAtServer = [&](const std::atomic<int>&) {
        Recordset rs;
        rs.open("select sleep(30)", victim, CursorType::Static, LockType::ReadOnly);
    };
    struct Case
    {
        const char* name;
        std::function<void(const std::atomic<int>&)> work;
        std::function<bool()> callOffNow;
        int repeat;
    };
    const Case cases[] = {
        {"during the server's wait", sleepAtServer, [&] { return serverBusy(session); }, 2},
        {"as the statement starts", sleepAtServer, [] { return true; }, 5},
        {"during the fetch loop", readLarge, [&] { return rowsRead > 2000; }, 20},
        {"before the statement starts",
         [&](const std::atomic<int>& passesSinceCallOff) {
             while (passesSinceCallOff < 5) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             victim.execute("insert into marks values (?)", {vb::Variant(int32_t(1))});
         },
         [] { return true; },
         1},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.repeat; ++i) {
            SCOPED_TRACE(std::string(c.name) + ", call-off " + std::to_string(i + 1));
            rowsRead = 0;
            const Ending ending = runAndCallOff(victim, c.work, c.callOffNow);
            EXPECT_EQ(ending.number, vb::err::UserInterrupt) << ending.description;
            EXPECT_EQ(ending.description, "Cancelled by the operator");
            EXPECT_GE(ending.secondsAfterCallOff, 0.0);
            EXPECT_LT(ending.secondsAfterCallOff, 5.0);
            ASSERT_TRUE(victim.isOpen());
            EXPECT_EQ(vb::CLng(victim.firstValue("select ? + 1", {vb::Variant(int32_t(41))}).value()), 42);
            EXPECT_LT(rowsRead, 200000) << "the fetch loop stops at its next row";
        }
    }
    Recordset marks;
    marks.open("select count(*) from marks", cnn(), CursorType::Static, LockType::ReadOnly);
    EXPECT_EQ(vb::CLng(marks.value(0)), 0) << "a statement called off before it started ran";
}
