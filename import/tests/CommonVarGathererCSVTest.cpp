/*
 * Tests the CSV gatherer. It reads a comma-separated file named in csvGlobals, skips the header
 * line and lists each distinct row, joined with semicolons, as a variable of the one facility
 * CSVSCADA. SetUp points csvGlobals at the fixture's home folder, so ReadKestDRAV reads whatever
 * writeWholeFile last wrote there. The rows helper walks facilities and their variables with
 * MoveFirst and the EOF/MoveNext pairs. ADHOCAddVariable adds rows without a file, and
 * CopyCollectorInfo copies collector settings between gatherers.
 */
#include "import/CommonVarGathererCSV.h"

#include <gtest/gtest.h>

#include "foundation/vb/Cp1252.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvTestSupport.h"

using importing::CommonVarGathererCSV;

namespace {

class CsvListTest : public CsvFixture
{
  protected:
    void SetUp() override
    {
        CsvFixture::SetUp();
        // Both file settings are shared through csvGlobals, so they are reset for every test
        // before any read.
        importing::csvGlobals().CsvInPath = m_home.path();
        importing::csvGlobals().CsvInFileName = "vars.csv";
    }

    static std::vector<std::string> rows(CommonVarGathererCSV& g)
    {
        std::vector<std::string> out;
        // MoveFirst positions on the first facility; the inner loop then walks that facility's
        // variables.
        for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
            EXPECT_EQ(g.Current_Facility(), "CSVSCADA");
            for (; !g.EOF_Variable(); g.MoveNext_Variable()) {
                out.push_back(g.Current_Variable());
            }
        }
        return out;
    }
};

// The first line is a header and is never listed as a variable.
const std::string Head = "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n";

TEST_F(CsvListTest, ReadsRowsAsDataTexts)
{
    struct Case
    {
        const char* name;
        std::string file;
        bool result;
        std::vector<std::string> rows;
    };
    const std::string eight = "S1@@FLOW,00:00,23:59,SAME,AVERAGE,1,2,D";
    const std::string fourteen = "S1@@FLOW,00:00,23:59,SAME,AVERAGE,1,2,D,0,100,0.5,S1@@PUMP,>,1";
    // With only a header the read gives false and lists nothing. A fifteenth field fails the read,
    // but the earlier rows and the failing row itself are still listed. Identical rows collapse,
    // yet rows that differ in case stay apart, and a shorter row that begins an earlier one still
    // counts as new. The Windows-1252 case writes the file through toCp1252 and expects the row
    // back as written in the source.
    const Case cases[] = {
        {"header only", Head, false, {}},
        {"header only without line break", "Location,Test", false, {}},
        {"one row and a final line break", Head + eight + "\r\n", true, {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"fourteen fields",
         Head + fourteen + "\r\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D;0;100;0.5;S1@@PUMP;>;1"}},
        {"quoted fields lose their quotes",
         Head + R"("S1@@FLOW","00:00","23:59","SAME","AVERAGE","1","2","D")",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"identical rows are one variable",
         Head + eight + "\r\n" + eight + "\r\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"rows differing in case are two",
         Head + eight + "\r\n" + "s1@@flow,00:00,23:59,SAME,AVERAGE,1,2,D\r\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D", "s1@@flow;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"a row that begins an earlier one is listed",
         Head + fourteen + "\r\n" + eight + "\r\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D;0;100;0.5;S1@@PUMP;>;1", "S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"empty lines are skipped",
         Head + "\r\n" + eight + "\r\n\r\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D"}},
        {"bare line feeds read like CR LF",
         "Tag,Start\n" + eight + "\nA,B\n",
         true,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D", "A;B"}},
        {"short rows are listed", Head + "A,B,C\r\n", true, {"A;B;C"}},
        {"five-field cloud rows",
         "Location,Test,Ud1,DecPlaces,VarType\r\nPLANT,PH,pH,2,D\r\n",
         true,
         {"PLANT;PH;pH;2;D"}},
        {"fifteen fields fail the read, earlier rows stay",
         Head + eight + "\r\n" + fourteen + ",X\r\n",
         false,
         {"S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D",
          "S1@@FLOW;00:00;23:59;SAME;AVERAGE;1;2;D;0;100;0.5;S1@@PUMP;>;1;X"}},
        {"Windows-1252 text",
         Head + vb::toCp1252("S1@@DURCHFLUSS_\xC3\xA4,00:00,23:59,SAME,AVERAGE,1,2,D") + "\r\n",
         true,
         {"S1@@DURCHFLUSS_\xC3\xA4;00:00;23:59;SAME;AVERAGE;1;2;D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the activity log so that activityHas sees only this case's messages.
        m_activity.clear();
        writeWholeFile(m_home.file("vars.csv"), c.file);
        CommonVarGathererCSV g;
        EXPECT_EQ(g.ReadKestDRAV(), c.result);
        EXPECT_EQ(rows(g), c.rows);
        // TotalVariable counts the listed rows, so duplicates are not counted twice.
        EXPECT_EQ(g.TotalVariable(), static_cast<int32_t>(c.rows.size()));
        if (c.rows.empty()) {
            EXPECT_TRUE(activityHas("Importfile '" + m_home.file("vars.csv") + "' does not contain any variables!"));
        } else {
            // The facility is registered only when at least one row was listed.
            EXPECT_TRUE(g.FacilID2FacilNameHash->Exists("CSVSCADA"));
        }
    }
}

TEST_F(CsvListTest, AMissingFileIsReported)
{
    // No file is written in this test, so vars.csv is absent from the home folder.
    CommonVarGathererCSV g;
    EXPECT_FALSE(g.ReadKestDRAV());
    EXPECT_TRUE(activityHas("Importfile '" + m_home.file("vars.csv") + "' Does not exist!"));
    // After a failed read, the facility cursor is at EOF at once.
    g.MoveFirst();
    EXPECT_TRUE(g.EOF_Facility());
}

TEST_F(CsvListTest, TooManyLinesFailTheRead)
{
    // The loop writes the header plus lines-1 rows, so the file has exactly `lines` lines. 32767
    // lines, the int16 maximum, pass and one more fails.
    for (int lines : {32767, 32768}) {
        SCOPED_TRACE(lines);
        std::string file = Head;
        for (int i = 1; i < lines; ++i) {
            file += "T" + std::to_string(i) + ",0:00,23:59,SAME,AVERAGE,1,2,D\r\n";
        }
        writeWholeFile(m_home.file("vars.csv"), file);
        CommonVarGathererCSV g;
        EXPECT_EQ(g.ReadKestDRAV(), lines <= 32767);
    }
}

TEST_F(CsvListTest, PickedRowsAreAddedOnce)
{
    CommonVarGathererCSV g;
    std::string row = "A;B";
    // The facility matches without case and rows match with case. The second add of "A;B" is
    // refused, "a;b" is new, and only one facility results.
    EXPECT_TRUE(g.ADHOCAddVariable("csvscada", row));
    EXPECT_FALSE(g.ADHOCAddVariable("CSVSCADA", row));
    std::string other = "a;b";
    EXPECT_TRUE(g.ADHOCAddVariable("CSVSCADA", other));
    EXPECT_EQ(g.TotalFacility(), 1);
    EXPECT_EQ(rows(g), (std::vector<std::string>{"A;B", "a;b"}));
    CommonVarGathererCSV copy;
    // Copying from a gatherer with no collector settings gives a disabled collector and an offset
    // of 0.
    copy.CopyCollectorInfo(g);
    EXPECT_FALSE(copy.CollectorEnabled());
    EXPECT_EQ(copy.CollectorTimeZoneOffset(), 0);
}

} // namespace
