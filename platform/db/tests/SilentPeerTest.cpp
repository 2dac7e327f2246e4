// A MariaDB session whose peer falls silent (a frozen server or relay, or a server busy past the wait limit):
// each call that waits on it ends once the connection's wait limit has passed, reported as a lost
// connection, instead of for ever, and the server's work for the session is ended before anything is sent
// again.
#include "platform/db/Connection.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "import/tests/TcpProxy.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace platform::db;
using platform::db::testing::ScratchDatabaseTest;

namespace {

class SilentPeer : public ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_silent"; }

    uint16_t serverPort() { return static_cast<uint16_t>(std::stoi(scratch().server().port)); }

    // The scratch database's connection string, reaching the server through the relay.
    std::string through(const TcpProxy& relay)
    {
        std::string oleDb = scratch().oleDbByDriver();
        const std::string from = ":" + scratch().server().port + ";";
        oleDb.replace(oleDb.find(from), from.size(), ":" + std::to_string(relay.port()) + ";");
        return oleDb;
    }

    long count(const std::string& sql)
    {
        Recordset rs;
        rs.open(sql, cnn(), CursorType::Static, LockType::ReadOnly);
        return vb::CLng(rs.value(0));
    }

    bool onServer(int64_t session)
    {
        return count("select count(*) from information_schema.processlist where id = " + std::to_string(session)) > 0;
    }
};

// The call ends with a lost connection; how long it took, in seconds.
double lostAfter(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        call();
        ADD_FAILURE() << "the call went through a silent peer";
    } catch (const vb::VbError& e) {
        EXPECT_NE(e.description.find("Lost connection"), std::string::npos) << e.description;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(SilentPeer, EachWaitingCallEndsOnceTheWaitLimitHasPassed)
{
    cnn().execute("create table t (id int)");
    TcpProxy relay(serverPort());
    const std::string oleDb = through(relay);

    const auto freezeAt = [&](const char* statement) {
        return [&relay, statement](Connection&) {
            relay.freezeAtStatement([statement](const std::string& sql) { return sql == statement; });
        };
    };
    struct Case
    {
        const char* name;
        std::function<void(Connection&)> before; // on the live peer, the victim open
        std::function<void(Connection&)> freeze; // none: the relay freezes before the call
        std::function<void(Connection&)> call;
    };
    const Case cases[] = {
        {"a statement", {}, {}, [](Connection& c) { c.execute("select 1"); }},
        {"a prepared statement's first use", {}, {}, [](Connection& c) { c.firstValue("select ?", {vb::Variant(1)}); }},
        {"a commit",
         [](Connection& c) {
             c.beginTrans();
             c.execute("insert into t values (1)");
         },
         {},
         [](Connection& c) { c.commitTrans(); }},
        {"autocommit back on after a commit's answer",
         [](Connection& c) {
             c.beginTrans();
             c.execute("insert into t values (2)");
         },
         freezeAt("SET AUTOCOMMIT=1"),
         [](Connection& c) { c.commitTrans(); }},
        {"autocommit back on after a rollback's answer",
         [](Connection& c) { c.beginTrans(); },
         freezeAt("SET AUTOCOMMIT=1"),
         [](Connection& c) { c.rollbackTrans(); }},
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
        if (c.freeze) {
            c.freeze(victim);
        } else {
            relay.freeze();
        }
        const double seconds = lostAfter([&] { c.call(victim); });
        EXPECT_GE(seconds, 2.9);
        // The call's limit, then as long again for a second session that tries to end the first on the server
        // through the frozen relay; a loaded machine ticks late, never early.
        EXPECT_LT(seconds, 15.0);
    }
    relay.freezeAtStatement({});
}

// Past its greeting, the opening still waits on the server (the login, the driver's first statements),
// outside the socket watch: the login time-out bounds those waits too.
TEST_F(SilentPeer, AnOpeningWhosePeerFallsSilentAfterItsGreetingEnds)
{
    TcpProxy relay(serverPort());
    relay.freezeAtStatement([](const std::string& sql) { return sql.rfind("SET SESSION SQL_AUTO_IS_NULL", 0) == 0; });
    Connection victim;
    victim.setConnectionTimeout(1);
    victim.setCommandTimeout(0);
    const double seconds = lostAfter([&] { victim.open(through(relay)); });
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 10.0);
    EXPECT_FALSE(victim.isOpen());
    relay.freezeAtStatement({});
    relay.thaw();
    victim.open(through(relay)); // the same connection opens again
    EXPECT_EQ(vb::CLng(victim.firstValue("select ? + 1", {vb::Variant(int32_t(1))}).value()), 2);
}

// With windows, the events run while a statement waits on the silent peer, until the wait limit ends it.
TEST_F(SilentPeer, WithWindowsTheEventsRunWhileAStatementWaits)
{
    TcpProxy relay(serverPort());
    Connection victim;
    victim.setCommandTimeout(1);
    victim.open(through(relay));
    victim.execute("select 1"); // prepared on the live peer

    int passes = 0;
    vb::setDoEvents([&] { ++passes; });
    letEventsRunDuringCalls(true);
    relay.freeze();
    lostAfter([&] { victim.execute("select 1"); });
    letEventsRunDuringCalls(false);
    vb::setDoEvents({});
    EXPECT_GT(passes, 20) << "the events waited with the statement";
}

// Each command the driver sends that waits for the server's answer leaves inside a watched call: none can
// wait on a silent peer for ever.
TEST_F(SilentPeer, EveryCommandThatWaitsForAnAnswerIsSentInAWatchedCall)
{
    cnn().execute("create table t (id int primary key, name varchar(20))");
    cnn().execute("create procedure twice(in a int, out b int) begin set b = 2 * a; end");
    TcpProxy relay(serverPort());
    std::mutex lock;
    std::shared_ptr<odbc::WatchedSocket> watch; // the victim's, once it is open
    std::vector<std::string> sent;
    std::vector<std::string> unwatched;
    relay.observeCommands([&](unsigned char command, const std::string& text) {
        constexpr unsigned char Quit = 0x01, StatementClose = 0x19, LongData = 0x18; // the server answers none
        const std::lock_guard<std::mutex> guard(lock);
        if (!watch || command == Quit || command == StatementClose || command == LongData) {
            return;
        }
        const std::string name = "command " + std::to_string(command) + " " + text.substr(0, 60);
        sent.push_back(name);
        if (!watch->calling()) { // the driver waits for this command's answer right now
            unwatched.push_back(name);
        }
    });
    Connection victim;
    victim.setCommandTimeout(30);
    victim.open(through(relay));
    {
        const std::lock_guard<std::mutex> guard(lock);
        watch = victim.impl()->watchedSocket();
    }
    ASSERT_NE(watch, nullptr);

    // Every kind of call a connection makes.
    victim.execute("insert into t values (1, 'one')");
    victim.execute("insert into t values (?, ?)", {vb::Variant(int32_t(2)), vb::Variant("two")});
    victim.firstValue("select name from t where id = ?", {vb::Variant(int32_t(1))});
    victim.probe("select 1");
    victim.ping("select 1");
    victim.beginTrans();
    victim.execute("update t set name = 'uno' where id = 1");
    victim.commitTrans();
    victim.beginTrans();
    victim.execute("delete from t");
    victim.rollbackTrans();
    {
        Recordset rs;
        rs.open("select * from t", victim, CursorType::Static, LockType::ReadOnly);
    }
    {
        Recordset rs; // streamed, and left before its end
        rs.setCursorLocation(CursorLocation::UseServer);
        rs.open("select a.id from t a, t b, t c", victim, CursorType::ForwardOnly, LockType::ReadOnly);
    }
    {
        Recordset rs;
        rs.open("select * from t where id = ?",
                victim,
                {vb::Variant(int32_t(1))},
                CursorType::Keyset,
                LockType::Optimistic);
        rs.field("name") = vb::Variant("eins");
        rs.update();
        rs.addNew();
        rs.field("id") = vb::Variant(int32_t(3));
        rs.field("name") = vb::Variant("drei");
        rs.update();
        rs.deleteRecord();
    }
    {
        Command call;
        call.setActiveConnection(victim);
        call.setCommandType(CommandType::StoredProc);
        call.setCommandText("twice");
        call.createParameter("a", DataType::Integer, ParameterDirection::Input, 0, vb::Variant(int32_t(21)));
        call.createParameter("b", DataType::Integer, ParameterDirection::Output);
        call.execute();
        EXPECT_EQ(vb::CLng(call.parameter(1).value()), 42);
    }
    victim.close();

    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_GT(sent.size(), 20u);
    EXPECT_EQ(unwatched, std::vector<std::string>());
    relay.observeCommands({});
}

// A call given up on ends on the server too before the caller may write again: a procedure that appends,
// retried on a new connection, appends once. The server is still working on the first call (several short
// statements, each within the server's own limit), and may be out of reach when the call is given up.
TEST_F(SilentPeer, AGivenUpCallEndsOnTheServerBeforeTheRetry)
{
    cnn().execute("create table audit (id int auto_increment primary key, session bigint)");
    cnn().execute(R"(create procedure append(in pauses int)
        begin
          declare i int default 0;
          while i < pauses do
            do sleep(0.5);
            set i = i + 1;
          end while;
          insert into audit (session) values (connection_id());
        end)");
    cnn().execute("create table bulk (n int primary key, t varchar(200)) engine=InnoDB");
    TcpProxy relay(serverPort());
    struct Case
    {
        const char* name;
        bool relayFreezes;        // the answer lost on the way, and the server out of reach until the retry
        bool largeInsert = false; // the session holds a large insert, which takes a while to roll back
    };
    const Case cases[] = {{"the server is still working", false},
                          {"the server is out of reach", true},
                          {"the server is still working, with a large insert to roll back", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cnn().execute("delete from audit");
        relay.thaw();
        relay.observeCommands([&](unsigned char, const std::string& text) {
            if (c.relayFreezes && text.rfind("CALL APPEND", 0) == 0) {
                relay.freeze(); // the call reaches the server, its answer does not come back
            }
        });
        const std::string oleDb = c.relayFreezes ? through(relay) : scratch().oleDbByDriver();
        Connection first;
        first.setCommandTimeout(1); // a wait limit of 3 s; each statement of the procedure keeps within 1 s
        first.open(oleDb);
        const int64_t session = first.serverSession().id;
        if (c.largeInsert) {
            first.beginTrans();
            for (int from = 0; from < 200000; from += 20000) {
                first.execute("insert into bulk select seq, repeat('x', 200) from seq_" + std::to_string(from + 1) +
                              "_to_" + std::to_string(from + 20000));
            }
        }
        lostAfter([&] { first.execute("call append(20)"); }); // 10 s of work at the server
        if (!c.relayFreezes) {
            // Gone from the server when the error returns, its rollback done.
            EXPECT_FALSE(onServer(session)) << "the session that was given up on still runs";
        }
        relay.observeCommands({});
        relay.thaw();

        Connection retry;
        retry.open(oleDb);
        EXPECT_FALSE(onServer(session)) << "the first call still runs";
        retry.execute("call append(0)");
        EXPECT_EQ(count("select count(*) from audit"), 1);
        EXPECT_EQ(count("select count(*) from audit where session = " + std::to_string(session)), 0);
    }
}
