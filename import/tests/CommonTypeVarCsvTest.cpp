/*
 * Tests turning a semicolon-joined CSV row into a variable record, and loading a table of such
 * records from a CSV gatherer. recordFromCsvRow takes a facility id and a row of eight or more
 * fields, or of five fields. It fills the tag, statistic, type, decimals, scale factor and window
 * minutes, plus the filters when fourteen fields are present. ReadKestDRAVCSV runs that parse over
 * every row the gatherer holds, logs the rows that fail and keeps the rest. GetVarRecordCSV then
 * finds a record by facility and row text, and CsvFixture's activity log is read through
 * activityHas and activityCount.
 */
#include "import/CommonTypeVar.h"

#include <gtest/gtest.h>

#include "import/CommonTypeVarRec.h"
#include "import/CommonVarGathererCSV.h"
#include "import/tests/CsvTestSupport.h"

using importing::CommonTypeVar;
using importing::CommonTypeVarRec;
using importing::CommonVarGathererCSV;

namespace {

// An empty subclass that gives these tests their own fixture name on top of CsvFixture.
class CsvRecordTest : public CsvFixture
{
};

TEST_F(CsvRecordTest, RowsBecomeRecords)
{
    struct Case
    {
        const char* name;
        const char* row;
        const char* tag;
        const char* stat;
        const char* type;
        int16_t decPlaces;
        double factor;
        int32_t interfaceType;
        int32_t start;
        int32_t stop;
        bool filters;
    };
    // The eight fields are tag;start;stop;interface;statistic;factor;decimals;type. So 06:00 gives
    // 360 minutes, 18:00 with SAME gives 1081, and NEXT adds a day, giving 2521. A factor of 0
    // reads as 1, and the hourly stop at 02:00 is capped at 60. The tag and the filter operand are
    // trimmed, and the statistic is upper-cased. A five-field row joins its first two fields into
    // the tag, defaults the statistic to AVERAGE and takes the whole day. Only a ninth field that
    // is not part of the fourteen-field form is ignored.
    const Case cases[] = {
        {"daily, same day",
         "S1@@FLOW;06:00;18:00;same;average;2.5;2;P",
         "S1@@FLOW",
         "AVERAGE",
         "P",
         2,
         2.5,
         0,
         360,
         1081,
         false},
        {"daily, next day",
         "S1@@FLOW;06:00;18:00;NEXT;TOTAL;0;9999;P",
         "S1@@FLOW",
         "TOTAL",
         "P",
         9999,
         1,
         1,
         360,
         2521,
         false},
        {"hourly window capped",
         " S1@@T ;00:15;02:00;SAME;MAXIMUM;1;0;H",
         "S1@@T",
         "MAXIMUM",
         "H",
         0,
         1,
         0,
         15,
         60,
         false},
        {"nine fields use the first eight",
         "T;00:00;23:59;SAME;LAST;1;1;P;5",
         "T",
         "LAST",
         "P",
         1,
         1,
         0,
         0,
         1440,
         false},
        {"five-field cloud row", "PLANT;PH;pH;3;P", "PLANT@@PH", "AVERAGE", "P", 3, 1, 0, 0, 1440, false},
        {"five-field hourly cloud row", "PLANT;LEVEL;m;1;H", "PLANT@@LEVEL", "AVERAGE", "H", 1, 1, 0, 0, 60, false},
        {"fourteen fields",
         "T;00:00;23:59;SAME;AVERAGE;1;2;P;0;100;0.5;P; > ;1",
         "T",
         "AVERAGE",
         "P",
         2,
         1,
         0,
         0,
         1440,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = CommonTypeVar::recordFromCsvRow("CSVSCADA", c.row);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->gScadaTag(), c.tag);
        EXPECT_EQ(rec->gScadaStat(), c.stat);
        EXPECT_EQ(rec->gVarType(), c.type);
        EXPECT_EQ(rec->gDecPlaces(), c.decPlaces);
        EXPECT_EQ(rec->gScadaFactor(), c.factor);
        EXPECT_EQ(rec->gInterfaceType(), c.interfaceType);
        EXPECT_EQ(rec->gStartTimeMinutes(), c.start);
        EXPECT_EQ(rec->gStopTimeMinutes(), c.stop);
        // CSV records carry id 0 and no name, and the facility is the one passed in.
        EXPECT_EQ(rec->gID(), 0);
        EXPECT_EQ(rec->gFacilID(), "CSVSCADA");
        EXPECT_EQ(rec->gName(), "");
        if (c.filters) {
            EXPECT_EQ(vb::CDbl(rec->gLowRangeFilter()), 0);
            EXPECT_EQ(vb::CDbl(rec->gHighRangeFilter()), 100);
            EXPECT_EQ(vb::CDbl(rec->gDeadBand()), 0.5);
            EXPECT_EQ(rec->gFilterTag(), "P");
            EXPECT_EQ(rec->gFilterOperand(), ">");
            EXPECT_EQ(rec->gFilterValue(), 1);
        } else {
            // Without filter fields, the ranges are Null but the deadband is Empty; these are two
            // different states.
            EXPECT_TRUE(rec->gLowRangeFilter().isNull());
            EXPECT_TRUE(rec->gHighRangeFilter().isNull());
            EXPECT_TRUE(rec->gDeadBand().isEmpty());
            EXPECT_EQ(rec->gFilterTag(), "");
            EXPECT_EQ(rec->gFilterValue(), 0);
        }
    }
}

TEST_F(CsvRecordTest, EmptyRangeFieldsMeanNoLimit)
{
    // The empty low and deadband fields and the non-numeric high field "x" all read as if absent,
    // and the filter value "y" reads as 0.
    const auto rec = CommonTypeVar::recordFromCsvRow("CSVSCADA", "T;00:00;23:59;SAME;AVERAGE;1;2;D;;x;;P;>;y");
    EXPECT_TRUE(rec->gLowRangeFilter().isNull());
    EXPECT_TRUE(rec->gHighRangeFilter().isNull());
    EXPECT_TRUE(rec->gDeadBand().isEmpty());
    EXPECT_EQ(rec->gFilterValue(), 0);
}

TEST_F(CsvRecordTest, TheTableLoadsEveryParsableRowOnce)
{
    CommonVarGathererCSV g;
    std::vector<std::string> rows = {
        "S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D",
        "s1@@flow;00:00;23:59;SAME;AVERAGE;1;2;D", // differs only in case: a variable of its own
        "A;B;C",                                   // too few fields
        "T;00:00;23:59;SAME;AVERAGE;1;two;D",      // decimal places not a number
        "T;00:00;23:59;SAME;AVERAGE;x;2;D",        // scale factor not a number
        "PLANT;PH;pH;2;D",
    };
    for (std::string& row : rows) {
        g.ADHOCAddVariable("CSVSCADA", row);
    }
    CommonTypeVar table;
    ASSERT_TRUE(table.ReadKestDRAVCSV(g));
    // Three of the six rows load: both case variants and the five-field row. The three bad rows
    // are logged and skipped, yet the read still returns true.
    EXPECT_EQ(table.size(), 3u);
    // The facility matches without case ("csvscada" finds CSVSCADA), while the row text matches
    // with case, so each case variant finds its own record.
    const auto upper = table.GetVarRecordCSV("csvscada", rows[0]);
    const auto lower = table.GetVarRecordCSV("CSVSCADA", rows[1]);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->gScadaTag(), "S1@@FLOW");
    EXPECT_EQ(lower->gScadaTag(), "s1@@flow");
    EXPECT_NE(table.GetVarRecordCSV("CSVSCADA", rows[5]), nullptr);
    EXPECT_EQ(table.GetVarRecordCSV("CSVSCADA", rows[2]), nullptr);
    // A row that is only a prefix of a loaded row finds nothing, because row keys match whole.
    EXPECT_EQ(table.GetVarRecordCSV("CSVSCADA", "S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2"), nullptr);
    // Too few fields report Error 9, and a field that is not a number reports Error 13.
    EXPECT_TRUE(activityHas("Error in Sub ExpandVaridToRecordCSV(VarId = A;B;C): Error 9  Subscript out of range"));
    // Both rows starting "T;" fail, one for each bad number field.
    EXPECT_EQ(activityCount("Error in Sub ExpandVaridToRecordCSV(VarId = T;"), 2);
    EXPECT_TRUE(activityHas(
        "Error in Sub ExpandVaridToRecordCSV(VarId = T;00:00;23:59;SAME;AVERAGE;1;two;D): Error 13  Type mismatch"));
}

} // namespace
