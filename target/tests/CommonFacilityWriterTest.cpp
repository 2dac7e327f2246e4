/*
 * Drives CommonFacilityWriter, DataDDInt, DatatblInt and CommentsInt against a newly created
 * facility schema to pin down where and when values are stored. In each FacilityWriter test the
 * writer is bound to the facility and has a lock date of 2024-03-01. WriteToKestDRAV truncates the
 * date to the slot of the variable-type code and picks the table: DATATBL for daily codes, DATADD
 * plus a suffix otherwise. It then decides from the lock date, the stored status, the approval
 * level and test mode whether to write. Afterwards the public flags PerfromedPhysicalWrite,
 * PerfromedLogicalWrite and ApprovalLevelDisabledWrite report that decision, and stored() reads
 * the row back over the admin connection.
 */
#include "target/CommonFacilityWriter.h"

#include <gtest/gtest.h>

#include "foundation/HashTable.h"
#include "platform/db/Recordset.h"
#include "target/CommentsInt.h"
#include "target/CommonGlobals.h"
#include "target/DataDDInt.h"
#include "target/DatatblInt.h"
#include "target/tests/TargetDbFixture.h"

using target::CommonFacilityWriter;
using vb::makeDate;

namespace {

// Snapshot of one value row. When the table has no row for the VARID, found stays false and status
// stays -1.
struct StoredRow
{
    bool found = false;
    double value = 0;
    std::string text;
    int32_t status = -1;
    std::string auditUser;
    std::string stamp;
};

class FacilityWriter : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        Facility = facility("TGTW");
        createFacilities({Facility});
        m_writer.facilID(Facility);
        m_writer.LockDate(makeDate(2024, 3, 1));
    }

    // The row is looked up by VARID alone, so each test gives each expected row its own VARID. The
    // recordCount check flags a second row for the same VARID.
    StoredRow stored(const std::string& table, int32_t varId)
    {
        platform::db::Recordset rs;
        rs.open(std::string("select CURVALUE, TEXTVALUE, STATUS, AUDITUSER, DATESTAMP from ") + Facility + "." + table +
                    " where VARID = ?",
                admin(),
                {vb::Variant(varId)},
                platform::db::CursorType::Static,
                platform::db::LockType::ReadOnly);
        StoredRow row;
        if (rs.eof()) {
            return row;
        }
        EXPECT_EQ(rs.recordCount(), 1);
        row.found = true;
        // A NULL CURVALUE reads as -999 so that it can be told apart from a stored zero.
        row.value = rs.value(0).isNull() ? -999 : vb::CDbl(rs.value(0));
        row.text = vb::Concat(rs.value(1));
        row.status = vb::CLng(rs.value(2));
        row.auditUser = vb::Concat(rs.value(3));
        // Formatting to whole seconds lets slot truncation be compared as text.
        row.stamp = vb::FormatDate(vb::CDate(rs.value(4)), "yyyy-mm-dd hh:nn:ss");
        return row;
    }

    std::string Facility;
    CommonFacilityWriter m_writer;
};

} // namespace

TEST_F(FacilityWriter, StoresIntraDayAndDailyValuesInTheirSlots)
{
    // Code H at 10:37:12 lands in the 10:00 slot. No row existed before, so the approval level 1
    // becomes the stored status.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 101, makeDate(2024, 3, 5, 10, 37, 12), 12.5, "", 1));
    EXPECT_TRUE(m_writer.PerfromedPhysicalWrite);
    EXPECT_TRUE(m_writer.PerfromedLogicalWrite);
    EXPECT_FALSE(m_writer.ApprovalLevelDisabledWrite);
    EXPECT_EQ(vb::FormatDate(m_writer.PerfromedWriteDateStamp, "yyyy-mm-dd hh:nn:ss"), "2024-03-05 10:00:00");
    StoredRow hourly = stored("DATADDH", 101);
    EXPECT_TRUE(hourly.found);
    EXPECT_EQ(hourly.value, 12.5);
    EXPECT_EQ(hourly.status, 1);
    EXPECT_EQ(hourly.auditUser, "VIA_V58237");
    EXPECT_EQ(hourly.stamp, "2024-03-05 10:00:00");

    // While LastAuditUserDetected is set, the writer stores that name as AUDITUSER. Clearing it
    // straight after keeps later writes on the default user.
    target::LastAuditUserDetected = "COLLECTOR_USER";
    // Code T is daily, so 10:37 truncates to midnight and the row goes to DATATBL.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("T", 102, makeDate(2024, 3, 5, 10, 37, 0), 0, "  shift A  ", 0));
    target::LastAuditUserDetected.clear();
    EXPECT_EQ(vb::FormatDate(m_writer.PerfromedWriteDateStamp, "yyyy-mm-dd hh:nn:ss"), "2024-03-05 00:00:00");
    StoredRow daily = stored("DATATBL", 102);
    EXPECT_EQ(daily.stamp, "2024-03-05 00:00:00");
    EXPECT_EQ(daily.auditUser, "COLLECTOR_USER");

    // A second value for the same slot replaces the first; other slot lengths use their own tables.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 101, makeDate(2024, 3, 5, 10, 59, 59), 13.25, "", 1));
    // 10:59:59 falls in the same 10:00 slot as the first write, so the row is updated rather than
    // a second one added.
    EXPECT_EQ(stored("DATADDH", 101).value, 13.25);
    // Code F is quarter-hourly: 13:47:29 truncates to 13:45 and is stored in DATADDF.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("F", 103, makeDate(2024, 3, 5, 13, 47, 29), 7, "", 0));
    EXPECT_EQ(stored("DATADDF", 103).stamp, "2024-03-05 13:45:00");
    // Code 1 is per-minute: 13:47:29 truncates to 13:47 and is stored in DATADD1.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("1", 104, makeDate(2024, 3, 5, 13, 47, 29), 8, "", 0));
    EXPECT_EQ(stored("DATADD1", 104).stamp, "2024-03-05 13:47:00");
}

TEST_F(FacilityWriter, LockDateApprovalLevelAndTestModeDecideWhatIsStored)
{
    struct Case
    {
        const char* name;
        const char* vartype;
        int32_t varId;
        vb::VbDate at;
        int32_t storedStatus; // -1: no stored row
        int32_t approvalLevel;
        bool testMode;
        bool physical, logical, refused;
        int32_t statusAfter; // -1: no row after
    };
    const vb::VbDate lock = makeDate(2024, 3, 1);
    // The rows cover three rules. At the lock boundary, a date exactly at the lock is written,
    // while one second earlier, or a daily date on the previous day, is refused. For approval
    // level against stored status, a level below the stored status is refused, while an equal or
    // higher level overwrites the row and becomes its new status. In test mode the write counts as
    // logical but stores nothing and leaves an existing row as it was.
    const Case cases[] = {
        {"hourly at the lock date", "H", 201, lock, -1, 0, false, true, true, false, 0},
        {"hourly a second before the lock date",
         "H",
         202,
         makeDate(2024, 2, 29, 23, 59, 59),
         -1,
         0,
         false,
         false,
         false,
         true,
         -1},
        {"daily the day before the lock date",
         "P",
         203,
         makeDate(2024, 2, 29, 12, 0, 0),
         -1,
         0,
         false,
         false,
         false,
         true,
         -1},
        {"no row: approval level becomes the status",
         "H",
         204,
         makeDate(2024, 3, 5, 8),
         -1,
         3,
         false,
         true,
         true,
         false,
         3},
        {"status 2, level 2 overwrites", "H", 205, makeDate(2024, 3, 5, 8), 2, 2, false, true, true, false, 2},
        {"status 2, level 1 refused", "H", 206, makeDate(2024, 3, 5, 8), 2, 1, false, false, false, true, 2},
        {"daily status 2, level 1 refused", "P", 207, makeDate(2024, 3, 5), 2, 1, false, false, false, true, 2},
        {"daily status 1, level 4 overwrites", "P", 208, makeDate(2024, 3, 5), 1, 4, false, true, true, false, 4},
        {"test mode counts but stores nothing", "H", 209, makeDate(2024, 3, 5, 8), -1, 0, true, false, true, false, -1},
        {"test mode leaves a stored row alone", "P", 210, makeDate(2024, 3, 5), 0, 5, true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only codes H and P occur among the cases, so P is checked in DATATBL and every other
        // code in DATADDH.
        const std::string table = std::string(c.vartype) == "P" ? "DATATBL" : "DATADDH";
        if (c.storedStatus >= 0) {
            // The seeded row holds CURVALUE 1 at the exact slot start, so finding 42 afterwards
            // proves a physical write.
            sql(std::string("insert into ") + Facility + "." + table +
                " (VARID, DATESTAMP, CURVALUE, STATUS) values (" + std::to_string(c.varId) + ", '" +
                vb::FormatDate(c.at, "yyyy-mm-dd hh:nn:ss") + "', 1, " + std::to_string(c.storedStatus) + ")");
        }
        // TestMode is set for every case because the one writer is shared by all iterations.
        m_writer.TestMode(c.testMode);
        // The call returns true for refused and test-mode writes too. Its false result is kept for
        // the failures shown in the later tests.
        EXPECT_TRUE(m_writer.WriteToKestDRAV(c.vartype, c.varId, c.at, 42, "", c.approvalLevel));
        EXPECT_EQ(m_writer.PerfromedPhysicalWrite, c.physical);
        EXPECT_EQ(m_writer.PerfromedLogicalWrite, c.logical);
        EXPECT_EQ(m_writer.ApprovalLevelDisabledWrite, c.refused);
        const StoredRow row = stored(table, c.varId);
        EXPECT_EQ(row.found ? row.status : -1, c.statusAfter);
        if (row.found) {
            // After a physical write the value is the written 42; otherwise the seeded 1 remains.
            EXPECT_EQ(row.value, c.physical ? 42 : 1);
        }
    }
}

TEST_F(FacilityWriter, WritesNothingWithoutFacilityOrLockDate)
{
    CommonFacilityWriter writer;
    writer.LockDate(makeDate(2024, 3, 1));
    // Without a facility the write fails before anything is attempted.
    EXPECT_FALSE(writer.WriteToKestDRAV("H", 301, makeDate(2024, 3, 5, 8), 1, "", 0));
    writer.facilID(Facility);
    // A default VbDate is zero and counts as having no lock date.
    writer.LockDate(vb::VbDate());
    EXPECT_FALSE(writer.WriteToKestDRAV("H", 301, makeDate(2024, 3, 5, 8), 1, "", 0));
    EXPECT_FALSE(writer.ConnectionAlive()) << "no connection was opened";
    EXPECT_FALSE(stored("DATADDH", 301).found);
}

TEST_F(FacilityWriter, StoredRowWithNullValueIsReadAsZeroAndOverwritten)
{
    // The seeded row has a NULL value, which the seek and the overwrite below must handle.
    sql(std::string("insert into ") + Facility + ".DATADDH (VARID, DATESTAMP, CURVALUE, STATUS) values (401, " +
        "'2024-03-05 08:00:00', NULL, 0)");
    target::DataDDInt table;
    platform::db::Connection& cnn = admin();
    // Selecting the facility schema makes the value tables' unqualified names resolve inside it.
    cnn.execute("use " + Facility);
    // 24 slots per day selects the hourly table where row 401 was seeded.
    table.ConnectTo(cnn, 24);
    vb::VbDate dateOut;
    double value = -1;
    std::string text = "untouched";
    // The NULL row is still a match: the value reads as 0 and the text as empty.
    table.SeekData(makeDate(2024, 3, 5, 8), 401, dateOut, value, text);
    EXPECT_FALSE(table.NoMatch());
    EXPECT_EQ(value, 0);
    EXPECT_EQ(text, "");
    // The 08:30 hourly write truncates to the seeded 08:00 row and replaces its NULL.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 401, makeDate(2024, 3, 5, 8, 30), 5, "", 0));
    EXPECT_EQ(stored("DATADDH", 401).value, 5);
}

TEST_F(FacilityWriter, SecondIntervalCodeIsRefusedInsteadOfStoredInTheHourlyTable)
{
    // The second-interval code has no value table, so the write returns false before any row can
    // reach the hourly table.
    EXPECT_FALSE(m_writer.WriteToKestDRAV("9", 501, makeDate(2024, 3, 5, 8, 0, 17), 1, "", 0));
    EXPECT_FALSE(m_writer.PerfromedPhysicalWrite);
    EXPECT_FALSE(stored("DATADDH", 501).found);

    target::DataDDInt table;
    try {
        // A slot count with no matching table, here 12, makes ConnectTo raise
        // InvalidProcedureCall.
        table.ConnectTo(admin(), 12);
        FAIL() << "12 slots per day has no table";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::InvalidProcedureCall);
    }
}

TEST_F(FacilityWriter, AdditionalInformationFollowsTheValue)
{
    foundation::HashTable info;
    info.Add("INFO1", vb::Variant("lab sample 7"));
    info.Add("INFO2", vb::Variant(""));
    // The old INFO2 text is seeded so that the empty text in the write must replace it with NULL.
    sql(std::string("insert into ") + Facility + ".DATADDH_I (varid, datestamp, INFO2) values (601, " +
        "'2024-03-05 08:00:00', 'old')");
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 601, makeDate(2024, 3, 5, 8, 20), 1, "", 0, &info));
    // Both fields count as logical and physical writes, the empty one included.
    EXPECT_EQ(m_writer.PerformedAINFOfieldsLogicalWrite, 2);
    EXPECT_EQ(m_writer.PerformedAINFOfieldsPhysicalWrite, 2);

    platform::db::Recordset rs;
    rs.open(std::string("select INFO1, INFO2, audituser from ") + Facility + ".DATADDH_I where varid = 601",
            admin(),
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(vb::Concat(rs.value(0)), "lab sample 7");
    EXPECT_TRUE(rs.value(1).isNull()) << "an empty text stores NULL";
    EXPECT_EQ(vb::Concat(rs.value(2)), "VIA_V58237");
    rs.close();

    // Refused values and test mode write no fields.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("P", 602, makeDate(2024, 2, 1), 1, "", 0, &info));
    EXPECT_TRUE(m_writer.ApprovalLevelDisabledWrite);
    EXPECT_EQ(m_writer.PerformedAINFOfieldsLogicalWrite, 0);
    // In test mode both fields count as logical writes, but none is written.
    m_writer.TestMode(true);
    ASSERT_TRUE(m_writer.WriteToKestDRAV("P", 603, makeDate(2024, 3, 5), 1, "", 0, &info));
    EXPECT_EQ(m_writer.PerformedAINFOfieldsLogicalWrite, 2);
    EXPECT_EQ(m_writer.PerformedAINFOfieldsPhysicalWrite, 0);
    // Neither the refused write nor the test-mode write created an info row.
    rs.open(std::string("select count(*) from ") + Facility + ".DATATBL_I where varid in (602, 603)",
            admin(),
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    EXPECT_EQ(vb::CLng(rs.value(0)), 0);
}

TEST_F(FacilityWriter, UnreachableFacilityFailsUntilTheConnectionIsRebuilt)
{
    CommonFacilityWriter writer;
    writer.facilID(Facility + "_MISSING");
    writer.LockDate(makeDate(2024, 3, 1));
    // The facility schema does not exist, so the write fails and leaves no live connection.
    EXPECT_FALSE(writer.WriteToKestDRAV("H", 701, makeDate(2024, 3, 5, 8), 1, "", 0));
    EXPECT_FALSE(writer.ConnectionAlive());
    // The connection is destroyed before switching to the real facility, and the next write then
    // opens a new one.
    writer.DestroyConnection();
    writer.facilID(Facility);
    EXPECT_TRUE(writer.WriteToKestDRAV("H", 701, makeDate(2024, 3, 5, 8), 1, "", 0));
    EXPECT_TRUE(writer.ConnectionAlive());
}

TEST_F(FacilityWriter, ProbeReusedForEveryWriteStillSeesAKilledSession)
{
    // Both writes go through one session, whose liveness check is reused for every write.
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 702, makeDate(2024, 3, 5, 8), 1, "", 0));
    ASSERT_TRUE(m_writer.WriteToKestDRAV("H", 702, makeDate(2024, 3, 5, 9), 2, "", 0));
    EXPECT_TRUE(m_writer.ConnectionAlive());
    platform::db::Recordset rs;
    // The writer's session shows up under the facility as its current database. connection_id()
    // excludes the admin session that runs the query.
    rs.open("select id from information_schema.processlist where db = ? and id <> connection_id()",
            admin(),
            {vb::Variant(Facility)},
            platform::db::CursorType::Static);
    ASSERT_FALSE(rs.eof()) << "the writer's session was not found";
    for (; !rs.eof(); rs.moveNext()) {
        admin().execute("kill " + vb::Concat(rs.value(0)));
    }
    // Once the session is killed, ConnectionAlive and the next write both fail, so the check
    // really queries the server instead of trusting a cached result.
    EXPECT_FALSE(m_writer.ConnectionAlive());
    EXPECT_FALSE(m_writer.WriteToKestDRAV("H", 702, makeDate(2024, 3, 5, 10), 3, "", 0));
}

TEST_F(FacilityWriter, AProbedTableThatIsGoneLeavesEachWriteToItsOwnStatement)
{
    // With the probed table renamed away, the write still succeeds and the connection still counts
    // as alive, because the server did answer.
    sql("RENAME TABLE " + Facility + ".approvalini TO " + Facility + ".approvalini_away");
    EXPECT_TRUE(m_writer.WriteToKestDRAV("H", 705, makeDate(2024, 3, 5, 8), 1, "", 0)) << m_writer.LastWriteError();
    EXPECT_TRUE(m_writer.ConnectionAlive()) << "the server answered the probe";
    EXPECT_TRUE(stored("DATADDH", 705).found);

    // A write the server refuses on that connection is a refusal, not a lost connection.
    sql("CREATE TRIGGER " + Facility + ".refuse_706 BEFORE INSERT ON " + Facility +
        ".DATADDH FOR EACH ROW BEGIN IF NEW.VARID = 706 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '706 "
        "refused'; END IF; END");
    // The trigger refuses only VARID 706. The LastWrite accessors then tell a refusal from a lost
    // connection, and the error text carries the server's message.
    EXPECT_FALSE(m_writer.WriteToKestDRAV("H", 706, makeDate(2024, 3, 5, 8), 1, "", 0));
    EXPECT_TRUE(m_writer.LastWriteReachedTarget());
    EXPECT_TRUE(m_writer.LastWriteRefused());
    EXPECT_NE(m_writer.LastWriteError().find("706 refused"), std::string::npos) << m_writer.LastWriteError();
}

TEST_F(FacilityWriter, ValueTablesSeekWhatWasWrittenAndReportMissingRows)
{
    platform::db::Connection& cnn = admin();
    cnn.execute("use " + Facility);
    target::DataDDInt intraDay;
    // 96 slots per day selects suffix F, with 1440 / 96 = 15 minutes per slot.
    intraDay.ConnectTo(cnn, 96);
    EXPECT_EQ(intraDay.suffix(), "F");
    EXPECT_EQ(intraDay.GetMinutesPerInterval(), 15);
    vb::VbDate dateOut = makeDate(2000, 1, 1);
    double value = -1;
    std::string text = "kept";
    // On a miss, NoMatch is true and value and text keep what the caller put in them.
    intraDay.SeekData(makeDate(2024, 3, 5, 13, 45), 801, dateOut, value, text);
    EXPECT_TRUE(intraDay.NoMatch());
    EXPECT_EQ(value, -1);
    EXPECT_EQ(text, "kept");
    // The text is stored trimmed and read back as "padded"; FORCED reads 0 because the write does
    // not set it.
    intraDay.WriteData(makeDate(2024, 3, 5, 13, 45), makeDate(2024, 3, 5, 13, 45), 801, 2.5, "  padded  ", 3);
    std::string user;
    int32_t status = -1;
    int32_t forced = -1;
    // The trailing out-pointers are optional; passing nullptr skips that column.
    intraDay.SeekData(makeDate(2024, 3, 5, 13, 45), 801, dateOut, value, text, &user, nullptr, &status, &forced);
    EXPECT_FALSE(intraDay.NoMatch());
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(text, "padded");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(user, "VIA_V58237");
    intraDay.SeekData(makeDate(2024, 3, 5, 14, 0), 801, dateOut, value, text);
    EXPECT_TRUE(intraDay.NoMatch()) << "the next slot is empty";

    target::DatatblInt daily;
    daily.Connect(cnn);
    forced = 7;
    value = -1;
    // A miss on the daily table leaves the value untouched but still sets FORCED to 0.
    daily.SeekDateVarId(makeDate(2024, 3, 5), 802, value, text, nullptr, nullptr, &forced);
    EXPECT_TRUE(daily.NoMatch());
    EXPECT_EQ(forced, 0) << "FORCED reads 0 after a seek that finds nothing";
    EXPECT_EQ(value, -1);
    daily.WriteData(makeDate(2024, 3, 5), 802, 9, "", 1);
    daily.SeekDateVarId(makeDate(2024, 3, 5), 802, value, text);
    EXPECT_FALSE(daily.NoMatch());
    daily.SeekDateVarId(makeDate(2024, 3, 6), 802, value, text);
    // NoMatch reflects only the latest seek, not any earlier hit.
    EXPECT_TRUE(daily.NoMatch()) << "only the last seek counts";
}

TEST_F(FacilityWriter, CommentsAndTheRarelyUsedProceduresReachTheirTables)
{
    platform::db::Connection& cnn = admin();
    cnn.execute("use " + Facility);
    auto scalar = [&](const std::string& query) {
        platform::db::Recordset rs;
        rs.open(query, cnn, platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
        return rs.eof() ? std::string("<none>") : vb::Concat(rs.value(0));
    };

    target::CommentsInt comments;
    comments.Connect(cnn);
    comments.WriteData(makeDate(2024, 3, 5), 901, "daily note");
    EXPECT_EQ(scalar("select COMMENT from DATATBL_C where VARID = 901"), "daily note");
    comments.deletecmts(makeDate(2024, 3, 5), 901);
    EXPECT_EQ(scalar("select COMMENT from DATATBL_C where VARID = 901"), "<none>");

    target::DataDDInt hourly;
    hourly.ConnectTo(cnn, 24);
    hourly.WriteComment(makeDate(2024, 3, 5, 8), makeDate(2024, 3, 5, 8), 902, "hour note");
    std::string comment;
    std::string user;
    hourly.SeekComment(makeDate(2024, 3, 5, 8), 902, comment, &user);
    EXPECT_EQ(comment, "hour note");
    EXPECT_EQ(user, "VIA_V58237");
    hourly.DeleteComment(makeDate(2024, 3, 5, 8), 902);
    hourly.SeekComment(makeDate(2024, 3, 5, 8), 902, comment);
    EXPECT_EQ(comment, "");

    hourly.WriteData(makeDate(2024, 3, 5, 8), makeDate(2024, 3, 5, 8), 903, 1, "", 0);
    hourly.WriteData(makeDate(2024, 3, 5, 9), makeDate(2024, 3, 5, 9), 903, 2, "", 0);
    // 09:40 truncates to the 09:00 slot, so only the second row takes status 4.
    hourly.SetStatus(makeDate(2024, 3, 5, 9, 40), 903, 4);
    EXPECT_EQ(scalar("select STATUS from DATADDH where VARID = 903 and DATESTAMP = '2024-03-05 09:00:00'"), "4");
    vb::VbDate dateOut;
    double value = 0;
    std::string text;
    int32_t status = -1;
    // Searching from Mar 5 up to Mar 6 for VARID 903 with these arguments finds the 09:00 row,
    // with value 2 and status 4.
    hourly.SeekNext(
        makeDate(2024, 3, 5), makeDate(2024, 3, 6), 903, dateOut, value, text, nullptr, nullptr, &status, nullptr, 2);
    EXPECT_FALSE(hourly.NoMatch());
    EXPECT_EQ(value, 2);
    EXPECT_EQ(status, 4);
    // 23:59:59.7 first rounds to midnight, so the hour slot it belongs to starts on the next day
    // rather than at 23:00.
    EXPECT_EQ(vb::FormatDate(hourly.GetSlotStartDateTime(makeDate(2024, 3, 5, 23, 59, 59.7)), "yyyy-mm-dd hh:nn:ss"),
              "2024-03-06 00:00:00");

    // A 2100-character comment is stored cut to 2000 characters.
    ASSERT_TRUE(m_writer.WriteCOMtoKestDRAV("P", 904, makeDate(2024, 3, 5, 10), std::string(2100, 'c')));
    EXPECT_TRUE(m_writer.PerfromedPhysicalWrite);
    EXPECT_EQ(scalar("select length(COMMENT) from DATATBL_C where VARID = 904"), "2000");
    // Feb 5 lies before the lock date, so the comment is refused, yet the call still returns true.
    ASSERT_TRUE(m_writer.WriteCOMtoKestDRAV("P", 905, makeDate(2024, 2, 5), "too early"));
    EXPECT_TRUE(m_writer.ApprovalLevelDisabledWrite);
}
