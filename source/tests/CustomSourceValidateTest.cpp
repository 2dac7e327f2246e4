/*
 * Checks CustomSource::Validate and its description helpers without a database. Each case builds
 * an engine from a fixed settings map (two tables, the second with format 2, status type NUMBER)
 * plus its own status values, sets statistic, tag, filter, range, dead band and text flag, and
 * expects Validate's result, the logged line and ValidationReason to agree. No case may leave the
 * engine with a connection.
 */
#include "source/CustomSource.h"

#include "source/tests/SourceEngineFixture.h"

#include <gtest/gtest.h>

using namespace source;

namespace {

// Plant, the second table, is the one whose tags need a source name (Plant::P1@@ passes, Plant@@
// fails), and NUMBER makes the status values 1,OK invalid.
std::map<std::string, std::string> keys()
{
    return {{"V58237\\TABLE_COUNT", "2"},
            {"V58237\\TABLE1\\NAME", "HIST"},
            {"V58237\\TABLE2\\NAME", "Plant"},
            {"V58237\\TABLE2\\FORMAT", "2"},
            {"V58237\\STATUS_TYPE", "NUMBER"}};
}

// One validation case; trailing fields default to no bound, no dead band, filter value 1, a
// numeric variable and no status values, so most cases give only the first six.
struct Case
{
    const char* name;
    const char* statistic;
    const char* tag;
    vb::Variant filterTag;
    bool valid;
    const char* line; // part of the validation line, "" when valid
    vb::Variant low = vb::Variant(vb::Null);
    vb::Variant deadBand = vb::Variant(vb::Null);
    vb::Variant filterValue = vb::Variant(1.0);
    bool text = false;
    const char* statusValues = "";
};

} // namespace

TEST(CustomSourceValidate, SettingsThatCanBeQueried)
{
    const vb::Variant none(vb::Null);
    // A filter tag must name the same table as the source tag, and case counts: hist@@PUMP differs
    // from HIST@@FT101. An empty filter tag and a blank low bound count as unset; a comma decimal
    // such as 1,5 is not a number.
    const Case cases[] = {
        {"plain", "AVERAGE", "FT101", none, true, ""},
        {"lower case is upper-cased", "timeeq(3)", "FT101", none, true, ""},
        {"suffix stripped", "MAXHOLD.2", "HIST@@FT101", none, true, ""},
        {"unsupported", "MA10M", "FT101", none, false, "Validation Error: The statistic MA10M is unsupported"},
        {"maxtime unsupported", "MAXTIME", "FT101", none, false, "is unsupported"},
        {"empty tag", "AVERAGE", "", none, false, "Validation Error : Must provide a non-empty Source Tag"},
        {"invalid tag", "AVERAGE", "@@FT101", none, false, "Validation Error : Invalid Source Tag @@FT101"},
        {"unconfigured table", "AVERAGE", "Other@@FT101", none, false, "names no configured source table (Other)"},
        {"source table without source name", "AVERAGE", "Plant@@FT101", none, false, "names no source for table"},
        {"source table with source name", "AVERAGE", "Plant::P1@@FT101", none, true, ""},
        {"threshold without bracket", "TIMEGT(5", "FT101", none, false, "has no valid threshold"},
        {"threshold not a number", "TIMEGT(x)", "FT101", none, false, "has no valid threshold"},
        {"text statistic on a number", "FIRSTTEXT", "FT101", none, false, "needs a text variable"},
        {"text statistic on a text", "LASTTEXT", "FT101", none, true, "", none, none, vb::Variant(1.0), true},
        {"low bound not a number",
         "AVERAGE",
         "FT101",
         none,
         false,
         "The low range filter abc is not a number",
         vb::Variant("abc")},
        {"blank low bound is none", "AVERAGE", "FT101", none, true, "", vb::Variant(" ")},
        {"dead band not a number",
         "INVENTORY",
         "FT101",
         none,
         false,
         "The dead band 1,5 is not a number",
         none,
         vb::Variant("1,5")},
        {"numeric status values that are not",
         "AVERAGE",
         "FT101",
         none,
         false,
         "status values",
         none,
         none,
         vb::Variant(1.0),
         false,
         "1,OK"},
        {"filter in the same table", "AVERAGE", "FT101", vb::Variant("HIST@@PUMP"), true, ""},
        {"filter in another table",
         "AVERAGE",
         "FT101",
         vb::Variant("Plant::P@@PUMP"),
         false,
         "Validation Error : The SourceTag and FilterTag must belong to the same table Plant::P@@PUMP"},
        {"filter table differing in case only",
         "AVERAGE",
         "HIST@@FT101",
         vb::Variant("hist@@PUMP"),
         false,
         "must belong to the same table"},
        {"invalid filter tag",
         "AVERAGE",
         "FT101",
         vb::Variant("HIST::@@X"),
         false,
         "Validation Error : Invalid Filter Tag HIST::@@X"},
        {"empty filter tag is none", "AVERAGE", "FT101", vb::Variant(""), true, ""},
        {"filter value not a number",
         "AVERAGE",
         "FT101",
         vb::Variant("PUMP"),
         false,
         "The filter value on is not",
         none,
         none,
         vb::Variant("on")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Recorder recorder;
        std::map<std::string, std::string> k = keys();
        // Status values are set per case, empty unless the case gives some.
        k["V58237\\STATUS_VALUES"] = c.statusValues;
        // The settings factory captures this case's keys by value.
        CustomSource e(recorder.hooks(), [k] { return fixture::settingsFrom(k); });
        e.SourceStatistic(vb::Variant(c.statistic));
        e.SourceTag(vb::Variant(c.tag));
        e.FilterTag(c.filterTag);
        e.FilterValue(c.filterValue);
        e.LowRangeFilter(c.low);
        e.DeadBand(c.deadBand);
        e.TextVariable(c.text);
        EXPECT_EQ(e.Validate(), c.valid);
        if (!c.valid) {
            EXPECT_TRUE(recorder.logged(c.line)) << (recorder.lines.empty() ? "" : recorder.lines.back().first);
        }
        // The importer's activity line gives the same reason.
        EXPECT_NE(e.ValidationReason().find(c.line), std::string::npos) << e.ValidationReason();
        // In none of these cases, passing or failing, does validation open a connection.
        EXPECT_FALSE(e.hasConnection());
    }
}

TEST(CustomSourceValidate, UnsupportedStatisticAlsoGoesToTheActivityList)
{
    fixture::Recorder recorder;
    CustomSource e(recorder.hooks(), [] { return fixture::settingsFrom(keys()); });
    e.SourceStatistic(vb::Variant("mintime"));
    e.SourceTag(vb::Variant("FT101"));
    EXPECT_FALSE(e.Validate());
    ASSERT_EQ(recorder.activity.size(), 1u);
    // The statistic is reported upper-cased, and this is the only activity line.
    EXPECT_EQ(recorder.activity[0], "Validation Error: The statistic MINTIME is unsupported");
}

TEST(CustomSourceValidate, QueryDescriptionLine)
{
    fixture::Recorder recorder;
    CustomSource e(recorder.hooks(), [] { return fixture::settingsFrom(keys()); });
    e.SourceStatistic(vb::Variant("average.x"));
    e.SourceTag(vb::Variant("FT101"));
    e.startdate(vb::makeDate(2024, 3, 5, 14, 0, 0));
    e.enddate(vb::makeDate(2024, 3, 5, 15, 0, 0));
    e.LowRangeFilter(vb::Variant(2.5));
    e.FilterOp(vb::Variant("="));
    // Dates appear as MM/DD/YYYY HH:MM:SS, the statistic keeps its suffix upper-cased, and unset
    // settings leave their field empty.
    EXPECT_EQ(e.LogCustomSourceQuery(),
              "[SourceTag:] FT101\t[SourceStat:] AVERAGE.X\t[Date >= :] 03/05/2024 14:00:00 [ AND Date < :] "
              "03/05/2024 15:00:00\t[LowRange:] 2.5\t[HighRange:] \t[DeadBand:] \t[FilterTag:] \t[FilterOp:] "
              "=\t[FilterValue:] ");
    // On this engine, which never connected, the connection string reads N/A and CacheFill fails
    // with the error flag set.
    EXPECT_EQ(e.GenerateSourceConnString(true), "N/A");
    bool error = false;
    EXPECT_FALSE(e.CacheFill(error));
    EXPECT_TRUE(error);
}
