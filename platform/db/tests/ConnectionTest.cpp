/*
 * Runs Connection, Recordset, Command and Transaction against a live scratch database that
 * ScratchDatabaseTest creates for each test, covering opening, error reporting, time limits,
 * transactions, the prepared statement cache, probes and pings. Most tests work through the
 * fixture's connection cnn() and open further connections to act as a second session, often one
 * that cnn() kills to produce a dead connection. Prepare counts come from the server's
 * COM_STMT_PREPARE session counter read by sessionCounter, which lets a test prove a statement was
 * reused rather than prepared again. Two helpers read /proc to compare the sockets this process
 * and a spawned child hold.
 */
#include "platform/db/Connection.h"

#include "platform/db/Command.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/QueryKiller.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using namespace platform::db;
using platform::db::testing::ScratchDatabaseTest;
using platform::db::testing::sessionCounter;
using platform::db::testing::TestServer;

namespace {

// Gives the fixture the prefix for the names of its scratch databases.
class ConnectionTest : public ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_cnn"; }
};

// The table argument may be any table expression, such as a derived table with an alias, since it
// is pasted after from.
long countRows(Connection& cnn, const std::string& table)
{
    Recordset rs;
    rs.open("select count(*) from " + table, cnn, CursorType::Static, LockType::ReadOnly);
    return vb::CLng(rs.value(0));
}

// The server's id of this session, which another connection needs for a kill statement.
int32_t sessionId(Connection& cnn)
{
    Recordset rs;
    rs.open("select connection_id()", cnn, CursorType::Static, LockType::ReadOnly);
    return vb::CLng(rs.value(0));
}

// The inodes of the sockets the process holds, read from /proc (a child's, given its folder).
std::set<std::string> socketInodes(const std::string& folder = "/proc/self/fd")
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A descriptor whose link cannot be read is skipped; the whole link text is the key, so
        // the parent's and child's sets compare directly.
        if (!error && target.rfind("socket:[", 0) == 0) {
            found.insert(target);
        }
    }
    return found;
}

// The sockets a program the process starts holds: its own descriptor list, as it prints it.
std::set<std::string> socketsOfAChild()
{
    // Both pipe ends are close-on-exec, so after exec the child holds the pipe only through its
    // stdout copy; any failure here yields an empty set.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // $$ is the shell's own pid, so the listing shows the descriptors it inherited across exec.
    const char* argv[] = {"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done", nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // When the spawn failed nothing is read, so text stays empty and so does the result.
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Only a started child is waited for.
    if (spawned == 0) {
        ::waitpid(pid, &status, 0);
    }
    std::set<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("socket:[", 0) == 0) {
            found.insert(line);
        }
    }
    return found;
}

} // namespace

// A program the process starts (a browser for the Help) must not keep a database session open after the
// program ended.
TEST_F(ConnectionTest, AProgramTheProcessStartsHoldsNoDatabaseSocket)
{
    // Each opens a session and keeps it while the returned object lives.
    const auto opening = [](const std::string& oleDb) {
        // The shared_ptr owns the Connection, so the session stays open until the caller drops the
        // pointer.
        return [oleDb]() -> std::shared_ptr<void> {
            auto c = std::make_shared<Connection>();
            c->open(oleDb);
            return c;
        };
    };
    std::vector<std::pair<const char*, std::function<std::shared_ptr<void>()>>> cases = {
        {"over TCP", opening(scratch().oleDbByDriver())},
        {"a second session that ends a statement",
         [&]() -> std::shared_ptr<void> {
             // Built from the fixture connection's translated ODBC text and an empty
             // ServerSession; the killer is returned so any socket its kill opened still exists
             // when the child is spawned.
             auto killer = std::make_shared<odbc::QueryKiller>(cnn().impl()->translated().text, odbc::ServerSession{});
             killer->kill(); // connects, and is refused
             return killer;
         }},
    };
    // The local socket case runs only when the test server has a socket path.
    if (!scratch().server().socket.empty()) {
        cases.emplace_back("through the local socket",
                           opening(scratch().server().oleDbByLocalSocket(scratch().name())));
    }
    for (const auto& [name, open] : cases) {
        SCOPED_TRACE(name);
        // The sockets that are new since the snapshot are the ones the session opened; at least
        // one must exist or the check against the child proves nothing.
        const std::set<std::string> before = socketInodes();
        const std::shared_ptr<void> session = open();
        std::set<std::string> made;
        std::ranges::set_difference(socketInodes(), before, std::inserter(made, made.begin()));
        ASSERT_FALSE(made.empty());
        // The child is spawned while the session is still open, so none of those sockets may reach
        // it, which needs their descriptors to be close-on-exec.
        const std::set<std::string> inChild = socketsOfAChild();
        for (const std::string& socket : made) {
            EXPECT_FALSE(inChild.contains(socket)) << socket << " is held by the child";
        }
    }
}

TEST_F(ConnectionTest, OpensByDriverAndByDsnWithTimeouts)
{
    // Both the driver form and the DSN form of the scratch string must reach the scratch database.
    for (const std::string& oleDb : {scratch().oleDbByDriver(), scratch().oleDbByDsn()}) {
        SCOPED_TRACE(oleDb.substr(0, 20));
        Connection c;
        c.setConnectionTimeout(5);
        c.setCommandTimeout(7);
        c.setConnectionString(oleDb);
        // Setting the string alone does not open the connection.
        EXPECT_EQ(c.state(), ObjectState::Closed);
        c.open();
        EXPECT_EQ(c.state(), ObjectState::Open);
        EXPECT_EQ(c.driverFamily(), DriverFamily::MySql);
        Recordset rs;
        rs.open("select database(), @@max_statement_time", c, CursorType::Static, LockType::ReadOnly);
        EXPECT_EQ(vb::CStr(rs.value(0)), scratch().name());
        c.close();
        EXPECT_EQ(c.state(), ObjectState::Closed);
        c.close(); // twice is harmless
    }
}

TEST_F(ConnectionTest, SystemCatalogListsRegisteredDriversAndDsnAttributes)
{
    // Reads the drivers and DSNs really registered with ODBC, checked against the server the tests
    // are configured for; an unknown DSN yields an empty attribute.
    const DriverCatalog catalog = DriverCatalog::system();
    EXPECT_NE(std::find(catalog.drivers.begin(), catalog.drivers.end(), scratch().server().driver),
              catalog.drivers.end());
    EXPECT_EQ(catalog.dsnAttribute(scratch().server().dsn, "Driver"), scratch().server().driver);
    EXPECT_EQ(catalog.dsnAttribute("no such dsn", "Driver"), "");
}

TEST_F(ConnectionTest, DataSourcePropertyNamesTheServerBeforeAndAfterOpen)
{
    const TestServer& s = scratch().server();
    Connection c;
    c.setConnectionString(scratch().oleDbByDriver());
    // The property is answered from the connection string before any open, as host:port.
    EXPECT_EQ(vb::CStr(c.property("data source")), s.host + ":" + s.port);
    c.open();
    EXPECT_EQ(c.dataSource(), s.host + ":" + s.port);
    // An unknown property name throws rather than returning a value.
    EXPECT_THROW(c.property("Provider Friendly Name"), DbError);
}

TEST_F(ConnectionTest, FailedLoginRaisesProviderErrorWithDiagnosticsAndNoPassword)
{
    // A copy of the server settings whose password holds ';' and '}', which must not show up in
    // the error description.
    TestServer wrong = scratch().server();
    wrong.password = "not-the;password}";
    Connection c;
    try {
        c.open(wrong.oleDbByDriver());
        FAIL() << "open succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number, vb::err::Provider);
        EXPECT_EQ(e.sqlState, "28000");
        EXPECT_EQ(e.nativeError, 1045);
        EXPECT_NE(e.description.find("28000"), std::string::npos);
        EXPECT_NE(e.description.find("1045"), std::string::npos);
        EXPECT_EQ(e.description.find("not-the"), std::string::npos);
    }
    // After the failed open the diagnostics remain readable and the connection is back to Closed.
    ASSERT_FALSE(c.errors().empty());
    EXPECT_EQ(c.errors().front().nativeError, 1045);
    EXPECT_EQ(c.state(), ObjectState::Closed);
}

// A plain TEST, as none of these strings reaches a server.
TEST(Connection, UnusableConnectionStringsFailOnOpenWithProviderErrors)
{
    // An empty string, an unknown driver, an unknown DSN and text without pairs are all taken by
    // setConnectionString and fail only at open, each with a provider error carrying a SQLSTATE.
    const char* cases[] = {"", "Provider=No Such Driver;Data Source=h", "DSN=no_such_dsn", "garbage without pairs"};
    for (const char* oleDb : cases) {
        SCOPED_TRACE(oleDb);
        Connection c;
        c.setConnectionString(oleDb);
        try {
            c.open();
            FAIL() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number, vb::err::Provider);
            EXPECT_FALSE(e.sqlState.empty());
        }
        EXPECT_FALSE(c.errors().empty());
        EXPECT_EQ(c.state(), ObjectState::Closed);
    }
}

TEST_F(ConnectionTest, ExecuteReportsRowsAffectedAndBindsParameters)
{
    cnn().execute("create table t (id int primary key, name varchar(20))");
    // execute returns the affected row count, here the three inserted rows.
    EXPECT_EQ(cnn().execute("insert into t values (1, 'a'), (2, 'b'), (3, 'c')"), 3);
    // The parameter text looks like a statement of its own, but bound as a value it is stored as
    // written; ids 2 and 3 match, so 2.
    EXPECT_EQ(cnn().execute("update t set name = ? where id >= ?",
                            {vb::Variant("x'; drop table t; --"), vb::Variant(int32_t(2))}),
              2);
    Recordset rs;
    // Recordset::open takes the parameters between the connection and the cursor type.
    rs.open("select name from t where id = ?", cnn(), {vb::Variant(int32_t(3))}, CursorType::Static);
    EXPECT_EQ(vb::CStr(rs.value(0)), "x'; drop table t; --");
}

TEST_F(ConnectionTest, SqlErrorFillsErrorsListAndKeepsConnectionUsable)
{
    try {
        cnn().execute("select * from no_such_table");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState, "42S02");
        EXPECT_EQ(e.nativeError, 1146);
    }
    ASSERT_FALSE(cnn().errors().empty());
    EXPECT_EQ(cnn().errors().front().number, vb::err::Provider);
    EXPECT_NE(cnn().errors().front().description.find("no_such_table"), std::string::npos);
    // A further query on the same connection still works after the error.
    EXPECT_EQ(countRows(cnn(), "(select 1 union select 2) x"), 2);
}

TEST_F(ConnectionTest, OnlyTheServersAnswerToTheStatementItselfCountsAsARefusal)
{
    cnn().execute("create table positive (x int check (x > 0))");
    // victim is a second session that the cases lock rows through or kill; limited has a one
    // second statement limit.
    Connection victim;
    victim.open(scratch().oleDbByDriver());
    Connection limited;
    limited.setCommandTimeout(1);
    limited.open(scratch().oleDbByDriver());
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        bool refused;
    };
    // Only the first three, errors the server gives about the statement itself, count as refused;
    // a time limit, a lock wait, a killed session and an error raised in this layer without a
    // server do not.
    const Case cases[] = {
        {"a table that does not exist", [&] { cnn().execute("select * from no_such_table"); }, true},
        {"a column that does not exist", [&] { cnn().execute("select no_such_column from positive"); }, true},
        {"a constraint", [&] { cnn().execute("insert into positive values (-1)"); }, true},
        {"a statement past its time limit", [&] { limited.execute("select sleep(30)"); }, false},
        {"a lock wait that timed out",
         [&] {
             // Lowers cnn's lock wait so the blocked update gives up after about a second.
             cnn().execute("set innodb_lock_wait_timeout = 1");
             victim.execute("start transaction");
             victim.execute("insert into positive values (7)");
             try {
                 cnn().execute("update positive set x = 9"); // waits on the row the victim holds
             } catch (...) {
                 // The victim's open transaction is rolled back so its row lock does not outlive
                 // the case, then the error goes on to the trap.
                 victim.execute("rollback");
                 throw;
             }
         },
         false},
        {"a connection the server ended",
         [&] {
             // The victim is killed from cnn, so its next statement meets a dead session.
             cnn().execute("kill " + std::to_string(sessionId(victim)));
             victim.execute("select 1");
         },
         false},
        {"an error of this layer", [&] { Connection().execute("select 1"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value that shows whether the handler ran.
        StatementError error{"(none)", 0};
        // Each case must fail, so trap must report false; handledStatementError is read inside the
        // handler, while the error is being handled.
        EXPECT_FALSE(vb::trap(c.fail, [&](int32_t, const std::string&) { error = handledStatementError(); }));
        EXPECT_EQ(answeredByServer(error), c.refused) << error.sqlState << ", native error " << error.nativeError;
    }
    EXPECT_EQ(handledStatementError().sqlState, "") << "outside a handler";
}

TEST_F(ConnectionTest, BrokenConnectionSurfacesAsVbErrorWithDiagnosticText)
{
    Connection victim;
    victim.open(scratch().oleDbByDriver());
    Recordset rs;
    // The recordset is closed before the kill so only the execute below meets the dead session.
    rs.open("select connection_id()", victim, CursorType::Static, LockType::ReadOnly);
    const int32_t id = vb::CLng(rs.value(0));
    rs.close();
    cnn().execute("kill " + std::to_string(id));
    try {
        victim.execute("select 1");
        FAIL() << "the killed connection still answered";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::Provider);
        EXPECT_NE(e.description.find("SQLSTATE"), std::string::npos) << e.description;
        EXPECT_FALSE(victim.errors().empty());
    }
}

TEST_F(ConnectionTest, CommandTimeoutStopsALongStatement)
{
    Connection c;
    // The limit is set before open; one second stops sleep(30).
    c.setCommandTimeout(1);
    c.open(scratch().oleDbByDriver());
    Recordset rs;
    try {
        rs.open("select sleep(30)", c, CursorType::Static, LockType::ReadOnly);
        FAIL() << "the statement ran past its time-out";
    } catch (const DbError& e) {
        EXPECT_EQ(e.nativeError, 1969) << e.description; // statement time exceeded
    }
    // Setting 0 on the open connection removes the limit, as max_statement_time 0 in the session
    // shows.
    c.setCommandTimeout(0); // no limit again
    rs.open("select @@max_statement_time", c, CursorType::Static, LockType::ReadOnly);
    EXPECT_EQ(vb::CDbl(rs.value(0)), 0.0);
}

TEST_F(ConnectionTest, TransactionsCommitAndRollBack)
{
    // InnoDB, so a rollback really removes rows.
    cnn().execute("create table t (id int primary key) engine=InnoDB");
    cnn().beginTrans();
    EXPECT_TRUE(cnn().inTransaction());
    cnn().execute("insert into t values (1)");
    cnn().rollbackTrans();
    EXPECT_EQ(countRows(cnn(), "t"), 0);

    cnn().beginTrans();
    cnn().execute("insert into t values (2)");
    cnn().commitTrans();
    EXPECT_FALSE(cnn().inTransaction());
    {
        Transaction tx(cnn());
        cnn().execute("insert into t values (3)");
        // not committed: rolled back when tx ends
    }
    {
        Transaction tx(cnn());
        cnn().execute("insert into t values (4)");
        tx.commit();
    }
    // Rows 2 and 4 remain: 1 was rolled back by hand and 3 when its Transaction ended uncommitted.
    EXPECT_EQ(countRows(cnn(), "t"), 2);
    // commitTrans with no open transaction throws.
    EXPECT_THROW(cnn().commitTrans(), DbError);
}

TEST_F(ConnectionTest, ClosingTheConnectionInvalidatesItsRecordSetsAndStatements)
{
    Connection c;
    c.open(scratch().oleDbByDriver());
    // The parameter makes this a prepared statement the connection keeps for reuse.
    c.execute("select ?", {vb::Variant(int32_t(1))}); // a cached statement
    c.close();
    try {
        c.execute("select 1");
        FAIL();
    } catch (const DbError& e) {
        // 3704 is the same number the misuse test expects from a never opened connection.
        EXPECT_EQ(e.number, 3704);
    }
    // open without an argument reuses the earlier string, and the statement kept from the old
    // session does not stop the same text from running.
    c.open();
    EXPECT_EQ(c.execute("select ?", {vb::Variant(int32_t(1))}), 1);
}

TEST_F(ConnectionTest, ProbeIsPreparedOnceYetSeesNewRowsAndADeadSession)
{
    cnn().execute("create table probed (id int)");
    const std::string probe = "select count(id) from probed";
    Connection c;
    c.open(scratch().oleDbByDriver());
    EXPECT_EQ(vb::CLng(c.probe(probe)), 0);
    // Read after the first probe, so the following probes must add no prepare even though the
    // count they return changes.
    const long prepares = sessionCounter(c, "COM_STMT_PREPARE");
    cnn().execute("insert into probed values (1), (2)");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vb::CLng(c.probe(probe)), 2);
    }
    EXPECT_EQ(sessionCounter(c, "COM_STMT_PREPARE"), prepares) << "the probe was prepared again";

    cnn().execute("kill " + std::to_string(sessionId(c)));
    // A probe on a killed session throws each time, not only on the first call after the kill.
    EXPECT_THROW(c.probe(probe), DbError);
    EXPECT_THROW(c.probe(probe), DbError) << "a failed probe is no reason to pass the next one";

    // A reopened connection prepares its own probe; another text replaces it, no rows give Empty.
    c.close();
    c.open();
    EXPECT_EQ(vb::CLng(c.probe(probe)), 2);
    // A query that returns no row gives Empty, not Null.
    EXPECT_TRUE(c.probe("select id from probed where id > 2").isEmpty());
    c.close();
    // After close the probe throws instead of reconnecting.
    EXPECT_THROW(c.probe(probe), DbError);
}

TEST_F(ConnectionTest, FirstValueReusesItsStatementAndPingNeedsALiveSession)
{
    cnn().execute("create table valued (id int, v double)");
    cnn().execute("insert into valued values (1, 1.5), (2, null)");
    const std::string sql = "select v from valued where id = ?";
    Connection c;
    c.open(scratch().oleDbByDriver());
    // firstValue returns an optional that is empty only when there is no row.
    EXPECT_DOUBLE_EQ(vb::CDbl(*c.firstValue(sql, {vb::Variant(int32_t(1))})), 1.5);
    const long prepares = sessionCounter(c, "COM_STMT_PREPARE");
    const std::optional<vb::Variant> null = c.firstValue(sql, {vb::Variant(int32_t(2))});
    ASSERT_TRUE(null.has_value()) << "a row with a Null value is a row";
    EXPECT_TRUE(null->isNull());
    EXPECT_FALSE(c.firstValue(sql, {vb::Variant(int32_t(3))}).has_value());
    EXPECT_EQ(vb::CLng(*c.firstValue("select count(*) from valued where id > ?", {vb::Variant(int32_t(0))})), 2);
    // The first text is reused for ids 2 and 3; only the count query adds a prepare.
    EXPECT_EQ(sessionCounter(c, "COM_STMT_PREPARE"), prepares + 1) << "only the new text is prepared";

    const std::string probe = "select count(id) from valued";
    // Two pings on a live session must not throw.
    c.ping(probe);
    c.ping(probe);
    EXPECT_EQ(vb::CLng(c.probe(probe)), 2) << "ping and probe share the prepared probe";
    cnn().execute("kill " + std::to_string(sessionId(c)));
    // After the kill both ping and firstValue throw.
    EXPECT_THROW(c.ping(probe), DbError);
    EXPECT_THROW(c.firstValue(sql, {vb::Variant(int32_t(1))}), DbError);
    c.close();
    EXPECT_THROW(c.ping(probe), DbError);
}

TEST_F(ConnectionTest, APingTheServerAnswersWithAnErrorOfItsOwnStillProvesTheConnection)
{
    cnn().execute("create table pinged (id int)");
    Connection locker;
    locker.open(scratch().oleDbByDriver());
    Connection c;
    c.setCommandTimeout(1);
    c.open(scratch().oleDbByDriver());
    struct Case
    {
        const char* name;
        std::function<void()> before;
        const char* sql;
        bool answered;
        const char* error; // a part of the error, "" when the ping ran
    };
    // A server error about the statement still proves the session, so answered is true with the
    // error text; a time limit, a killed session or a closed connection leave it false. The cases
    // run in order on the same c and locker, so the closed case has to come last.
    const Case cases[] = {
        {"it runs", [] {}, "select count(id) from pinged", true, ""},
        {"its table does not exist", [] {}, "select count(id) from no_such_table", true, "doesn't exist"},
        {"its column does not exist", [] {}, "select count(no_such_column) from pinged", true, "Unknown column"},
        {"another session locks its table past the time limit",
         [&] { locker.execute("lock tables pinged write"); },
         "select count(id) from pinged",
         false,
         "max_statement_time exceeded"},
        {"the server ended the session",
         [&] {
             // The lock is released first, so the kill case fails only because of the kill.
             locker.execute("unlock tables");
             cnn().execute("kill " + std::to_string(sessionId(c)));
         },
         "select count(id) from pinged",
         false,
         "SQLSTATE"},
        {"the connection is closed", [&] { c.close(); }, "select count(id) from pinged", false, "closed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.before();
        const Connection::PingAnswer answer = c.answerPing(k.sql);
        EXPECT_EQ(answer.answered, k.answered) << answer.error;
        if (*k.error == '\0') {
            EXPECT_EQ(answer.error, "");
        } else {
            EXPECT_NE(answer.error.find(k.error), std::string::npos) << answer.error;
        }
    }
}

TEST_F(ConnectionTest, PreparedStatementsStayBoundedAndTheBusiestStaysPrepared)
{
    Connection c;
    c.open(scratch().oleDbByDriver());
    const long before = sessionCounter(c, "COM_STMT_PREPARE");
    // Ten more distinct texts than the cache holds, so older entries must be dropped.
    const int others = static_cast<int>(Connection::PreparedStatementLimit) + 10;
    for (int i = 0; i < others; ++i) {
        c.execute("select ? + " + std::to_string(i), {vb::Variant(int32_t(1))});
        // The busy text runs after every other text, so it stays prepared across all the
        // evictions.
        c.execute("select ? + 0.5", {vb::Variant(int32_t(1))});
    }
    // The cache ends exactly full.
    EXPECT_EQ(c.impl()->cachedStatementCount(), Connection::PreparedStatementLimit);
    // Each other text once, the busy one once, and the counter query, dropped meanwhile, again.
    EXPECT_EQ(sessionCounter(c, "COM_STMT_PREPARE") - before, others + 2);
}

TEST_F(ConnectionTest, MisuseErrorsCarryTheirNumberAndNameTheOperation)
{
    Connection closed;
    Recordset atEnd;
    // A recordset with no rows, opened on cnn, sits at its end for the field and value cases.
    atEnd.open("select 1 from dual where 1 = 0", cnn(), CursorType::Static);
    Command command;
    // The command's connection was never opened.
    command.setActiveConnection(closed);
    command.setCommandText("select 1");
    struct Case
    {
        const char* operation;
        int32_t number;
        std::function<void()> call;
    };
    // Each misuse must raise DbError with its number and name the operation both in the operation
    // field and in the description; the last case reopens a recordset that is already open.
    const std::vector<Case> cases{
        {"Connection::execute", 3704, [&] { closed.execute("select 1"); }},
        {"Connection::execute", 3704, [&] { closed.execute("select ?", {vb::Variant(int32_t(1))}); }},
        {"Connection::beginTrans", 3704, [&] { closed.beginTrans(); }},
        {"Recordset::open", 3704, [&] { Recordset().open("select 1", closed); }},
        {"Command::execute", 3704, [&] { command.execute(); }},
        {"Command::parameter", 3265, [&] { command.parameter("nosuch"); }},
        {"Recordset::field", 3265, [&] { atEnd.field("nosuch"); }},
        {"Recordset::value", 3021, [&] { atEnd.value(0); }},
        {"Recordset::open", 3705, [&] { atEnd.open("select 1", cnn()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number, c.number);
            EXPECT_EQ(e.operation, c.operation);
            EXPECT_NE(e.description.find(c.operation), std::string::npos) << e.description;
        }
    }
}

TEST_F(ConnectionTest, ParametersBoundOnceStillTakeANullALongerTextAndAnotherType)
{
    cnn().execute("create table taken (n int primary key, v varchar(400))");
    // 300 characters fit the varchar(400) column.
    const std::string longText(300, 'w');
    struct Row
    {
        vb::Variant value;
        const char* stored; // nullptr for NULL
    };
    // Each row changes what the previous one bound on the same prepared statement.
    const Row rows[] = {
        {vb::Variant(int32_t(5)), "5"},
        {vb::Variant(vb::Null), nullptr},          // a NULL after a value
        {vb::Variant(int32_t(7)), "7"},            // a value after a NULL
        {vb::Variant("ab"), "ab"},                 // another type
        {vb::Variant(longText), longText.c_str()}, // a longer text than the buffer holds
        {vb::Variant("x"), "x"},
        {vb::Variant(2.5), "2.5"},
        {vb::Variant(vb::makeDate(2024, 3, 5, 13, 45, 0)), "2024-03-05 13:45:00"},
        {vb::Variant(int32_t(9)), "9"},
    };
    const std::string insert = "insert into taken values (?, ?)";
    long prepares = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The row number i is the key, so ordering by n reads rows back in table order.
        cnn().execute(insert, {vb::Variant(static_cast<int32_t>(i)), rows[i].value});
        if (i == 0) {
            // Read after the first insert, so the later inserts must add no prepare whatever they
            // bind.
            prepares = sessionCounter(cnn(), "COM_STMT_PREPARE");
        }
    }
    EXPECT_EQ(sessionCounter(cnn(), "COM_STMT_PREPARE"), prepares) << "prepared once";
    Recordset rs;
    rs.open("select n, v from taken order by n", cnn(), CursorType::Static, LockType::ReadOnly);
    // i and the recordset advance together, one row per loop.
    for (size_t i = 0; i < std::size(rows); ++i, rs.moveNext()) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(rs.eof());
        if (rows[i].stored) {
            // Concat turns the stored text into a string, so the double and the date compare as
            // the text the column holds.
            EXPECT_EQ(vb::Concat(rs.value(1)), rows[i].stored);
        } else {
            EXPECT_TRUE(rs.value(1).isNull());
        }
    }
}
