// The facility procedures of the reference target, called as the program calls them: stored-procedure
// commands with every parameter created in the program's order and bound by position.

#include <gtest/gtest.h>

#include <string>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"
#include "platform/db/DbError.h"
#include "target/tests/ReferenceTargetFixture.h"

namespace target::testing {
namespace {

using platform::db::Command;
using vb::Variant;
using vb::VbDate;

// A time of day on 5 March 2026, or on another day of that month, the fixed date every procedure
// test writes and seeks.
VbDate at(int hour, int minute, int day = 5)
{
    return vb::makeDate(2026, 3, day, hour, minute);
}

::testing::AssertionResult isDate(const Variant& value, VbDate expected)
{
    // A value of another type fails even if it could be converted to the expected time.
    if (value.type() != vb::VarType::Date) {
        return ::testing::AssertionFailure() << "not a date: " << vb::Concat(value);
    }
    // Dates are compared to the second, so fractions of a second in the serial do not fail the
    // check; the message shows both as yyyy-mm-dd hh:nn:ss.
    if (!vb::sameSecond(value.asDate(), expected)) {
        return ::testing::AssertionFailure() << vb::FormatDate(value.asDate(), "yyyy-mm-dd hh:nn:ss") << " instead of "
                                             << vb::FormatDate(expected, "yyyy-mm-dd hh:nn:ss");
    }
    return ::testing::AssertionSuccess();
}

class TargetProceduresTest : public FacilityDatabaseTest
{
  protected:
    // WRITEDDs for a slot of the given minutes starting at slotStart.
    void write(const std::string& suffix,
               int minutes,
               VbDate slotStart,
               VbDate date,
               int32_t varid,
               double value,
               Variant text,
               int32_t status)
    {
        // The suffix picks the interval table's procedure, for example F for the 15-minute table.
        Command cmd = procedure(cnn(), "WRITEDD", suffix);
        cmd.parameter("date") = Variant(date);
        cmd.parameter("varid") = Variant(varid);
        cmd.parameter("value") = Variant(value);
        cmd.parameter("textvalue") = std::move(text);
        cmd.parameter("audituser") = Variant("VIA_V58237");
        cmd.parameter("slotstarttime") = Variant(slotStart);
        // The slot end is the start plus the given minutes; for a slot at 13:45 and 15 minutes it
        // is 14:00.
        cmd.parameter("slotendtime") = Variant(vb::DateAdd("n", minutes, slotStart));
        cmd.parameter("status") = Variant(status);
        cmd.execute();
    }

    // SEEKFDDs of one slot; the command keeps the outputs.
    Command seek(const std::string& suffix, int minutes, VbDate slotStart, int32_t varid)
    {
        Command cmd = procedure(cnn(), "SEEKFDD", suffix);
        // The date input is the slot start itself, yet a row stamped 13:50 is found by it below,
        // so the seek matches anywhere inside the slot.
        cmd.parameter("datestamp_1") = Variant(slotStart);
        cmd.parameter("varid_2") = Variant(varid);
        cmd.parameter("slotstarttime") = Variant(slotStart);
        cmd.parameter("slotendtime") = Variant(vb::DateAdd("n", minutes, slotStart));
        cmd.execute();
        return cmd;
    }
};

TEST_F(TargetProceduresTest, IntraDayWriteIsFoundAndASecondWriteReplacesItKeepingForced)
{
    const VbDate slot = at(13, 45);
    // Seeking before any write: every output parameter from index 2 on must come back Null.
    Command empty = seek("F", 15, slot, 42);
    for (size_t i = 2; i < empty.parameterCount(); ++i) {
        if (empty.parameter(i).direction() == platform::db::ParameterDirection::Output) {
            EXPECT_TRUE(empty.parameter(i).value().isNull()) << empty.parameter(i).name();
        }
    }

    write("F", 15, slot, slot, 42, 12.5, Variant("  padded  "), 1);
    // A second variable in the same slot with a Null text, so rows of different variables can be
    // checked to stay apart.
    write("F", 15, slot, slot, 43, 99, Variant(vb::Null), 0);
    Command found = seek("F", 15, slot, 42);
    EXPECT_EQ(vb::CLng(found.parameter("varid_5").value()), 42);
    EXPECT_EQ(vb::CDbl(found.parameter("curvalue_3").value()), 12.5);
    EXPECT_EQ(vb::CStr(found.parameter("textvalue_4").value()), "  padded  ");
    EXPECT_EQ(vb::CStr(found.parameter("audituser").value()), "VIA_V58237");
    EXPECT_EQ(found.parameter("audittimestamp").value().type(), vb::VarType::Date);
    EXPECT_TRUE(isDate(found.parameter("datestamp_out").value(), slot));
    // A fresh write reports the status passed in and forced 0.
    EXPECT_EQ(vb::CLng(found.parameter("status").value()), 1);
    EXPECT_EQ(vb::CLng(found.parameter("forced").value()), 0);

    // Forced is set through its own procedure; the end 14:00 matches the 15-minute slot starting
    // 13:45.
    Command setForced = procedure(cnn(), "SETFDD", "F");
    setForced.parameter("slotstarttime") = Variant(slot);
    setForced.parameter("slotendtime") = Variant(at(14, 0));
    setForced.parameter("varid") = Variant(int32_t{42});
    setForced.parameter("audituser") = Variant("OPERATOR");
    setForced.parameter("forced") = Variant(int32_t{1});
    setForced.execute();

    // A second write into the slot, stamped later inside it, replaces the row and keeps the flag.
    write("F", 15, slot, at(13, 50), 42, 7, Variant("second"), 2);
    Command replaced = seek("F", 15, slot, 42);
    EXPECT_EQ(vb::CDbl(replaced.parameter("curvalue_3").value()), 7);
    EXPECT_EQ(vb::CStr(replaced.parameter("textvalue_4").value()), "second");
    EXPECT_TRUE(isDate(replaced.parameter("datestamp_out").value(), at(13, 50)));
    EXPECT_EQ(vb::CLng(replaced.parameter("status").value()), 2);
    EXPECT_EQ(vb::CLng(replaced.parameter("forced").value()), 1);
    // The second write replaced the row instead of adding one: variable 42 still has a single row
    // in the 15-minute table.
    EXPECT_EQ(scalar("select count(*) from DATADDF where VARID = 42"), 1);

    // The neighbour in the same slot is untouched; its NULL text comes back as Null.
    Command other = seek("F", 15, slot, 43);
    EXPECT_EQ(vb::CDbl(other.parameter("curvalue_3").value()), 99);
    EXPECT_TRUE(other.parameter("textvalue_4").value().isNull());
    EXPECT_EQ(vb::CLng(other.parameter("forced").value()), 0);
}

TEST_F(TargetProceduresTest, IntraDaySeekNextCommentsAndDelete)
{
    // Three consecutive quarter-hour slots for variable 42, each with its minute (0, 15, 30) as
    // the value, so the seek results can be told apart.
    for (VbDate slot : {at(13, 0), at(13, 15), at(13, 30)}) {
        write("F", 15, slot, slot, 42, vb::fields(slot).minute, Variant(vb::Null), 0);
    }
    // Variable 43 shares the 13:15 slot, so the delete further down can be checked to leave it
    // alone.
    write("F", 15, at(13, 15), at(13, 15), 43, 1, Variant(vb::Null), 0);

    const struct
    {
        int32_t topnum;
        int minute; // -1: no row
    } nth[] = {{1, 0}, {2, 15}, {3, 30}, {4, -1}, {0, -1}};
    for (const auto& row : nth) {
        SCOPED_TRACE(row.topnum);
        Command next = procedure(cnn(), "SEEKNEXTDD", "F");
        next.parameter("varid_in") = Variant(int32_t{42});
        next.parameter("slotstart_in") = Variant(at(13, 0));
        next.parameter("slotend_in") = Variant(at(14, 0));
        next.parameter("topnum_in") = Variant(row.topnum);
        next.execute();
        if (row.minute < 0) {
            EXPECT_TRUE(next.parameter("varid_out").value().isNull());
            EXPECT_TRUE(next.parameter("datestamp_out").value().isNull());
        } else {
            EXPECT_EQ(vb::CLng(next.parameter("varid_out").value()), 42);
            EXPECT_TRUE(isDate(next.parameter("datestamp_out").value(), at(13, row.minute)));
            // The value written was the slot's minute, so it equals row.minute.
            EXPECT_EQ(vb::CDbl(next.parameter("curvalue_out").value()), row.minute);
            EXPECT_EQ(vb::CLng(next.parameter("forced_out").value()), 0);
        }
    }

    auto writeComment = [&](VbDate stamp, const std::string& text) {
        Command cmd = procedure(cnn(), "WRITEDD_C", "F");
        cmd.parameter("datestamp_1") = Variant(stamp);
        cmd.parameter("varid_2") = Variant(int32_t{42});
        cmd.parameter("comment_in") = Variant(text);
        cmd.parameter("audituser") = Variant("VIA_V58237");
        cmd.parameter("slotstarttime") = Variant(at(13, 15));
        cmd.parameter("slotendtime") = Variant(at(13, 30));
        cmd.execute();
    };
    auto seekComment = [&]() {
        Command cmd = procedure(cnn(), "SEEKDD_C", "F");
        cmd.parameter("varid_in") = Variant(int32_t{42});
        cmd.parameter("slotstarttime") = Variant(at(13, 15));
        cmd.parameter("slotendtime") = Variant(at(13, 30));
        cmd.execute();
        return cmd;
    };
    // Two comments in the same slot, stamped 13:15 and 13:20: the second replaces the first,
    // leaving one row, and its non-ASCII text reads back unchanged.
    writeComment(at(13, 15), "first");
    writeComment(at(13, 20), "Grüße – second");
    Command comment = seekComment();
    EXPECT_EQ(vb::CStr(comment.parameter("comment_out").value()), "Grüße – second");
    EXPECT_EQ(vb::CStr(comment.parameter("audituser").value()), "VIA_V58237");
    EXPECT_EQ(comment.parameter("audittimestamp").value().type(), vb::VarType::Date);
    EXPECT_EQ(scalar("select count(*) from DATADDF_C"), 1);

    Command deleteComment = procedure(cnn(), "DELETEDD_C", "F");
    deleteComment.parameter("slotstarttime") = Variant(at(13, 15));
    deleteComment.parameter("varid_2") = Variant(int32_t{42});
    deleteComment.parameter("slotendtime") = Variant(at(13, 30));
    deleteComment.parameter("audituser") = Variant("VIA_V58237");
    deleteComment.execute();
    // After the delete, both the comment and its audit user read back as Null.
    Command noComment = seekComment();
    EXPECT_TRUE(noComment.parameter("comment_out").value().isNull());
    EXPECT_TRUE(noComment.parameter("audituser").value().isNull());

    // DELETEDD binds its parameters in the order slot start, varid, audit user, slot end, unlike
    // WRITEDD.
    Command remove = procedure(cnn(), "DELETEDD", "F");
    remove.parameter("slotstarttime") = Variant(at(13, 15));
    remove.parameter("varid") = Variant(int32_t{42});
    remove.parameter("audituser") = Variant("VIA_V58237");
    remove.parameter("slotendtime") = Variant(at(13, 30));
    remove.execute();
    // Only variable 42's row in the 13:15 slot is gone; variable 43 in that slot and variable 42
    // in the 13:30 slot remain.
    EXPECT_TRUE(seek("F", 15, at(13, 15), 42).parameter("varid_5").value().isNull());
    EXPECT_EQ(vb::CLng(seek("F", 15, at(13, 15), 43).parameter("varid_5").value()), 43);
    EXPECT_EQ(vb::CLng(seek("F", 15, at(13, 30), 42).parameter("varid_5").value()), 42);
}

TEST_F(TargetProceduresTest, EveryIntervalTableHasItsProcedures)
{
    const struct
    {
        const char* suffix;
        int minutes;
    } tables[] = {{"H", 60}, {"4", 240}, {"3", 30}, {"F", 15}, {"5", 5}, {"1", 1}};
    for (const auto& table : tables) {
        SCOPED_TRACE(table.suffix);
        const VbDate slot = at(8, 0);
        // The value written is the slot length, so each table's row is recognisable; a 60-minute
        // slot at 08:00 covers 08:00 up to 09:00.
        write(table.suffix, table.minutes, slot, slot, 7, table.minutes, Variant("t"), 0);
        Command found = seek(table.suffix, table.minutes, slot, 7);
        EXPECT_EQ(vb::CDbl(found.parameter("curvalue_3").value()), table.minutes);
        // The slot ends where the next begins.
        EXPECT_TRUE(seek(table.suffix, table.minutes, vb::DateAdd("n", table.minutes, slot), 7)
                        .parameter("varid_5")
                        .value()
                        .isNull());
        // Exactly one row lands in the table of that suffix.
        EXPECT_EQ(scalar(std::string("select count(*) from DATADD") + table.suffix), 1);
    }
}

TEST_F(TargetProceduresTest, WritesThatWouldHideOrCutAValueFail)
{
    const VbDate slot = at(10, 0);
    // A stamp outside its slot would never be found by the slot's seek.
    EXPECT_THROW(write("H", 60, slot, at(11, 0), 5, 1, Variant("x"), 0), platform::db::DbError);
    // A stamp one minute before the start fails as well; together with the 11:00 case above, the
    // slot's end time is not part of the slot.
    EXPECT_THROW(write("H", 60, slot, at(9, 59), 5, 1, Variant("x"), 0), platform::db::DbError);
    // An over-long text is refused rather than cut.
    write("H", 60, slot, slot, 5, 1, Variant("kept"), 0);
    // 256 characters fail, and the failed write leaves the earlier row with value 1 and text kept
    // untouched.
    EXPECT_THROW(write("H", 60, slot, slot, 5, 2, Variant(std::string(256, 'x')), 0), platform::db::DbError);
    Command kept = seek("H", 60, slot, 5);
    EXPECT_EQ(vb::CDbl(kept.parameter("curvalue_3").value()), 1);
    EXPECT_EQ(vb::CStr(kept.parameter("textvalue_4").value()), "kept");
}

TEST_F(TargetProceduresTest, DailyTableSeekWriteForcedAndDelete)
{
    auto seekDay = [&](VbDate day, int32_t varid) {
        // Daily procedures take no table suffix and no slot bounds; the day is passed as its
        // midnight.
        Command cmd = procedure(cnn(), "seekddatevarid");
        cmd.parameter("datestamp_1") = Variant(day);
        cmd.parameter("varid_2") = Variant(varid);
        cmd.execute();
        return cmd;
    };
    auto writeDay = [&](VbDate day, int32_t varid, double value, const char* text, int32_t status) {
        Command cmd = procedure(cnn(), "writedtbl");
        cmd.parameter("date") = Variant(day);
        cmd.parameter("varid") = Variant(varid);
        cmd.parameter("value") = Variant(value);
        cmd.parameter("textvalue") = Variant(text);
        cmd.parameter("audituser") = Variant("VIA_V58237");
        cmd.parameter("status") = Variant(status);
        cmd.execute();
    };
    const VbDate day = at(0, 0);

    // Before any write, each named output of the daily seek is Null.
    Command none = seekDay(day, 9);
    for (const char* output :
         {"curvalue_3", "textvalue_4", "varid_5", "audituser", "audittimestamp", "forced", "status"}) {
        EXPECT_TRUE(none.parameter(output).value().isNull()) << output;
    }

    writeDay(day, 9, 120.25, "day one", 3);
    // A row for the same variable on the next day, so seek and delete can be checked to stay on
    // their own day.
    writeDay(at(0, 0, 6), 9, 1, "day two", 0);
    Command found = seekDay(day, 9);
    EXPECT_EQ(vb::CLng(found.parameter("varid_5").value()), 9);
    EXPECT_EQ(vb::CDbl(found.parameter("curvalue_3").value()), 120.25);
    EXPECT_EQ(vb::CStr(found.parameter("textvalue_4").value()), "day one");
    // Position 8 is forced, position 9 status: the reverse of the intra-day seek.
    EXPECT_EQ(vb::CLng(found.parameter(7).value()), 0);
    EXPECT_EQ(vb::CLng(found.parameter(8).value()), 3);

    // Forced is set on the existing row; the next write replaces value, status and audit user but
    // keeps forced at 1.
    Command setForced = procedure(cnn(), "SETFORCED");
    setForced.parameter("date") = Variant(day);
    setForced.parameter("varid") = Variant(int32_t{9});
    setForced.parameter("audituser") = Variant("OPERATOR");
    setForced.parameter("forced") = Variant(int32_t{1});
    setForced.execute();
    writeDay(day, 9, 130, "replaced", 2);
    Command replaced = seekDay(day, 9);
    EXPECT_EQ(vb::CDbl(replaced.parameter("curvalue_3").value()), 130);
    EXPECT_EQ(vb::CLng(replaced.parameter("forced").value()), 1);
    EXPECT_EQ(vb::CLng(replaced.parameter("status").value()), 2);
    EXPECT_EQ(vb::CStr(replaced.parameter("audituser").value()), "VIA_V58237");
    // Two rows, for 5 and 6 March; the replacing write added none.
    EXPECT_EQ(scalar("select count(*) from DATATBL"), 2);

    Command remove = procedure(cnn(), "deletedtbl");
    remove.parameter("date") = Variant(day);
    remove.parameter("varid") = Variant(int32_t{9});
    remove.parameter("audituser") = Variant("VIA_V58237");
    remove.execute();
    EXPECT_TRUE(seekDay(day, 9).parameter("varid_5").value().isNull());
    // The 6 March row with value 1 survives the delete of 5 March.
    EXPECT_EQ(vb::CDbl(seekDay(at(0, 0, 6), 9).parameter("curvalue_3").value()), 1);
}

TEST_F(TargetProceduresTest, DailyCommentsAreReplacedAndDeleted)
{
    auto writeComment = [&](int32_t varid, const std::string& text) {
        Command cmd = procedure(cnn(), "WRITETBL_C");
        cmd.parameter("date") = Variant(at(0, 0));
        cmd.parameter("varId") = Variant(varid);
        cmd.parameter("comment_in") = Variant(text);
        cmd.parameter("audittuser") = Variant("VIA_V58237");
        cmd.execute();
    };
    writeComment(9, "first");
    // A 2000-character comment replaces the first one for variable 9, leaving one row of exactly
    // that length.
    writeComment(9, std::string(2000, 'c'));
    writeComment(10, "other");
    EXPECT_EQ(scalar("select count(*) from DATATBL_C where VARID = 9"), 1);
    EXPECT_EQ(scalar("select char_length(\"COMMENT\") from DATATBL_C where VARID = 9"), 2000);
    // One character more fails with a database error.
    EXPECT_THROW(writeComment(9, std::string(2001, 'c')), platform::db::DbError);

    Command remove = procedure(cnn(), "deletecmts");
    remove.parameter("date") = Variant(at(0, 0));
    remove.parameter("varId") = Variant(int32_t{9});
    remove.parameter("audituser") = Variant("VIA_V58237");
    remove.execute();
    // The delete removes only variable 9's comment for the day; variable 10's comment stays.
    EXPECT_EQ(scalar("select count(*) from DATATBL_C where VARID = 9"), 0);
    EXPECT_EQ(scalar("select count(*) from DATATBL_C where VARID = 10"), 1);
}

} // namespace
} // namespace target::testing
