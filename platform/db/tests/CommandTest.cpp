/*
 * Tests prepared commands against a scratch database: stored-procedure calls with input, output
 * and input-output parameters, and text statements with ? placeholders. SetUp creates a vals table
 * keyed by datestamp and varid, plus two procedures: seekval reads one row into output parameters
 * and writeval replaces one. buildSeek and buildWrite declare parameters in each procedure's
 * argument order, so tests can address them by index as well as by name. Several tests read the
 * session's COM_STMT_PREPARE counter around re-executions to show that a command reuses its
 * preparation. Others cover NULLs, date rounding, a closed connection, a failing call and values
 * whose type changes between executions.
 */
#include "platform/db/Command.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;
using platform::db::testing::sessionCounter;

namespace {

class CommandTest : public platform::db::testing::ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_cmd"; }

    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        // When the base set-up skipped the test, stop here so no table or procedure is created for
        // it.
        if (IsSkipped()) {
            return;
        }
        // The key is the pair (datestamp, varid), so writeval's replace swaps out an existing row
        // with the same pair rather than adding a second one.
        cnn().execute("create table vals (datestamp datetime not null, varid int not null, curvalue double, "
                      "textvalue varchar(255), note varchar(2000), primary key (datestamp, varid))");
        // A seek in the form of the target's value procedures: a missing row gives a NULL id.
        cnn().execute(R"(create procedure seekval(in datestamp_1 datetime, in varid_2 int, out curvalue_3 double,
            out textvalue_4 varchar(255), out varid_5 int, out datestamp_out datetime, out note_out varchar(2000))
            begin
              select curvalue, textvalue, varid, datestamp, note
                into curvalue_3, textvalue_4, varid_5, datestamp_out, note_out
                from vals where datestamp = datestamp_1 and varid = varid_2;
            end)");
        cnn().execute(R"(create procedure writeval(in d datetime, in v int, in val double, in txt varchar(255),
            in note varchar(2000))
            begin
              replace into vals values (d, v, val, txt, note);
            end)");
    }

    // Only points the command at the procedure; the caller declares its parameters afterwards, in
    // the procedure's argument order.
    void callProcedure(Command& cmd, const char* name)
    {
        cmd.setActiveConnection(cnn());
        cmd.setCommandType(CommandType::StoredProc);
        cmd.setCommandText(name);
    }

    // Indexes follow seekval's arguments: 0 and 1 are the inputs, then 2 curvalue, 3 textvalue, 4
    // varid (the found id), 5 datestamp and 6 note. The text sizes 255 and 2000 match the column
    // widths.
    void buildSeek(Command& seek)
    {
        callProcedure(seek, "seekval");
        seek.createParameter("datestamp_1", DataType::Date, ParameterDirection::Input);
        seek.createParameter("varid_2", DataType::Integer, ParameterDirection::Input);
        seek.createParameter("curvalue_3", DataType::Double, ParameterDirection::Output);
        seek.createParameter("textvalue_4", DataType::VarWChar, ParameterDirection::Output, 255);
        seek.createParameter("varid_5", DataType::Integer, ParameterDirection::Output);
        seek.createParameter("datestamp_out", DataType::Date, ParameterDirection::Output);
        seek.createParameter("note_out", DataType::VarWChar, ParameterDirection::Output, 2000);
    }

    // Indexes 0 to 4 are d, v, val, txt and note, the order tests use when assigning by position.
    void buildWrite(Command& write)
    {
        callProcedure(write, "writeval");
        write.createParameter("d", DataType::Date, ParameterDirection::Input);
        write.createParameter("v", DataType::Integer, ParameterDirection::Input);
        write.createParameter("val", DataType::Double, ParameterDirection::Input);
        write.createParameter("txt", DataType::VarWChar, ParameterDirection::Input, 255);
        write.createParameter("note", DataType::VarWChar, ParameterDirection::Input, 2000);
    }
};

} // namespace

// One prepared seek runs three times: a miss, a hit after the write, then a miss on another id.
// The last run must clear the outputs the hit filled, not keep them.
TEST_F(CommandTest, SeekFindsNothingThenARowThenNothingOnTheSamePreparedCommand)
{
    Command seek, write;
    buildSeek(seek);
    buildWrite(write);
    const vb::VbDate slot = vb::makeDate(2024, 3, 5, 13, 45, 0);
    const std::string text255(255, 'x');
    // 1999 letters plus one non-ASCII character make 2000 characters, filling the note column to
    // its declared width.
    const std::string note2000 = std::string(1999, 'n') + "é";

    seek.parameter("datestamp_1") = vb::Variant(slot);
    seek.parameter("varid_2") = vb::Variant(int32_t(7));
    seek.execute();
    EXPECT_TRUE(seek.parameter("varid_5").value().isNull());
    EXPECT_TRUE(seek.parameter("datestamp_out").value().isNull());

    write.parameter(0) = vb::Variant(slot);
    write.parameter(1) = vb::Variant(int32_t(7));
    write.parameter(2) = vb::Variant(-12.125);
    write.parameter(3) = vb::Variant(text255);
    write.parameter(4) = vb::Variant(note2000);
    write.execute();

    seek.execute();
    ASSERT_FALSE(seek.parameter(4).value().isNull());
    EXPECT_EQ(seek.parameter(4).value().asLong(), 7);
    EXPECT_EQ(seek.parameter(2).value().asDouble(), -12.125);
    EXPECT_EQ(seek.parameter(3).value().asString(), text255);
    EXPECT_EQ(seek.parameter(5).value().asDate().serial, slot.serial);
    EXPECT_EQ(seek.parameter(6).value().asString(), note2000);

    // Read just before the third execute; an equal count afterwards means the seek ran on its
    // existing preparation.
    const long prepares = sessionCounter(cnn(), "COM_STMT_PREPARE");
    seek.parameter(1) = vb::Variant(int32_t(8));
    seek.execute();
    EXPECT_EQ(sessionCounter(cnn(), "COM_STMT_PREPARE"), prepares);
    EXPECT_TRUE(seek.parameter(4).value().isNull());
    EXPECT_TRUE(seek.parameter(2).value().isNull());
    EXPECT_TRUE(seek.parameter(3).value().isNull());
}

// Parameters 2 to 4 of the write are never assigned, so they go to the server as NULL and come
// back NULL through the seek's outputs.
TEST_F(CommandTest, NullInputsAndOutputsRoundTrip)
{
    Command seek, write;
    buildSeek(seek);
    buildWrite(write);
    const vb::VbDate slot = vb::makeDate(2024, 1, 1);
    write.parameter(0) = vb::Variant(slot);
    write.parameter(1) = vb::Variant(int32_t(1));
    write.execute(); // value, text and note stay Null
    seek.parameter(0) = vb::Variant(slot);
    seek.parameter(1) = vb::Variant(int32_t(1));
    seek.execute();
    EXPECT_EQ(seek.parameter(4).value().asLong(), 1);
    EXPECT_TRUE(seek.parameter(2).value().isNull());
    EXPECT_TRUE(seek.parameter(3).value().isNull());
}

// The bound serial is 1e-9 of a day, about 86 microseconds, below 13:45:00. Only rounding to the
// nearest second at binding stores it as 13:45:00 and lets the equality query below find the row.
TEST_F(CommandTest, DateAHairBelowTheSecondBindsAsThatSecond)
{
    Command write;
    buildWrite(write);
    // What D + h/24 + n/1440 arithmetic yields for 13:45: a little below the minute.
    const vb::VbDate hair(vb::makeDate(2024, 3, 5).serial + 13.0 / 24 + 45.0 / 1440 - 1e-9);
    write.parameter(0) = vb::Variant(hair);
    write.parameter(1) = vb::Variant(int32_t(3));
    write.parameter(2) = vb::Variant(1.0);
    write.execute();
    Recordset rs;
    rs.open("select datestamp from vals where datestamp = ?",
            cnn(),
            {vb::Variant(vb::makeDate(2024, 3, 5, 13, 45, 0))},
            CursorType::Static);
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(vb::FormatDate(rs.value(0).asDate(), "yyyy-mm-dd hh:nn:ss"), "2024-03-05 13:45:00");
    // The same rounding applies to values bound in a query.
    rs.close();
    rs.open("select count(*) from vals where datestamp = ?", cnn(), {vb::Variant(hair)}, CursorType::Static);
    EXPECT_EQ(vb::CLng(rs.value(0)), 1);
}

// A plain text statement with placeholders, re-executed with new values each pass.
TEST_F(CommandTest, TextCommandWithParametersIsReexecuted)
{
    Command insert;
    insert.setActiveConnection(cnn());
    insert.setCommandText("insert into vals (datestamp, varid, curvalue) values (?, ?, ?)");
    insert.createParameter("d", DataType::Date, ParameterDirection::Input);
    insert.createParameter("v", DataType::Integer, ParameterDirection::Input);
    insert.createParameter("x", DataType::Double, ParameterDirection::Input);
    insert.parameter(0) = vb::Variant(vb::makeDate(2024, 1, 1));
    insert.parameter(1) = vb::Variant(int32_t(0));
    insert.parameter(2) = vb::Variant(0.0);
    EXPECT_EQ(insert.executeCounted(), 1);
    // Read after the first execute, so that execute's own preparation is left out of the
    // comparison.
    const long prepares = sessionCounter(cnn(), "COM_STMT_PREPARE");
    for (int32_t i = 1; i < 5; ++i) {
        insert.parameter(0) = vb::Variant(vb::makeDate(2024, 1, 1, i));
        insert.parameter(1) = vb::Variant(i);
        insert.parameter(2) = vb::Variant(i * 0.5);
        EXPECT_EQ(insert.executeCounted(), 1);
    }
    EXPECT_EQ(sessionCounter(cnn(), "COM_STMT_PREPARE"), prepares); // the counter query itself is cached
    Recordset rs;
    rs.open("select sum(curvalue), count(*) from vals", cnn(), CursorType::Static);
    // Values written were 0, 0.5, 1, 1.5 and 2, summing to 5.0 over 5 rows.
    EXPECT_EQ(vb::CDbl(rs.value(0)), 5.0);
    EXPECT_EQ(vb::CLng(rs.value(1)), 5);
}

// While the connection is closed, execute must throw rather than use a session that no longer
// exists. After reopening, the same command object works again.
TEST_F(CommandTest, CommandSurvivesReconnectAndFailsCleanlyWhileClosed)
{
    Command seek;
    buildSeek(seek);
    seek.parameter(0) = vb::Variant(vb::makeDate(2024, 1, 1));
    seek.parameter(1) = vb::Variant(int32_t(1));
    seek.execute();
    cnn().close();
    EXPECT_THROW(seek.execute(), vb::VbError);
    cnn().open();
    seek.execute(); // prepared again on the new session
    EXPECT_TRUE(seek.parameter(4).value().isNull());
}

// The procedure signals SQLSTATE 45000 for negative input. The loop runs 3, -1, 4 so that a
// success follows the failure on the same command.
TEST_F(CommandTest, FailedCallLeavesThePreparedCommandUsable)
{
    cnn().execute(R"(create procedure checked(in v int, out doubled int)
        begin
          if v < 0 then signal sqlstate '45000' set message_text = 'negative input'; end if;
          set doubled = v * 2;
        end)");
    Command cmd;
    callProcedure(cmd, "checked");
    cmd.createParameter("v", DataType::Integer, ParameterDirection::Input);
    cmd.createParameter("doubled", DataType::Integer, ParameterDirection::Output);
    for (const int32_t v : {3, -1, 4}) {
        SCOPED_TRACE(v);
        cmd.parameter(0) = vb::Variant(v);
        if (v < 0) {
            try {
                cmd.execute();
                FAIL() << "no error";
            } catch (const DbError& e) {
                EXPECT_NE(e.description.find("negative input"), std::string::npos) << e.description;
                EXPECT_EQ(e.sqlState, "45000");
            }
            continue;
        }
        cmd.execute();
        // Declared as doubled and looked up as DOUBLED: the test expects name lookup to ignore
        // case. The expected results are 6 for 3 and 8 for 4.
        EXPECT_EQ(cmd.parameter("DOUBLED").value().asLong(), 2 * v);
    }
}

// n starts at 5, so the first call gives 5 + 2 = 7. The second takes 7 as its input and gives 9. A
// NULL input falls back to coalesce's 100, giving 102.
TEST_F(CommandTest, InputOutputParameterCarriesItsValueBothWays)
{
    cnn().execute("create procedure bump(in step int, inout n int) set n = coalesce(n, 100) + step");
    Command cmd;
    callProcedure(cmd, "bump");
    cmd.createParameter("step", DataType::Integer, ParameterDirection::Input, 0, vb::Variant(int32_t(2)));
    cmd.createParameter("n", DataType::Integer, ParameterDirection::InputOutput, 0, vb::Variant(int32_t(5)));
    cmd.execute();
    EXPECT_EQ(cmd.parameter(1).value().asLong(), 7);
    cmd.execute(); // the output became the next input
    EXPECT_EQ(cmd.parameter(1).value().asLong(), 9);
    cmd.parameter(1) = vb::Variant(vb::Null);
    cmd.execute();
    EXPECT_EQ(cmd.parameter(1).value().asLong(), 102);
}

// Building the command does not check that the procedure exists; the server's error surfaces only
// on execute, as a DbError carrying its native number.
TEST_F(CommandTest, MissingProcedureFailsOnExecute)
{
    Command cmd;
    callProcedure(cmd, "no_such_proc");
    cmd.createParameter("a", DataType::Integer, ParameterDirection::Input, 0, vb::Variant(int32_t(1)));
    try {
        cmd.execute();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.nativeError, 1305) << e.description;
    }
}

// The same statement runs five times while the parameters' values change type, length and
// nullness. Each execute must carry the current value rather than a buffer sized or typed by an
// earlier one.
TEST_F(CommandTest, DeclaredParametersRefreshTheirBuffersAndRebindWhenTheyMust)
{
    Command insert;
    insert.setActiveConnection(cnn());
    insert.setCommandText("insert into vals (datestamp, varid, curvalue, textvalue) values (?, ?, ?, ?)");
    insert.createParameter("d", DataType::Date, ParameterDirection::Input);
    insert.createParameter("v", DataType::Integer, ParameterDirection::Input);
    insert.createParameter("x", DataType::Double, ParameterDirection::Input);
    insert.createParameter("t", DataType::VarWChar, ParameterDirection::Input); // no declared size
    const std::string longer(200, 'L');
    struct Row
    {
        vb::Variant value;
        vb::Variant text;
        std::string stored; // curvalue and textvalue as the server shows them
    };
    // Row four sends a text to the double column and row five an integer to the text column. The
    // server converts each, so the stored forms are 4.25 and 12; -2.0 shows as -2.
    const Row rows[] = {
        {vb::Variant(1.5), vb::Variant("a"), "1.5|a"},
        {vb::Variant(vb::Null), vb::Variant(vb::Null), "NULL|NULL"},   // NULLs after values
        {vb::Variant(int32_t(3)), vb::Variant(longer), "3|" + longer}, // another type, a longer text
        {vb::Variant("4.25"), vb::Variant("b"), "4.25|b"},             // a text for the number
        {vb::Variant(-2.0), vb::Variant(int32_t(12)), "-2|12"},
    };
    // Hour i and varid i give each row a distinct key and the order the check below reads them in.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i) {
        insert.parameter(0) = vb::Variant(vb::makeDate(2024, 1, 1, i));
        insert.parameter(1) = vb::Variant(i);
        insert.parameter(2) = rows[i].value;
        insert.parameter(3) = rows[i].text;
        EXPECT_EQ(insert.executeCounted(), 1);
    }
    Recordset rs;
    // coalesce turns NULL into the text NULL so that each row compares as a single string.
    rs.open("select concat(coalesce(curvalue, 'NULL'), '|', coalesce(textvalue, 'NULL')) from vals order by varid",
            cnn(),
            CursorType::Static);
    for (const Row& row : rows) {
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(vb::Concat(rs.value(0)), row.stored);
        rs.moveNext();
    }
    EXPECT_TRUE(rs.eof());
}
