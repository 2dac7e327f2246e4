/*
 * Checks CommonLastRun and its helpers. Per collector and facility, they record the last import
 * run in NVXROOT.g2_server_run, queue a calculation request in NVXROOT.CALCQUEUE, read lock dates
 * from each facility's Settings table, and end a store's recorded database session.
 * PersistLastRunDate keeps one row per facility and queues a request that runs from the day of the
 * earliest slot owed up to the run end. ReadKestDRAV turns stored rows into start dates only in
 * service mode. The LastRunSession tests fix when endLastRunSession may end a session, leave it
 * open or refuse.
 */
#include "target/CommonLastRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Files.h"
#include "platform/db/Recordset.h"
#include "target/CommonLastRunReadWrite.h"
#include "target/LastRunSession.h"
#include "foundation/vb/Text.h"
#include "target/tests/TargetDbFixture.h"

using target::CommonLastRun;
using vb::makeDate;

namespace {

// Dates are compared as text to whole seconds throughout.
std::string text(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

class LastRuns : public TargetDbFixture
{
  protected:
    // Date columns are turned into text() and all other columns into Concat, so whole rows compare
    // as string vectors.
    std::vector<std::vector<std::string>> rows(const std::string& query)
    {
        platform::db::Recordset rs;
        rs.open(query, admin(), platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
        std::vector<std::vector<std::string>> result;
        for (; !rs.eof(); rs.moveNext()) {
            std::vector<std::string> row;
            for (size_t i = 0; i < rs.fieldCount(); ++i) {
                const vb::Variant& v = rs.value(i);
                row.push_back(v.type() == vb::VarType::Date ? text(v.asDate()) : vb::Concat(v));
            }
            result.push_back(row);
        }
        return result;
    }
};

} // namespace

TEST_F(LastRuns, LastRunIsStoredOnceWithACalculationRequestAndReadBack)
{
    const std::string f = facility("TGTL");
    const int32_t collector = collectorId();
    createFacilities({f});
    ownCollector(collector);
    // The shift moves the request start: the day of the 10:00 default start, 2024-03-05 00:00,
    // moved back 60 minutes gives 2024-03-04 23:00.
    foundation::AppConfig().setItem("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "-60");
    auto& log = foundation::AppLog();
    log.setLogPath(appFolder() + "/log");
    log.setEnabled(true);
    // With logging on and verbosity 0, the messages the test searches for later are written to the
    // log folder.
    log.setVerbosity(0);

    CommonLastRun run;
    run.DefaultStart(makeDate(2024, 3, 5, 10));
    ASSERT_TRUE(run.PersistLastRunDate(collector, f, makeDate(2024, 3, 5, 18)));
    // The second run updates the same row and queues a second request.
    ASSERT_TRUE(run.PersistLastRunDate(collector, f, makeDate(2024, 3, 6, 18)));

    const auto stored = rows("select FileName, LASTRUN, AUDITUSER, LOCALPATH, WorkStation from NVXROOT.g2_server_run "
                             "where interface_id = " +
                             std::to_string(collector));
    ASSERT_EQ(stored.size(), 1u) << "the second run updates the row";
    EXPECT_EQ(stored[0][0], f);
    EXPECT_EQ(stored[0][1], "2024-03-06 18:00:00");
    EXPECT_EQ(stored[0][2], "VIA_V58237");
    EXPECT_EQ(stored[0][3], vb::AppInfo::path());
    EXPECT_FALSE(stored[0][4].empty());

    const auto requests = rows("select status, vlist, datestart, dateend, audituser from NVXROOT.CALCQUEUE where "
                               "facility = '" +
                               f + "' order by ID");
    ASSERT_EQ(requests.size(), 2u);
    // The first request has status 0, an empty variable list, the shifted start and the run date
    // as its end.
    EXPECT_EQ(requests[0],
              (std::vector<std::string>{"0", "", "2024-03-04 23:00:00", "2024-03-05 18:00:00", "VIA_V58237"}));

    // Service mode reads the stored run as the facility's start; interactively every start is the default.
    auto root = openRoot();
    // Service mode is switched on only around ReadKestDRAV and off again right after; the
    // assertions that follow show it decides how ReadKestDRAV fills the start dates.
    foundation::setServiceMode(true);
    CommonLastRun service;
    service.DefaultStart(makeDate(2024, 1, 1));
    ASSERT_TRUE(service.ReadKestDRAV(collector, *root));
    foundation::setServiceMode(false);
    EXPECT_EQ(text(service.startdate(f)), "2024-03-06 18:00:00");
    // Facilities are looked up upper-cased, so the lower-case name finds the same start.
    EXPECT_EQ(text(service.startdate(vb::LCase(f))), "2024-03-06 18:00:00") << "looked up upper-cased";
    CommonLastRun interactive;
    interactive.DefaultStart(makeDate(2024, 1, 1));
    ASSERT_TRUE(interactive.ReadKestDRAV(collector, *root));
    // Outside service mode the stored run is ignored and the default start is returned.
    EXPECT_EQ(text(interactive.startdate(f)), "2024-01-01 00:00:00");
    log.closeLog();
    std::string logged;
    // Every file in the log folder is read, since the test does not rely on the log file's name.
    for (const auto& entry : std::filesystem::directory_iterator(log.LogPath())) {
        logged += vb::readFile(entry.path().string());
    }
    // As every other date of the log: 24-hour, seconds included.
    EXPECT_NE(logged.find(" : Updated Last Run Date for facility " + f + " to 03/05/2024 18:00:00\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" : Last Run Date for facility " + f + " was detected to be 03/06/2024 18:00:00\n"),
              std::string::npos)
        << logged;

    target::CommonLastRunReadWrite row;
    vb::VbDate l;
    // Without an interface ID, ReadLastRunInfo finds nothing.
    EXPECT_FALSE(row.ReadLastRunInfo(f, *root, &l)) << "no collector chosen";
    row.setInterfaceID(collector);
    ASSERT_TRUE(row.ReadLastRunInfo(f, *root, &l, 0));
    EXPECT_EQ(text(l), "2024-03-06 18:00:00");
    // LastRun gives the stored date as month/day/year text with a 12-hour clock.
    EXPECT_EQ(row.LastRun(), "3/6/2024 6:00:00 PM");
    EXPECT_EQ(row.AuditUser(), "VIA_V58237");
    ASSERT_TRUE(row.SetLastRunDate(f, makeDate(2024, 3, 7), *root));
    // A facility name with no row gets a new one; that row has no workstation or audit user.
    ASSERT_TRUE(row.SetLastRunDate(f + "X", makeDate(2024, 3, 8), *root));
    ASSERT_TRUE(row.ReadLastRunInfo(f + "X", *root, &l));
    EXPECT_EQ(text(l), "2024-03-08 00:00:00");
    EXPECT_EQ(row.WorkStation(), "") << "a row added by hand has no host columns";
    EXPECT_EQ(row.AuditUser(), "");
}

TEST_F(LastRuns, ACalculationRequestStartsOnTheDayOfTheFirstOwedSlotTheRunWrote)
{
    const std::string caughtUp = facility("TGTO");
    const std::string plain = facility("TGTP");
    const int32_t collector = collectorId();
    createFacilities({caughtUp, plain});
    ownCollector(collector);
    foundation::AppConfig().setItem("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "0");

    CommonLastRun run;
    run.DefaultStart(makeDate(2024, 3, 5, 10));
    // ImportedFrom keeps the earliest date per facility, matching names regardless of case. Of Mar
    // 4 06:00, Mar 3 07:15 and Mar 4, the earliest is Mar 3 07:15, so with no shift the request
    // starts on Mar 3 at 00:00.
    run.ImportedFrom(vb::LCase(caughtUp), makeDate(2024, 3, 4, 6));
    run.ImportedFrom(caughtUp, makeDate(2024, 3, 3, 7, 15));
    run.ImportedFrom(caughtUp, makeDate(2024, 3, 4));
    // Mar 5 11:00 is later than the 10:00 default start, so this request starts on the day of the
    // default start.
    run.ImportedFrom(plain, makeDate(2024, 3, 5, 11)); // after its start: no earlier day
    ASSERT_TRUE(run.PersistLastRunDate(collector, caughtUp, makeDate(2024, 3, 5, 18)));
    ASSERT_TRUE(run.PersistLastRunDate(collector, plain, makeDate(2024, 3, 5, 18)));
    for (const auto& [f, from] :
         {std::pair{caughtUp, "2024-03-03 00:00:00"}, std::pair{plain, "2024-03-05 00:00:00"}}) {
        SCOPED_TRACE(f);
        const auto requests =
            rows("select datestart, dateend from NVXROOT.CALCQUEUE where facility = '" + f + "' order by ID");
        EXPECT_EQ(requests, (std::vector<std::vector<std::string>>{{from, "2024-03-05 18:00:00"}}));
    }
}

TEST_F(LastRuns, AFailedCalculationRequestLeavesTheLastRunAsItWas)
{
    const std::string f = facility("TGTQ");
    const int32_t collector = collectorId();
    createFacilities({f});
    ownCollector(collector);
    auto& log = foundation::AppLog();
    log.setLogPath(appFolder() + "/log");
    log.setEnabled(true);
    log.setVerbosity(0);

    CommonLastRun run;
    run.DefaultStart(makeDate(2024, 3, 5, 10));
    ASSERT_TRUE(run.PersistLastRunDate(collector, f, makeDate(2024, 3, 5, 18)));
    // The queue refuses this facility's next request, as a full disk or a lost connection would.
    const std::string trigger = "NVXROOT.refuse_" + f;
    // The trigger refuses only this facility's requests, leaving other tests' queue rows alone.
    sql("create trigger " + trigger + " before insert on NVXROOT.CALCQUEUE for each row begin if new.facility = '" + f +
        "' then signal sqlstate '45000' set message_text = 'queue refused'; end if; end");
    atTearDown("drop trigger if exists " + trigger);

    // The request fails, so PersistLastRunDate returns false and LASTRUN keeps the earlier run;
    // the unqueued slots are then imported again.
    EXPECT_FALSE(run.PersistLastRunDate(collector, f, makeDate(2024, 3, 6, 18)));
    log.closeLog();
    const auto stored =
        rows("select LASTRUN from NVXROOT.g2_server_run where interface_id = " + std::to_string(collector) +
             " and FileName = '" + f + "'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], "2024-03-05 18:00:00") << "the request is not lost: the slots are imported again";
    // Only the request from the first run exists.
    EXPECT_EQ(rows("select ID from NVXROOT.CALCQUEUE where facility = '" + f + "'").size(), 1u);

    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(log.LogPath())) {
        text += vb::readFile(entry.path().string());
    }
    // The log line names the facility and carries the server's message.
    EXPECT_NE(text.find("Unable to submit Calc Request for facility " + f + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("queue refused"), std::string::npos) << text;
}

TEST_F(LastRuns, PersistFailsWithUnusableSettings)
{
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "3");
    CommonLastRun run;
    // With an unusable database type setting, the persist fails instead of raising.
    EXPECT_FALSE(run.PersistLastRunDate(collectorId(), facility("TGTL"), makeDate(2024, 3, 5)));
}

TEST_F(LastRuns, LockDatesAreReadPerFacilityAndAFailureStaysWithItsFacility)
{
    const std::string locked = facility("TGTLA");
    const std::string noRow = facility("TGTLB");
    const std::string garbage = facility("TGTLC");
    const std::string missing = facility("TGTLMISSING");
    createFacilities({locked, noRow, garbage});
    sql("insert into " + locked + ".Settings values ('LockDate', '2024-03-06 00:00:00')");
    sql("insert into " + garbage + ".Settings values ('LockDate', 'next tuesday')");

    CommonLastRun run;
    run.DefaultStart(makeDate(2024, 3, 5, 10));
    run.DefaultEnd(makeDate(2024, 3, 6));
    // The list is separated by "~". The call returns false because the missing facility fails, yet
    // the facilities listed after it are still read.
    EXPECT_FALSE(run.ReadKestDRAVFacilLockDates(locked + "~" + missing + "~" + noRow + "~" + garbage));
    EXPECT_EQ(text(run.LockDate(locked)), "2024-03-06 00:00:00");
    // The failed facility gets a zero lock date and is marked unreadable.
    EXPECT_TRUE(run.LockDate(missing).isZero());
    EXPECT_TRUE(run.LockDateUnreadable(missing));
    EXPECT_FALSE(run.LockDateUnreadable(noRow));
    // A facility without a LockDate row, or with text that is not a date, reads 1970-01-01 and is
    // not marked unreadable.
    EXPECT_EQ(text(run.LockDate(noRow)), "1970-01-01 00:00:00") << "read after the failed facility";
    EXPECT_EQ(text(run.LockDate(garbage)), "1970-01-01 00:00:00");

    // A start before the lock date is raised to the lock date: the 03-05 10:00 default becomes
    // 03-06 00:00.
    EXPECT_EQ(text(run.startdate(locked)), "2024-03-06 00:00:00") << "not before the lock date";
    EXPECT_EQ(text(run.startdate(noRow)), "2024-03-05 10:00:00");
    EXPECT_FALSE(run.ViolatesLockDate(locked)) << "an end at the lock date does not violate it";
    run.DefaultEnd(makeDate(2024, 3, 5, 23, 59, 59));
    // An end at 23:59:59 on Mar 5 lies before the Mar 6 lock date, so it violates it.
    EXPECT_TRUE(run.ViolatesLockDate(locked));
}

TEST_F(LastRuns, AStoresSessionIsEndedOnlyWhereItIsProvenItsOwnAndIsGoneWhenTheEndReturns)
{
    const std::string f = facility("TGTS");
    createFacilities({f});
    sql("create table " + f + ".bulk (n int primary key, t varchar(200)) engine=InnoDB");
    // Looks the connection id up in the server's process list; one row means the session is still
    // there.
    const auto onServer = [&](int64_t connection) {
        return rows("select ID from information_schema.PROCESSLIST where ID = " + std::to_string(connection)).size() ==
               1;
    };
    enum class Outcome
    {
        Ended,    // gone from the server when the call returns
        LeftOpen, // the call returns, the session is left alone
        Refused,  // the call throws "cannot be confirmed", the session is left alone
    };
    struct Case
    {
        const char* name;
        // Changes the session to how the journal would have named it; an empty function keeps it
        // as reported.
        std::function<void(target::LastRunSession&)> recorded; // how the journal names the session
        bool rollingBack; // the session holds a large transaction, which takes a while to roll back
        Outcome outcome;
    };
    const Case cases[] = {
        {"proven on its server", {}, false, Outcome::Ended},
        {"proven on its server, rolling a large transaction back", {}, true, Outcome::Ended},
        // The lock it held is free: that session ended with an earlier start of the server, and the id now
        // names another client's.
        {"of an earlier server start, its id given to another session",
         [](target::LastRunSession& s) { s.marker = "session-00000000000000000000000000000000"; },
         false,
         Outcome::LeftOpen},
        {"on another server behind the same address",
         [](target::LastRunSession& s) { s.server = "another/" + s.server; },
         false,
         Outcome::Refused},
        {"named by an older journal, without its proof",
         [](target::LastRunSession& s) {
             s = target::LastRunSession::parse(std::to_string(s.connection) + ":1700000000");
         },
         false,
         Outcome::LeftOpen},
    };
    std::vector<int64_t> waits;
    // Sleeps are recorded instead of taken, so the test shows when endLastRunSession waits
    // blindly.
    vb::setSleep([&](int64_t ms) { waits.push_back(ms); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waits.clear();
        const std::unique_ptr<platform::db::Connection> store = openRoot();
        target::LastRunSession session;
        // The observer captures the session that reportLastRunSession records for this store
        // connection, and is cleared again right after.
        target::setLastRunSessionObserver([&](const target::LastRunSession& s) { session = s; });
        target::reportLastRunSession(*store);
        target::setLastRunSessionObserver({});
        ASSERT_NE(session.connection, 0);
        ASSERT_FALSE(session.marker.empty());
        ASSERT_FALSE(session.server.empty());
        // The session goes through its text form, as the journal keeps it.
        session = target::LastRunSession::parse(session.text());
        if (c.rollingBack) {
            store->execute("start transaction");
            // The open transaction inserts 200000 rows, so ending the session means waiting for a
            // long rollback. The session must still be gone when the call returns.
            store->execute("insert into " + f + ".bulk select seq, repeat('x', 200) from seq_1_to_200000");
        }
        if (c.recorded) {
            c.recorded(session);
        }
        if (c.outcome == Outcome::Refused) {
            try {
                target::endLastRunSession(session);
                ADD_FAILURE() << "the end was taken as proven";
            } catch (const vb::VbError& e) {
                EXPECT_NE(e.description.find("its end cannot be confirmed"), std::string::npos) << e.description;
            }
        } else {
            target::endLastRunSession(session);
        }
        // Asked at once: a store asks the target again as soon as the call returns.
        EXPECT_EQ(onServer(session.connection), c.outcome != Outcome::Ended);
        // A session left alone still answers queries.
        if (c.outcome != Outcome::Ended) {
            EXPECT_NO_THROW(store->execute("select 1")) << "it still answers";
        }
        // Only a session that carries no proof is waited for blindly.
        EXPECT_EQ(waits.empty(), !session.marker.empty()) << testing::PrintToString(waits);
    }
    vb::setSleep({});
}

TEST(LastRunSessionText, JournalFormsReadBackAndOlderOnesCarryNoProof)
{
    const target::LastRunSession kept{42, "Zx+/9=/db-1:3306", "session-0123456789abcdef0123456789abcdef"};
    // The text form carries connection, server and marker, and parses back to the same values,
    // even with '+', '/', '=' and ':' in the server.
    const target::LastRunSession back = target::LastRunSession::parse(kept.text());
    EXPECT_EQ(back.connection, 42);
    EXPECT_EQ(back.server, kept.server);
    EXPECT_EQ(back.marker, kept.marker);

    // The older two-part form gives only the connection, with no server or marker, so it carries
    // no proof.
    const target::LastRunSession older = target::LastRunSession::parse("42:1700000000");
    EXPECT_EQ(older.connection, 42);
    EXPECT_TRUE(older.server.empty() && older.marker.empty());

    // Each of these malformed forms throws VbError rather than parsing.
    for (const char* bad : {"", "42", "x:1700000000", "42:7a7:session-1", "42:7a:it's", "42:7a:a:b"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(target::LastRunSession::parse(bad), vb::VbError);
    }
}

TEST(CommonLastRunText, LockDateTextForms)
{
    struct Case
    {
        const char* text;
        const char* expected; // nullptr: unreadable
    };
    // Accepted are year-month-day dates with an optional time, spaces and single-digit parts, and
    // month/day/year dates with an optional time. Rejected are impossible dates, month 13, hour
    // 24, written-out months, dotted dates and the empty text.
    const Case cases[] = {
        {"2024-03-06", "2024-03-06 00:00:00"},
        {"2024-03-06 13:45:10", "2024-03-06 13:45:10"},
        {" 2024-3-6 ", "2024-03-06 00:00:00"},
        {"03/06/2024", "2024-03-06 00:00:00"},
        {"03/06/2024 07:08:09", "2024-03-06 07:08:09"},
        {"2024-02-30", nullptr},
        {"13/06/2024", nullptr},
        {"2024-03-06 24:00:00", nullptr},
        {"6 March 2024", nullptr},
        {"06.03.2024", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vb::VbDate d;
        const bool ok = CommonLastRun::parseLockDate(c.text, d);
        EXPECT_EQ(ok, c.expected != nullptr);
        // The date is compared only when parsing succeeded.
        if (ok && c.expected) {
            EXPECT_EQ(text(d), c.expected);
        }
    }
}
