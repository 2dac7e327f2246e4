/*
 * Tests CommonFacilityWriterCSV, which turns each WriteToKestDRAV call into one quoted CSV line:
 * slot start, slot stop, the tag after its first "@@", and the value. The writer rolls to numbered
 * files once CSV\CSV_OUT_MAXROWS is reached. It expands file-name placeholders at each opening and
 * honours the overwrite setting only for files left by earlier runs. csvOutputState records the
 * file list, current path, sequence and row count. Files are read only after commitCsvOutput,
 * through committedLines, because the test treats committed output as the file's real content.
 */
#include "import/CommonFacilityWriterCSV.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/VbError.h"
#include "import/CsvCommit.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvTestSupport.h"

using importing::CommonFacilityWriterCSV;
using importing::csvGlobals;
using importing::csvOutputState;

namespace {

// Each output file starts with this header; a file with no data line holds only this line.
const std::string Header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";

// The lines of an output file once the lines written so far are committed, as a complete facility's are.
std::vector<std::string> committedLines(const std::string& path)
{
    importing::commitCsvOutput(std::nullopt);
    return fileLines(path);
}

class CsvWriterTest : public CsvFixture
{
  protected:
    // The limit is stored as text, so the writer's own parsing is tested, including padding,
    // negatives and non-numbers.
    static void setMaxRows(const std::string& rows) { foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", rows); }

    // A 15-minute value of FLOW1 at 5 March 2024 06:00 plus index quarter-hours.
    static bool writeQuarter(CommonFacilityWriterCSV& w, int index)
    {
        // makeDate carries minutes over: index 4 gives 6:60, which is 07:00, matching
        // quarterLine(4).
        const vb::VbDate at = vb::makeDate(2024, 3, 5, 6, 15 * index, 0);
        // The value is the index itself. The tag "PLANT::SITE@@FLOW1" is written as FLOW1, and the
        // slot is 15 minutes long.
        return w.WriteToKestDRAV("F", 0, at, index, "", 0, nullptr, "PLANT::SITE@@FLOW1", 15, "AVERAGE");
    }
    static std::string quarterLine(int index)
    {
        // Example: index 3 gives m=45, hour "6", start 6:45, stop 6:59 (45+14). Hours are not
        // padded; minutes are padded to two digits.
        const int m = 15 * index;
        const std::string hh = std::to_string(6 + m / 60);
        auto two = [](int x) { return (x < 10 ? "0" : "") + std::to_string(x); };
        return "\"2024/3/5 " + hh + ":" + two(m % 60) + "\",\"2024/3/5 " + hh + ":" + two(m % 60 + 14) +
               "\",\"FLOW1\",\"" + std::to_string(index) + "\"";
    }
};

TEST_F(CsvWriterTest, DataLinesCarryTheSlotTagAndValue)
{
    struct Case
    {
        const char* name;
        const char* vartype;
        vb::VbDate at;
        double number;
        const char* text;
        const char* tag;
        int32_t stopMinutes;
        bool scadaStat;
        const char* expected;
    };
    const vb::VbDate quarter = vb::makeDate(2024, 3, 5, 6, 15, 0);
    const vb::VbDate midnight = vb::makeDate(2024, 3, 5);
    // The stop is the start plus stopMinutes minus one minute: 15 gives 6:29, 1440 gives 23:59,
    // and 0 gives 23:59 of the day before.
    const Case cases[] = {
        {"quarter-hour number",
         "F",
         quarter,
         12.5,
         "",
         "PLANT::SITE@@FLOW1",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","FLOW1","12.5")"},
        {"statistic after the tag",
         "F",
         quarter,
         12.5,
         "",
         "PLANT::SITE@@FLOW1",
         15,
         true,
         R"("2024/3/5 6:15","2024/3/5 6:29","FLOW1:AVERAGE","12.5")"},
        {"daily stop is the last minute of the day",
         "P",
         midnight,
         -3,
         "",
         "FLOW1",
         1440,
         false,
         R"("2024/3/5 0:00","2024/3/5 23:59","FLOW1","-3")"},
        {"stop minutes 0 end before the start",
         "P",
         midnight,
         0,
         "",
         "FLOW1",
         0,
         false,
         R"("2024/3/5 0:00","2024/3/4 23:59","FLOW1","0")"},
        {"Q writes its number, only the first @@ goes",
         "Q",
         quarter,
         1E-05,
         "",
         "A@@B@@C",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","B@@C","1E-05")"},
        {"text type writes its text",
         "T",
         quarter,
         1,
         "open",
         "V@@VALVE",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","VALVE","open")"},
        {"E, B and X write their text too",
         "E",
         quarter,
         1,
         "x",
         "V",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","V","x")"},
        {"quotes inside fields are doubled",
         "X",
         quarter,
         1,
         R"(say "hi", then)",
         R"(T@@TAG"1)",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","TAG""1","say ""hi"", then")"},
        {"large numbers take the exponent form",
         "F",
         quarter,
         1E15,
         "",
         "T",
         15,
         false,
         R"("2024/3/5 6:15","2024/3/5 6:29","T","1E+15")"},
    };
    // Each case begins a new run with overwrite on, so Flow.csv holds only that case's line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        csvGlobals().CsvOutScadaStat = c.scadaStat;
        csvGlobals().CsvOutOverwrite = true;
        importing::beginCsvRun();
        {
            CommonFacilityWriterCSV w;
            w.facilID("CSVSCADA");
            ASSERT_TRUE(
                w.WriteToKestDRAV(c.vartype, 7, c.at, c.number, c.text, 0, nullptr, c.tag, c.stopMinutes, "AVERAGE"));
            EXPECT_TRUE(w.PerfromedPhysicalWrite);
            EXPECT_TRUE(w.PerfromedLogicalWrite);
            EXPECT_FALSE(w.ApprovalLevelDisabledWrite);
            // The write's date stamp is the slot start, not its stop.
            EXPECT_EQ(w.PerfromedWriteDateStamp.serial, c.at.serial);
        }
        EXPECT_EQ(committedLines(out("Flow.csv")), (std::vector<std::string>{Header, c.expected}));
    }
}

TEST_F(CsvWriterTest, RowLimitRollsOverToNumberedFiles)
{
    // Blanks around the number are accepted.
    setMaxRows(" 3 ");
    {
        CommonFacilityWriterCSV w;
        w.facilID("CSVSCADA");
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(writeQuarter(w, i));
        }
    }
    // Five quarters at three rows a file: Flow.csv holds 0–2 and Flow(1).csv holds 3–4.
    // CsvRowsWritten counts only the current file's rows (2), and CsvFileSeq is the last sequence
    // used (1).
    EXPECT_EQ(committedLines(out("Flow.csv")),
              (std::vector<std::string>{Header, quarterLine(0), quarterLine(1), quarterLine(2)}));
    EXPECT_EQ(committedLines(out("Flow(1).csv")), (std::vector<std::string>{Header, quarterLine(3), quarterLine(4)}));
    EXPECT_EQ(csvOutputState().CsvFileList, (std::vector<std::string>{out("Flow.csv"), out("Flow(1).csv")}));
    EXPECT_EQ(csvOutputState().CsvRowsWritten, 2);
    EXPECT_EQ(csvOutputState().CsvFileSeq, 1);
    EXPECT_EQ(csvOutputState().CsvCurrentPath, out("Flow(1).csv"));
}

TEST_F(CsvWriterTest, ARowLimitBelowOneIsReadAsOneAndSaidSo)
{
    for (const char* rows : {"0", "-5"}) {
        SCOPED_TRACE(rows);
        m_activity.clear();
        setMaxRows(rows);
        // The name holds two dots, so the sequence must land before the last one: "a.b0(1).csv".
        csvGlobals().CsvOutFileName = std::string("a.b") + rows + ".csv";
        {
            CommonFacilityWriterCSV w;
            w.facilID("F");
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(writeQuarter(w, i));
            }
        }
        const std::string first = std::string("a.b") + rows;
        // With the limit read as 1, the two quarters go to two files of one line each; the first
        // row is not lost to an empty file.
        EXPECT_EQ(committedLines(out(first + ".csv")), (std::vector<std::string>{Header, quarterLine(0)}))
            << "no file holds the header alone";
        EXPECT_EQ(committedLines(out(first + "(1).csv")), (std::vector<std::string>{Header, quarterLine(1)}));
        EXPECT_EQ(csvOutputState().CsvMaxRows, 1);
        EXPECT_TRUE(
            activityHas("WARNING : CSV\\CSV_OUT_MAXROWS holds \"" + std::string(rows) + "\", below 1: 1 is used."));
    }
}

TEST_F(CsvWriterTest, WithoutRowLimitOneFileHoldsEverything)
{
    {
        CommonFacilityWriterCSV w;
        w.facilID("F");
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(writeQuarter(w, i));
        }
    }
    // Five lines: the header plus four quarters.
    EXPECT_EQ(committedLines(out("Flow.csv")).size(), 5u);
    EXPECT_FALSE(csvOutputState().CsvMaxRowsEnabled);
    EXPECT_EQ(csvOutputState().CsvFileList, (std::vector<std::string>{out("Flow.csv")}));
    EXPECT_FALSE(std::filesystem::exists(out("Flow(1).csv")));
}

TEST_F(CsvWriterTest, ExistingFilesFromEarlierRunsFollowTheOverwriteSetting)
{
    // A file left by an earlier run is appended to when overwrite is off and replaced when it is
    // on; the header is not repeated on append.
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite on" : "overwrite off");
        writeWholeFile(out("Flow.csv"), Header + "\r\n" + quarterLine(0) + "\r\n");
        csvGlobals().CsvOutOverwrite = overwrite;
        // beginCsvRun makes the existing Flow.csv belong to an earlier run, so the overwrite
        // setting applies to it.
        importing::beginCsvRun();
        {
            CommonFacilityWriterCSV w;
            w.facilID("F");
            ASSERT_TRUE(writeQuarter(w, 1));
        }
        const std::vector<std::string> expected =
            overwrite ? std::vector<std::string>{Header, quarterLine(1)}
                      : std::vector<std::string>{Header, quarterLine(0), quarterLine(1)};
        EXPECT_EQ(committedLines(out("Flow.csv")), expected);
    }
}

TEST_F(CsvWriterTest, ARunNeverOverwritesWhatItWroteItself)
{
    // Two facilities of one run expanding to one name, and a template without "." whose follow-on
    // files share the first file's name: with overwrite on, nothing of the run is lost.
    csvGlobals().CsvOutOverwrite = true;
    // Both facilities expand to Flow.csv. The second appends even with overwrite on, because this
    // run already wrote that file.
    for (int facility = 0; facility < 2; ++facility) {
        CommonFacilityWriterCSV w;
        w.facilID("F" + std::to_string(facility));
        ASSERT_TRUE(writeQuarter(w, facility));
    }
    setMaxRows("1");
    // "plain" has no dot, so AddFileSequence leaves it unchanged and the follow-on file is the
    // same path. Both lines end up in it, and it is listed once.
    csvGlobals().CsvOutFileName = "plain";
    {
        CommonFacilityWriterCSV w;
        w.facilID("F");
        ASSERT_TRUE(writeQuarter(w, 2));
        ASSERT_TRUE(writeQuarter(w, 3));
    }
    EXPECT_EQ(committedLines(out("Flow.csv")), (std::vector<std::string>{Header, quarterLine(0), quarterLine(1)}));
    EXPECT_EQ(committedLines(out("plain")), (std::vector<std::string>{Header, quarterLine(2), quarterLine(3)}));
    EXPECT_EQ(csvOutputState().CsvFileList, (std::vector<std::string>{out("Flow.csv"), out("plain")}));

    // After beginCsvRun, "plain" counts as an earlier run's file, so overwrite replaces its two
    // lines.
    importing::beginCsvRun(); // the next run starts afresh
    {
        CommonFacilityWriterCSV w;
        w.facilID("F");
        ASSERT_TRUE(writeQuarter(w, 4));
    }
    EXPECT_EQ(committedLines(out("plain")), (std::vector<std::string>{Header, quarterLine(4)}));
}

TEST_F(CsvWriterTest, FileNamesAreExpandedAtEachOpening)
{
    setMaxRows("1");
    // The placeholders take the clock at each opening. The second file, opened after the clock
    // moves to 07:05, gets 0705 and the sequence (1).
    csvGlobals().CsvOutFileName = "Flow_{yyyy}{mm}{dd}_{hh}{nn}.csv";
    // A path without a final separator is joined with "/".
    csvGlobals().CsvOutPath = m_home.path() + "/out"; // no final separator: joined as a path
    {
        CommonFacilityWriterCSV w;
        w.facilID("F");
        ASSERT_TRUE(writeQuarter(w, 0));
        setNow(vb::makeDate(2024, 3, 5, 7, 5, 0));
        ASSERT_TRUE(writeQuarter(w, 1));
    }
    EXPECT_EQ(committedLines(out("Flow_20240305_0615.csv")), (std::vector<std::string>{Header, quarterLine(0)}));
    EXPECT_EQ(committedLines(out("Flow_20240305_0705(1).csv")), (std::vector<std::string>{Header, quarterLine(1)}));
}

TEST_F(CsvWriterTest, AFileThatCannotBeOpenedIsReportedOnceAndEveryWriteFails)
{
    // The folder does not exist, so the open fails while the facility is set, before any write.
    csvGlobals().CsvOutPath = m_home.file("missing");
    CommonFacilityWriterCSV w;
    w.facilID("F");
    const std::string path = m_home.file("missing/Flow.csv");
    // The open failure is logged once, with the system's error text.
    EXPECT_EQ(activityCount("Unable to open CSV output file '" + path + "': "), 1);
    EXPECT_TRUE(activityHas("Unable to open CSV output file '" + path + "': No such file or directory"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(writeQuarter(w, i));
        EXPECT_FALSE(w.PerfromedLogicalWrite);
        EXPECT_FALSE(w.PerfromedPhysicalWrite);
    }
    // Each failed write logs its own error 52, but the open failure is not repeated, and no file
    // enters the list.
    EXPECT_EQ(activityCount("Error in WriteToKestDRAV (Writing to Text File): 52 - "), 2);
    EXPECT_EQ(activityCount("Unable to open CSV output file"), 1);
    EXPECT_TRUE(csvOutputState().CsvFileList.empty());
}

TEST_F(CsvWriterTest, AFullDiskFailsTheOpeningInsteadOfLosingLines)
{
    // /dev/full opens but refuses every write, so the failure shows at opening instead of losing
    // later lines.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this host";
    }
    csvGlobals().CsvOutPath = "/dev";
    csvGlobals().CsvOutFileName = "full";
    CommonFacilityWriterCSV w;
    w.facilID("F");
    EXPECT_TRUE(activityHas("Unable to open CSV output file '/dev/full': No space left on device"));
    EXPECT_FALSE(writeQuarter(w, 0));
}

TEST_F(CsvWriterTest, WithoutFacilityNothingIsWritten)
{
    {
        CommonFacilityWriterCSV w;
        // With an empty facility the write fails without logging anything; the committed Flow.csv
        // holds only the header.
        w.facilID("");
        EXPECT_FALSE(writeQuarter(w, 0));
    }
    EXPECT_EQ(committedLines(out("Flow.csv")), (std::vector<std::string>{Header}));
    EXPECT_TRUE(m_activity.empty());
}

TEST_F(CsvWriterTest, ARowLimitThatIsNoWholeNumberFailsTheCreation)
{
    // A non-number, or a number too large for the row count, makes the constructor throw
    // vb::VbError.
    for (const char* rows : {"many", "99999999999"}) {
        SCOPED_TRACE(rows);
        setMaxRows(rows);
        EXPECT_THROW(CommonFacilityWriterCSV(), vb::VbError);
    }
    setMaxRows("2.5"); // rounds half to even
    CommonFacilityWriterCSV w;
    EXPECT_EQ(csvOutputState().CsvMaxRows, 2);
}

TEST(CsvWriterNames, SequenceGoesBeforeTheLastDot)
{
    // The sequence goes before the last dot only; a name without a dot comes back unchanged.
    EXPECT_EQ(CommonFacilityWriterCSV::AddFileSequence("Flow.csv", 2), "Flow(2).csv");
    EXPECT_EQ(CommonFacilityWriterCSV::AddFileSequence("a.b.csv", 2), "a.b(2).csv");
    EXPECT_EQ(CommonFacilityWriterCSV::AddFileSequence("plain", 2), "plain");
}

} // namespace
