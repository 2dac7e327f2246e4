/*
 * Tests against a target database fixture. It covers loading Vardesc rows into records through a
 * gatherer of facility and variable ids, the engine's check whether a slot is already stored in
 * DATADDH or DATATBL, and reading start and stop times identically from DATETIME and TIME columns.
 * ReadKestDRAV reads every listed facility and skips ids and facilities it cannot find.
 * GetVarRecord then looks records up by facility and id. The last test passes the loaded records
 * to CommonTypeDateManager, so loading and slot windows are checked together.
 */
#include "import/CommonTypeVar.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/AppServices.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/CommonTypeDateManager.h"
#include "import/CommonTypeVarRec.h"
#include "target/CommonVarGatherer.h"
#include "target/tests/TargetDbFixture.h"

namespace {

class RecordLoading : public TargetDbFixture
{
};

} // namespace

TEST_F(RecordLoading, VardescRowsBecomeNormalisedRecords)
{
    const std::string fac = facility("REC");
    createFacilities({fac});
    // Row 1 has a padded tag and padded filter text, a lower-case statistic and interface, a zero
    // factor and Null decimals. Row 2 leaves most columns Null. Row 3 is hourly, with a stop past
    // its hour.
    sql("INSERT INTO " + fac +
        ".Vardesc (Varid, varnum, name, vartype, units, decplaces, description, scadatag, statistic, scalefactor, "
        "SOURCE_CNN_APPROVAL, DEADBAND, FILTERTAG, FILTEROP, FILTERVAL, HIGHRANGE, INTERFACETYPE, LOWRANGE, "
        "STARTTIME, STOPTIME) VALUES "
        "(1, 11, 'Daily same', 'P', 'm3', NULL, 'd', '  history@@A ', 'average', 0, 3, 0.5, ' ftag ', ' > ', 2, "
        "100, 'same', 0, '1899-12-30 06:00:00', '1899-12-30 18:00:00'),"
        "(2, 12, NULL, 'P', NULL, 3, NULL, 'B', 'TOTAL', 2.5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "'1899-12-30 06:00:00', '1899-12-30 18:00:00'),"
        "(3, 13, 'Hourly', 'H', 'x', 9999, NULL, 'C', 'MAXIMUM', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'SAME', "
        "NULL, '1899-12-30 00:15:00', '1899-12-30 02:00:00')");

    target::CommonVarGatherer gatherer;
    // Id 99 has no row and NOSUCHFACILITY has no schema; both are simply left out without failing
    // the read.
    for (int32_t id : {1, 2, 3, 99}) {
        gatherer.ADHOCAddVariable(fac, id);
    }
    gatherer.ADHOCAddVariable("NOSUCHFACILITY", 1);
    importing::CommonTypeVar records;
    ASSERT_TRUE(records.ReadKestDRAV(gatherer)) << "a facility that cannot be opened loads nothing";
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(records.GetVarRecord(fac, 99), nullptr);
    EXPECT_EQ(records.GetVarRecord("NOSUCHFACILITY", 1), nullptr);

    struct Case
    {
        int32_t id;
        int16_t decPlaces;
        double factor;
        int32_t approval, interfaceType, start, stop;
        const char* tag;
        const char* statistic;
        const char* name;
    };
    // Worked: row 1's Null decimals become 5 and its factor 0 becomes 1. Row 2's Null interface
    // type reads as next day (1), so its 18:00 stop gives 2521 minutes; its Null approval gives 0
    // and its Null name gives "". Row 3's 02:00 stop is capped at the hour's 60 minutes, and its
    // 9999 decimals are kept.
    const Case cases[] = {
        {1, 5, 1, 3, 0, 360, 1081, "history@@A", "AVERAGE", "Daily same"},
        {2, 3, 2.5, 0, 1, 360, 2521, "B", "TOTAL", ""},
        {3, 9999, 1, 0, 0, 15, 60, "C", "MAXIMUM", "Hourly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto rec = records.GetVarRecord(vb::LCase(fac), c.id);
        ASSERT_NE(rec, nullptr) << "keys compare without case";
        EXPECT_EQ(rec->gID(), c.id);
        EXPECT_EQ(rec->gFacilID(), fac);
        EXPECT_EQ(rec->gDecPlaces(), c.decPlaces);
        EXPECT_EQ(rec->gScadaFactor(), c.factor);
        EXPECT_EQ(rec->gDataApproval(), c.approval);
        EXPECT_EQ(rec->gInterfaceType(), c.interfaceType);
        EXPECT_EQ(rec->gStartTimeMinutes(), c.start);
        EXPECT_EQ(rec->gStopTimeMinutes(), c.stop);
        EXPECT_EQ(rec->gScadaTag(), c.tag);
        EXPECT_EQ(rec->gScadaStat(), c.statistic);
        EXPECT_EQ(rec->gName(), c.name);
    }
    const auto first = records.GetVarRecord(fac, 1);
    // Filter tag and operand are trimmed of the padding stored in the row.
    EXPECT_EQ(first->gFilterTag(), "ftag");
    EXPECT_EQ(first->gFilterOperand(), ">");
    EXPECT_EQ(first->gFilterValue(), 2);
    EXPECT_EQ(vb::CDbl(first->gHighRangeFilter()), 100);
    // A Null high range stays Null rather than becoming 0.
    EXPECT_TRUE(records.GetVarRecord(fac, 2)->gHighRangeFilter().isNull());
}

namespace {

// Exposes the target engine's previously-written check.
struct CheckingEngine : importing::CommonImport
{
    // Wraps WasPreviouslyWritten so the test can call it. The date goes in by reference and comes
    // back truncated to its slot start.
    bool check(const importing::CommonTypeVarRec& rec, vb::VbDate& date) { return WasPreviouslyWritten(rec, date); }
};

} // namespace

TEST_F(RecordLoading, PreviouslyWrittenCheckFindsStoredSlotsOfEitherTable)
{
    const std::string fac = facility("PRV");
    createFacilities({fac});
    // The hourly variable's value is stored in DATADDH and the daily variable's in DATATBL, so the
    // check has to consult the table that matches the type.
    sql("INSERT INTO " + fac + ".DATADDH (VARID, DATESTAMP, CURVALUE) VALUES (7, '2024-03-05 10:00:00', 1)");
    sql("INSERT INTO " + fac + ".DATATBL (VARID, DATESTAMP, CURVALUE) VALUES (8, '2024-03-05 00:00:00', 1)");
    // Defines the run-control keys in the app config from the current time before the engine is
    // built.
    importing::defineRunControlKeys(foundation::AppConfig(), vb::Now());
    CheckingEngine engine;
    importing::CommonTypeVarRec hourly, daily;
    hourly.facilID(fac);
    hourly.id(7);
    hourly.Vartype("H");
    daily.facilID(fac);
    daily.id(8);
    daily.Vartype("P");
    struct Case
    {
        const char* name;
        const importing::CommonTypeVarRec& rec;
        vb::VbDate date;
        bool written;
        const char* truncated;
    };
    // 10:40 truncates to the stored 10:00 hour and counts as written. 18:00 on the 5th truncates
    // to midnight, which is the stored day.
    const Case cases[] = {
        {"stored hour, inside the slot", hourly, vb::makeDate(2024, 3, 5, 10, 40), true, "2024-03-05 10:00"},
        {"next hour", hourly, vb::makeDate(2024, 3, 5, 11, 0), false, "2024-03-05 11:00"},
        {"stored day", daily, vb::makeDate(2024, 3, 5, 18, 0), true, "2024-03-05 00:00"},
        {"other day", daily, vb::makeDate(2024, 3, 6), false, "2024-03-06 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::VbDate date = c.date;
        EXPECT_EQ(engine.check(c.rec, date), c.written);
        // Checks the by-reference date rewrite as well as the result.
        EXPECT_EQ(vb::FormatDate(date, "yyyy-mm-dd hh:nn"), c.truncated);
    }
}

TEST_F(RecordLoading, StartAndStopTimesGiveTheSameWindowsFromTimeAndDateTimeColumns)
{
    // A target may hold the times of day as DATETIME on the zero date or as TIME.
    const std::string fac = facility("TOD");
    createFacilities({fac});
    // Day shift, a night window whose stop is earlier than its start, an hourly window whose stop
    // is past the hour, and Null times.
    sql("INSERT INTO " + fac +
        ".Vardesc (Varid, varnum, name, vartype, scadatag, statistic, STARTTIME, STOPTIME) VALUES "
        "(1, 1, 'Day shift', 'P', 'A', 'AVERAGE', '1899-12-30 06:00:00', '1899-12-30 18:00:00'),"
        "(2, 2, 'Night', 'P', 'A', 'AVERAGE', '1899-12-30 22:00:00', '1899-12-30 06:00:00'),"
        "(3, 3, 'Late hour', 'H', 'A', 'AVERAGE', '1899-12-30 00:15:00', '1899-12-30 23:59:00'),"
        "(4, 4, 'Whole day', 'P', 'A', 'AVERAGE', NULL, NULL)");
    const vb::VbDate from = vb::makeDate(2024, 3, 5);
    const vb::VbDate to = vb::makeDate(2024, 3, 7);
    // Each call loads the records from scratch, so the second call reads the altered column types.
    // For each id it records the minute pair and at most the first three slot windows.
    auto windows = [&] {
        target::CommonVarGatherer gatherer;
        for (int32_t id : {1, 2, 3, 4}) {
            gatherer.ADHOCAddVariable(fac, id);
        }
        importing::CommonTypeVar records;
        EXPECT_TRUE(records.ReadKestDRAV(gatherer));
        std::map<int32_t, std::vector<std::string>> out;
        for (int32_t id : {1, 2, 3, 4}) {
            const auto rec = records.GetVarRecord(fac, id);
            if (!rec) {
                ADD_FAILURE() << "variable " << id << " not loaded";
                continue;
            }
            out[id].push_back(std::to_string(rec->gStartTimeMinutes()) + "-" + std::to_string(rec->gStopTimeMinutes()));
            importing::CommonTypeDateManager slots;
            EXPECT_TRUE(slots.Init(from, to, rec, 0, false));
            for (int n = 0; !slots.IsEOF() && n < 3; slots.MoveNext(), ++n) {
                out[id].push_back(vb::FormatDate(slots.SlotStart(), "mm-dd hh:nn") + " to " +
                                  vb::FormatDate(slots.SlotEnd(), "mm-dd hh:nn"));
            }
        }
        return out;
    };
    const auto fromDateTime = windows();
    // A night window crosses midnight; an hourly one takes the minutes of its hour.
    EXPECT_EQ(fromDateTime.at(2),
              (std::vector<std::string>{"1320-1801", "03-04 22:00 to 03-05 06:01", "03-05 22:00 to 03-06 06:01"}));
    // The hourly window runs from 00:15 to the end of its hour, because the 23:59 stop is capped
    // at 60 minutes; at(1) is the first slot, after the minute pair.
    EXPECT_EQ(fromDateTime.at(3).at(1), "03-05 00:15 to 03-05 01:00");
    // Converts the existing values in place to TIME columns, so the same rows are read back
    // through the other type.
    sql("ALTER TABLE " + fac + ".Vardesc MODIFY STARTTIME TIME NULL, MODIFY STOPTIME TIME NULL");
    const auto fromTime = windows();
    // The whole map must match: minutes and slot windows for every id.
    EXPECT_EQ(fromTime, fromDateTime);
}
