// A call given up on, with a login as a plant database grants it (no PROCESS, CONNECTION ADMIN or SUPER)
// and a procedure that runs as another definer: the program ends or waits out only the session it can
// prove its own on that server, never another client's, and nothing is sent again before that session is
// proven gone.
#include "platform/db/Connection.h"

#include "foundation/vb/VbError.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/odbc/Odbc.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace platform::db;
using platform::db::testing::TestServer;

namespace {

using Clock = std::chrono::steady_clock;

const char* const Plain = "nvx_plain";
const char* const PlainPassword = "plain-test-only";
const char* const Database = "nvx_gu";

uint16_t freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// A private MariaDB of the test's own beside the build's, on loopback; stopped and removed at the end.
class SpareServer
{
  public:
    SpareServer(const TestServer& like, const std::string& name)
        : m_like(like)
        , m_folder(std::filesystem::path(std::getenv("V58237_TEST_DB_SOCKET")).parent_path().parent_path() /
                   ("mariadb-" + name + "-" + std::to_string(::getpid())))
        , m_port(freePort())
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        const std::string dir = m_folder.string();
        m_ok = shell("mariadb-install-db --no-defaults --datadir=" + dir + "/data --user=root --skip-test-db " +
                     "--auth-root-authentication-method=socket >" + dir + "/install.log 2>&1") &&
               start() &&
               shell("mariadb --no-defaults --socket=" + socket() + " -uroot -e \"CREATE USER '" + like.user +
                     "'@'127.0.0.1' IDENTIFIED BY '" + like.password + "'; GRANT ALL ON *.* TO '" + like.user +
                     "'@'127.0.0.1' WITH GRANT OPTION\"");
    }
    ~SpareServer()
    {
        stop();
        std::filesystem::remove_all(m_folder);
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    TestServer server() const
    {
        TestServer s = m_like;
        s.port = std::to_string(m_port);
        return s;
    }
    bool stop() { return shell("mariadb-admin --no-defaults --socket=" + socket() + " -uroot shutdown"); }
    bool start()
    {
        const std::string dir = m_folder.string();
        return shell("setsid mariadbd --no-defaults --datadir=" + dir + "/data --user=root --socket=" + socket() +
                     " --pid-file=" + dir + "/p.pid --port=" + std::to_string(m_port) +
                     " --bind-address=127.0.0.1 --skip-name-resolve --innodb-buffer-pool-size=16M --log-error=" + dir +
                     "/err.log </dev/null >/dev/null 2>&1 & for i in $(seq 300); do mariadb-admin --no-defaults " +
                     "--socket=" + socket() + " -uroot ping >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1");
    }

  private:
    static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }
    std::string socket() const { return (m_folder / "s.sock").string(); }

    TestServer m_like;
    std::filesystem::path m_folder;
    uint16_t m_port;
    bool m_ok = false;
};

long number(Connection& cnn, const std::string& sql)
{
    Recordset rs;
    rs.open(sql, cnn, CursorType::Static, LockType::ReadOnly);
    return rs.eof() || rs.value(0).isNull() ? -1 : vb::CLng(rs.value(0));
}

// The database of the test on a server: a gate the test holds, a procedure of the administrative login
// that waits at the gate and then appends a row naming its session, and the plain login.
void prepare(Connection& admin, int maxSessions)
{
    const std::string plain = std::string("'") + Plain + "'@'127.0.0.1'";
    admin.execute(std::string("drop database if exists ") + Database);
    admin.execute(std::string("create database ") + Database);
    admin.execute(std::string("use ") + Database);
    admin.execute("create table gate (hold int)");
    admin.execute("insert into gate values (1)");
    admin.execute("create table audit (id int auto_increment primary key, session bigint)");
    admin.execute(R"(create procedure append()
        begin
          while (select hold from gate) do
            do sleep(0.1);
          end while;
          insert into audit (session) values (connection_id());
        end)");
    admin.execute("drop user if exists " + plain);
    admin.execute("create user " + plain + " identified by '" + PlainPassword + "' with max_user_connections " +
                  std::to_string(maxSessions));
    admin.execute(std::string("grant select, insert, execute on ") + Database + ".* to " + plain);
}

std::string plainText(const TestServer& server, uint16_t port)
{
    TestServer s = server;
    s.port = std::to_string(port);
    s.user = Plain;
    s.password = PlainPassword;
    return s.oleDbByDriver(Database);
}

std::unique_ptr<Connection> openAdmin(const TestServer& server)
{
    auto admin = std::make_unique<Connection>();
    admin->open(server.oleDbByDriver());
    return admin;
}

// Another client's session, opened through the driver alone: an opening of this program's own would first
// settle the given-up session of its server, before the session of the old id exists.
class ForeignSession
{
  public:
    explicit ForeignSession(const std::string& oleDb)
    {
        m_env = odbc::newEnvironment();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env.get(), &m_dbc))) {
            return;
        }
        std::u16string text = odbc::toUtf16(translateConnectionString(oleDb, DriverCatalog::system()).text);
        m_open = SQL_SUCCEEDED(SQLDriverConnectW(m_dbc,
                                                 nullptr,
                                                 odbc::wide(text),
                                                 static_cast<SQLSMALLINT>(text.size()),
                                                 nullptr,
                                                 0,
                                                 nullptr,
                                                 SQL_DRIVER_NOPROMPT));
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (m_open && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt))) {
            std::u16string sql = odbc::toUtf16("SELECT CONNECTION_ID()");
            SQLBIGINT id = 0;
            if (SQL_SUCCEEDED(SQLExecDirectW(stmt, odbc::wide(sql), static_cast<SQLINTEGER>(sql.size()))) &&
                SQL_SUCCEEDED(SQLFetch(stmt)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, sizeof id, nullptr))) {
                m_id = id;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
    }
    ~ForeignSession()
    {
        if (m_open) {
            SQLDisconnect(m_dbc);
        }
        if (m_dbc != SQL_NULL_HDBC) {
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
    }
    ForeignSession(const ForeignSession&) = delete;
    ForeignSession& operator=(const ForeignSession&) = delete;
    int64_t id() const { return m_id; }

  private:
    odbc::UniqueHandle m_env{nullptr, odbc::HandleFree{SQL_HANDLE_ENV}};
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_open = false;
    int64_t m_id = 0;
};

// A session of the server whose id is exactly id, as another client of the same login (whom its kill would
// reach); none once the server's ids passed it.
std::unique_ptr<ForeignSession> sessionWithId(const TestServer& server, int64_t id)
{
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<ForeignSession>(plainText(server, static_cast<uint16_t>(std::stoi(server.port))));
        if (c->id() == id) {
            return c;
        }
        if (c->id() > id || c->id() == 0) {
            return nullptr;
        }
    }
    return nullptr;
}

// The call is given up on (the socket watch's limit: 3 s); it throws a lost connection.
void giveUp(Connection& victim)
{
    try {
        victim.execute("call append()");
        ADD_FAILURE() << "the call came back";
    } catch (const vb::VbError& e) {
        EXPECT_NE(e.description.find("Lost connection"), std::string::npos) << e.description;
    }
}

// Opens a retry, trying again while the server refuses it (the old session still holds the login's only
// slot, or is not yet proven gone); the last error when it never opened.
std::optional<std::string> openRetry(Connection& retry, const std::string& text, std::chrono::seconds patience)
{
    const auto until = Clock::now() + patience;
    std::string last;
    for (;;) {
        try {
            retry.open(text);
            return std::nullopt;
        } catch (const vb::VbError& e) {
            last = e.description;
        }
        if (Clock::now() >= until) {
            return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

TEST(GivenUpSession, OnlyASessionProvenTheProgramsOwnIsEndedAndNothingIsSentAgainBeforeItsEnd)
{
    const std::optional<TestServer> main = TestServer::fromEnvironment();
    if (!main) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    SpareServer first(*main, "first");
    SpareServer second(*main, "second");
    ASSERT_TRUE(first.ok() && second.ok()) << "the spare servers did not start";

    struct Scene
    {
        TcpProxy& relay;
        Connection& victim;
        int64_t session;                       // the victim's id
        std::unique_ptr<ForeignSession> other; // another client's session that must survive
    };
    struct Case
    {
        const char* name;
        TestServer server;  // where the victim's call runs
        TestServer landsOn; // where the retry's call runs
        int maxSessions;    // of the plain login; 0: no limit
        bool answerLost;    // the relay freezes as the call is sent: the server is out of reach
        // After the call was given up, before the retry; the gate is still held.
        std::function<void(Scene&)> between;
        bool unconfirmedFirst; // a retry while the gate holds fails: the old session's end is not proven
    };
    const Case cases[] = {
        {"definer procedure, kill refused", *main, *main, 0, false, {}, true},
        {"login limited to one session", *main, *main, 1, false, {}, false},
        {"fail-over relay to a second server with an unrelated session of the same id",
         first.server(),
         second.server(),
         0,
         true,
         [&](Scene& s) {
             s.relay.redirect(second.port());
             s.other = sessionWithId(second.server(), s.session);
         },
         false},
        {"server restarted with another client holding the old id",
         first.server(),
         first.server(),
         0,
         true,
         [&](Scene& s) {
             ASSERT_TRUE(first.stop() && first.start());
             s.other = sessionWithId(first.server(), s.session);
         },
         false},
    };
    const auto nextId = [](const TestServer& s) { return openAdmin(s)->serverSession().id; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TestServer& s : {*main, first.server(), second.server()}) {
            prepare(*openAdmin(s), c.maxSessions);
        }
        if (c.between) {
            // Neither the second server nor the first after its restart has handed out the victim's id yet.
            for (const int64_t past = nextId(second.server()) + 10; nextId(c.server) < past;) {
            }
        }
        TcpProxy relay(static_cast<uint16_t>(std::stoi(c.server.port)));
        if (c.answerLost) {
            relay.observeCommands([&](unsigned char, const std::string& text) {
                if (text.rfind("CALL APPEND", 0) == 0) {
                    relay.freeze();
                }
            });
        }
        Connection victim;
        victim.setCommandTimeout(1); // a wait limit of 3 s; each statement of the procedure keeps within 1 s
        victim.setConnectionTimeout(2);
        victim.open(plainText(c.server, relay.port()));
        Scene scene{relay, victim, victim.serverSession().id, nullptr};
        giveUp(victim);
        relay.observeCommands({});
        if (c.between) {
            c.between(scene);
            ASSERT_NE(scene.other, nullptr) << "no session of the victim's id could be opened";
        }
        relay.thaw();

        const std::string retryText = plainText(c.server, relay.port());
        Connection retry;
        retry.setConnectionTimeout(2);
        if (c.unconfirmedFirst) {
            try {
                retry.open(retryText);
                FAIL() << "a retry opened while the given-up session still ran";
            } catch (const DbError& e) {
                EXPECT_NE(e.description.find("its end cannot be confirmed"), std::string::npos) << e.description;
                EXPECT_TRUE(e.earlierCallUnconfirmed) << "a caller could not tell it from an outage";
            }
        }
        std::optional<std::string> failed;
        if (scene.other) {
            // Nothing holds up an opening to a server that has no session of the program's to prove, or whose
            // start ended it: the retry opens at once, before anything else of this process reaches a server.
            failed = openRetry(retry, retryText, std::chrono::seconds(0));
            ASSERT_FALSE(failed.has_value()) << *failed;
        }
        std::thread letGo([&] {
            // The given-up call still waits at its gate as the retry opens: only the proof of its end lets
            // the retry go on.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            for (const TestServer& s : {c.server, c.landsOn}) {
                openAdmin(s)->execute(std::string("update ") + Database + ".gate set hold = 0");
            }
        });
        if (!scene.other) {
            failed = openRetry(retry, retryText, std::chrono::seconds(20));
        }
        letGo.join();
        ASSERT_FALSE(failed.has_value()) << *failed;
        retry.execute("call append()");
        const int64_t retrySession = retry.serverSession().id;

        if (scene.other) {
            EXPECT_EQ(number(*openAdmin(c.landsOn),
                             "select count(*) from information_schema.processlist where id = " +
                                 std::to_string(scene.session)),
                      1)
                << "another client's session was cut";
        }
        // The given-up call's row, if any, comes before the retry's, wherever the retry wrote.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::unique_ptr<Connection> reader = openAdmin(c.landsOn);
        const std::string audit = std::string(Database) + ".audit";
        EXPECT_EQ(number(*reader, "select session from " + audit + " order by id desc limit 1"), retrySession)
            << "the given-up call wrote after the retry";
        EXPECT_EQ(number(*reader, "select count(*) from " + audit + " where session = " + std::to_string(retrySession)),
                  1);
    }
}
