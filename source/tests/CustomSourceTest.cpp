/*
 * Exercises CustomSource against a scratch database from SourceEngineTest: tests plant rows with
 * hist, plant or note, build an engine from optional setting keys, and read a statistic over a
 * local-time window through number or GetDoubleResult/GetTextResult. The fixture's recorder keeps
 * trace lines, activity lines and a yield count, which tests inspect after the reads. Filter,
 * range, dead band and text settings stay on an engine between reads, so tests that reuse one
 * engine reset a filter or bound before the reads it must not affect. Expected numbers are worked
 * by hand from the planted rows, with a value held until the next non-Null sample.
 */
#include "source/CustomSource.h"

#include "source/tests/SourceEngineFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include "foundation/tests/ScopedTimeZone.h"

#include <gtest/gtest.h>

using namespace source;
using source::fixture::SourceEngineTest;

namespace {

// One expected read: a statistic over the window [from, to) given as times of day, where an empty
// value means the read must return Null instead of a number.
struct Expect
{
    const char* statistic;
    const char* from;
    const char* to;
    std::optional<double> value; // nothing: Null
};

} // namespace

class CustomSourceMariaDb : public SourceEngineTest
{
  protected:
    // Reads every case on the same engine, so any filter, range or dead band set before the call
    // applies to all of them. A failed ASSERT_TRUE ends only this call, skipping its remaining
    // cases while the test goes on; the trace names tag, statistic and window so the failing case
    // can be found.
    void expectAll(CustomSource& e, const char* tag, const std::vector<Expect>& cases)
    {
        for (const Expect& c : cases) {
            SCOPED_TRACE(std::string(tag) + " " + c.statistic + " " + c.from + "-" + c.to);
            const vb::Variant v = number(e, tag, c.statistic, c.from, c.to);
            if (c.value) {
                ASSERT_TRUE(v.isNumber()) << vb::Concat(v);
                EXPECT_NEAR(vb::CDbl(v), *c.value, 1e-9);
            } else {
                EXPECT_TRUE(v.isNull()) << vb::Concat(v);
            }
        }
    }
    // FT101 around the window [10:00, 11:00): 2 before it, 6, 4 and 8 inside (8 with status B), 100
    // after it. Held values: 2 for 10 min, 6 for 20, 4 for 20, 8 for 10.
    void ft101()
    {
        hist("09:30", "FT101", 2.0);
        hist("10:10", "FT101", 6.0);
        hist("10:30", "FT101", 4.0);
        // The only in-window row with status B, so a status filter of G keeps 6 and 4 (average 5,
        // maximum 6) in the range test.
        hist("10:50", "FT101", 8.0, "B");
        hist("11:10", "FT101", 100.0);
    }
};

TEST_F(CustomSourceMariaDb, EveryNumericStatisticOverAWindow)
{
    ft101();
    auto e = engine();
    // Worked from ft101: TOTAL 6+4+8 = 18, RANGE 8-4 = 4, DIFF last minus first 8-6 = 2. TIMEGT(5)
    // counts minutes held above 5 (the 6 for 20 plus the 8 for 10 = 30), TIMELT(5) the 2 and 4 (10
    // plus 20), TIMEEQ(4) the 4's 20. A lower-case statistic or one with a dot suffix reads like
    // the plain name. In 11:30-12:30 the 100 from 11:10 is held all hour, so TIMEGT(50) is 60;
    // 10:10-10:20 holds only the 6, so RANGE is 0.
    expectAll(*e,
              "FT101",
              {
                  {"AVERAGE", "10:00", "11:00", 6.0},
                  {"MINIMUM", "10:00", "11:00", 4.0},
                  {"MAXIMUM", "10:00", "11:00", 8.0},
                  {"TOTAL", "10:00", "11:00", 18.0},
                  {"RANGE", "10:00", "11:00", 4.0},
                  {"FIRST", "10:00", "11:00", 6.0},
                  {"LAST", "10:00", "11:00", 8.0},
                  {"DIFF", "10:00", "11:00", 2.0},
                  {"MINHOLD", "10:00", "11:00", 4.0},
                  {"MAXHOLD", "10:00", "11:00", 8.0},
                  {"FIRSTHOLD", "10:00", "11:00", 6.0},
                  {"LASTHOLD", "10:00", "11:00", 8.0},
                  // (2*600 + 6*1200 + 4*1200 + 8*600) / 3600
                  {"TWA", "10:00", "11:00", 5.0},
                  {"TIMEGT(5)", "10:00", "11:00", 30.0},
                  {"TIMELT(5)", "10:00", "11:00", 30.0},
                  {"TIMEEQ(4)", "10:00", "11:00", 20.0},
                  {"timegt(5).A", "10:00", "11:00", 30.0},
                  {"AVERAGE.X", "10:00", "11:00", 6.0},
                  // The window end is exclusive, the start inclusive.
                  {"AVERAGE", "10:10", "10:30", 6.0},
                  // An empty window: plain statistics are Null, HOLD and TWA carry the last value.
                  {"AVERAGE", "11:30", "12:30", std::nullopt},
                  {"FIRST", "11:30", "12:30", std::nullopt},
                  {"RANGE", "11:30", "12:30", std::nullopt},
                  {"DIFF", "11:30", "12:30", std::nullopt},
                  {"MAXHOLD", "11:30", "12:30", 100.0},
                  {"LASTHOLD", "11:30", "12:30", 100.0},
                  {"TWA", "11:30", "12:30", 100.0},
                  {"TIMEGT(50)", "11:30", "12:30", 60.0},
                  // Before the first sample nothing was ever held.
                  {"TWA", "08:00", "09:00", std::nullopt},
                  {"TIMELT(5)", "08:00", "09:00", std::nullopt},
                  {"MAXHOLD", "08:00", "09:00", std::nullopt},
                  {"RANGE", "10:10", "10:20", 0.0},
              });
    // The empty 11:30 window gives RANGE no MINIMUM, and that failure is logged with the window's
    // timestamps wrapped in doubled single quotes.
    EXPECT_TRUE(m_recorder.logged("Could not calculate 'RANGE' statistic for tag FT101 for date range "
                                  "''2024-03-05 11:30:00'' to ''2024-03-05 12:30:00'': 'MINIMUM' calculation "
                                  "returned null!"));
    // The plain reads over that window also log that the tag had no rows in it.
    EXPECT_TRUE(m_recorder.logged("Got no results for tag 'FT101' for interval ''2024-03-05 11:30:00'' to "
                                  "''2024-03-05 12:30:00''"));
}

TEST_F(CustomSourceMariaDb, RangeStatusAndOwnerPrefix)
{
    ft101();
    // One read of FT101 over 10:00-11:00 with its own setting keys, optional low and high bounds
    // and a statistic; an unset bound is an Empty Variant.
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> keys;
        vb::Variant low;
        vb::Variant high;
        const char* statistic;
        std::optional<double> value;
    };
    // The scratch database's name, used as the table owner so the owner-prefixed table still names
    // the planted rows.
    const std::string db = scratch().name();
    // Bounds are exclusive: with 4 and 8 only the 6 remains, and the text "5" as low bound leaves
    // 6 and 8. For TWA with low bound 5 the 4 at 10:30 is dropped, so the 6 holds 10:10-10:50
    // (2400 s), while the 2 carried in from 09:30 still counts for its 600 s: 20400/3600. Status X
    // matches no row, so AVERAGE is Null.
    const Case cases[] = {
        {"status G only", {{"V58237\\STATUS_VALUES", "G"}}, {}, {}, "AVERAGE", 5.0},
        {"status G only, max", {{"V58237\\STATUS_VALUES", "G"}}, {}, {}, "MAXIMUM", 6.0},
        {"status B or G", {{"V58237\\STATUS_VALUES", "B,G"}}, {}, {}, "AVERAGE", 6.0},
        {"status X", {{"V58237\\STATUS_VALUES", "X"}}, {}, {}, "AVERAGE", std::nullopt},
        {"bounds are exclusive", {}, vb::Variant(4.0), vb::Variant(8.0), "AVERAGE", 6.0},
        {"low bound as text", {}, vb::Variant("5"), vb::Variant(vb::Null), "MINIMUM", 6.0},
        {"range applies to the samples of TWA",
         {},
         vb::Variant(5.0),
         vb::Variant(vb::Null),
         "TWA",
         (2 * 600 + 6 * 2400 + 8 * 600) / 3600.0},
        {"owner prefix", {{"V58237\\TABLE1\\OWNER", db}}, {}, {}, "TOTAL", 18.0},
        {"probe with owner, no top strategy",
         {{"V58237\\TABLE1\\OWNER", db}, {"V58237\\CONNECTION_ALIVE_STRATEGY_TOP", "FALSE"}},
         {},
         {},
         "TOTAL",
         18.0},
        {"table name in another case", {{"V58237\\TABLE1\\NAME", "HIST"}}, {}, {}, "TOTAL", 18.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine per case, since the setting keys differ and a bound set by one case must
        // not carry over.
        auto e = engine(c.keys);
        // An unset bound becomes Null so the engine applies no bound on that side.
        e->LowRangeFilter(c.low.isEmpty() ? vb::Variant(vb::Null) : c.low);
        e->HighRangeFilter(c.high.isEmpty() ? vb::Variant(vb::Null) : c.high);
        const vb::Variant v = number(*e, "FT101", c.statistic, "10:00", "11:00");
        if (c.value) {
            ASSERT_TRUE(v.isNumber()) << vb::Concat(v);
            EXPECT_NEAR(vb::CDbl(v), *c.value, 1e-9);
        } else {
            EXPECT_TRUE(v.isNull());
        }
    }
}

TEST_F(CustomSourceMariaDb, QuotedTagsReadTheirOwnRowsOnlyUnderEverySqlMode)
{
    // Each tag, source name and filter tag holds rows of its own; a text that some escaping rule
    // would read differently must still find exactly them, whether or not the server treats "\" as an
    // escape character.
    const char* tags[] = {"FT'101", "A\\B", "A\\'B", "x' or '1'='1", "x\\' or 1=1 -- "};
    // Values double per tag (1, 2, 4, 8, 16), so a read that caught another tag's rows would give
    // a different total.
    double value = 1;
    for (const char* tag : tags) {
        // Each tag gets a hist row, a plant row whose source name and tag are both the text (at
        // ten times the value), and an F-prefixed filter row holding 1.
        hist("10:15", tag, value);
        plant("10:15", tag, tag, value * 10);
        hist("10:15", (std::string("F") + tag).c_str(), 1.0);
        value *= 2;
    }
    // Rows under near-spellings of two quoted tags, FT'101 without its quote and A\B with the
    // backslash doubled, at 1000 so a stray match shows in the totals.
    hist("10:15", "FT101", 1000.0);
    hist("10:15", "A\\\\B", 1000.0);
    // The second mode adds NO_BACKSLASH_ESCAPES to the session's sql_mode through an init
    // statement, so each tag is read with backslash both as an escape and as a plain character.
    const char* modes[] = {"", ";InitStmt=SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_BACKSLASH_ESCAPES')"};
    for (const char* mode : modes) {
        // The connection customization names the scratch catalog and appends the mode's extra
        // clause, if any.
        auto e = engine({{"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + scratch().name() + mode}});
        value = 1;
        for (const char* tag : tags) {
            SCOPED_TRACE(std::string(tag) + (*mode ? " without backslash escapes" : ""));
            // Address of the plant row: source name and tag are the same text.
            const std::string plantTag = std::string("plant::") + tag + "@@" + tag;
            expectAll(*e, tag, {{"TOTAL", "10:00", "11:00", value}, {"LAST", "10:00", "11:00", value}});
            expectAll(*e, plantTag.c_str(), {{"TOTAL", "10:00", "11:00", value * 10}});
            // Filtering on the tag's own F row equal to 1 keeps its one minute, so the total
            // equals the unfiltered one.
            e->FilterTag(vb::Variant(std::string("F") + tag));
            e->FilterOp(vb::Variant("="));
            e->FilterValue(vb::Variant(1.0));
            expectAll(*e, tag, {{"TOTAL", "10:00", "11:00", value}});
            // An empty filter tag turns filtering off before the next tag's unfiltered reads.
            e->FilterTag(vb::Variant(""));
            value *= 2;
        }
    }
    // The trace keeps the literal form.
    EXPECT_TRUE(m_recorder.logged("TAG = 'FT''101'"));
}

TEST_F(CustomSourceMariaDb, NullSamplesNeitherEndNorStartAHold)
{
    hist("09:50", "NULLS", 2.0);
    hist("10:15", "NULLS", std::nullopt);
    hist("10:30", "NULLS", 4.0);
    auto e = engine();
    // Over 10:00-11:00 the 2 from 09:50 holds until 10:30, since the Null at 10:15 neither ends it
    // nor starts a hold, then the 4 holds 30 minutes: (2*1800 + 4*1800)/3600 = 3. Both held values
    // exceed 1, so TIMEGT(1) counts all 60 minutes, and 10:10-10:20 holds only the 2.
    expectAll(*e,
              "NULLS",
              {
                  {"TWA", "10:00", "11:00", 3.0},
                  // The value before 10:20 is the 2 at 09:50: the Null at 10:15 is passed over.
                  {"TWA", "10:20", "11:20", (2 * 600 + 4 * 3000) / 3600.0},
                  {"TIMEGT(1)", "10:00", "11:00", 60.0},
                  {"MAXHOLD", "10:10", "10:20", 2.0},
              });
}

TEST_F(CustomSourceMariaDb, CounterDifferenceAndInventory)
{
    // A counter falling from 9990 to 15 reads as DIFF 25 rather than -9975, so a drop is taken as
    // the counter wrapping.
    hist("10:05", "CNT", 9990.0);
    hist("10:55", "CNT", 15.0);
    // From 0 to -5 DIFF yields Null and logs a calculation failure for CNT0.
    hist("10:05", "CNT0", 0.0);
    hist("10:55", "CNT0", -5.0);
    // Inserted out of time order: the walk needs them by date.
    hist("10:03", "LVL", 90.0);
    hist("10:00", "LVL", 100.0);
    hist("10:02", "LVL", 97.5);
    hist("10:01", "LVL", 97.0);
    auto e = engine();
    expectAll(*e, "CNT", {{"DIFF", "10:00", "11:00", 25.0}});
    expectAll(*e, "CNT0", {{"DIFF", "10:00", "11:00", std::nullopt}});
    EXPECT_TRUE(m_recorder.logged("Could not calculate 'DIFF' statistic for tag CNT0"));
    // By time the levels are 100, 97, 97.5, 90, with drops of 3 and 7.5 (sum 10.5); a dead band of
    // 1 still gives 10.5.
    e->DeadBand(vb::Variant(1.0));
    expectAll(*e, "LVL", {{"INVENTORY", "10:00", "11:00", 10.5}});
    // With a dead band of 5 only the 7.5 drop remains in the result.
    e->DeadBand(vb::Variant(5.0));
    expectAll(*e, "LVL", {{"INVENTORY", "10:00", "11:00", 7.5}});
    // A Null dead band gives the 10.5 again, and a window with no LVL rows gives Null.
    e->DeadBand(vb::Variant(vb::Null));
    expectAll(*e, "LVL", {{"INVENTORY", "10:00", "11:00", 10.5}, {"INVENTORY", "12:00", "13:00", std::nullopt}});
}

TEST_F(CustomSourceMariaDb, TablesWithASourceColumn)
{
    // P2 rows at 09:00 (1), 10:10 (10) and 10:40 (20); the P3 row shares the tag but not the
    // source, so it stays out of every P2 read.
    plant("10:10", "P2", "FT101", 10.0);
    plant("10:40", "P2", "FT101", 20.0);
    plant("10:20", "P3", "FT101", 1000.0);
    plant("09:00", "P2", "FT101", 1.0);
    auto e = engine();
    // TWA carries the 1 from 09:00 for 600 s, then the 10 for 1800 s and the 20 for 1200 s; the 20
    // is still held through 11:00-12:00.
    expectAll(*e,
              "plant::P2@@FT101",
              {
                  {"AVERAGE", "10:00", "11:00", 15.0},
                  {"FIRST", "10:00", "11:00", 10.0},
                  {"LAST", "10:00", "11:00", 20.0},
                  {"TWA", "10:00", "11:00", (1 * 600 + 10 * 1800 + 20 * 1200) / 3600.0},
                  {"MAXHOLD", "11:00", "12:00", 20.0},
              });
    // The source table name matches in upper case here as well.
    expectAll(*e, "PLANT::P3@@FT101", {{"TOTAL", "10:00", "11:00", 1000.0}});

    // Without a source name the address cannot be read: Validate refuses it, a read gives Empty.
    e->SourceStatistic(vb::Variant("AVERAGE"));
    e->SourceTag(vb::Variant("plant@@FT101"));
    EXPECT_FALSE(e->Validate());
    e->startdate(day("10:00"));
    e->enddate(day("11:00"));
    // The flag starts true so the test sees the read clear it.
    bool error = true;
    EXPECT_TRUE(e->GetDoubleResult(error).isEmpty());
    EXPECT_FALSE(error);
}

TEST_F(CustomSourceMariaDb, TextStatistics)
{
    // Notes carry leading and trailing spaces that the expected texts lack, and BLANK holds spaces
    // only.
    note("10:05", "MSG", "  first  ");
    note("10:45", "MSG", "last one ");
    note("10:10", "BLANK", "   ");
    hist("10:10", "FT101", 6.5, "B");
    auto e = engine({{"V58237\\STATUS_VALUES", "G"}});
    // Text variable mode stays on for every case; each case only changes statistic and tag.
    e->TextVariable(true);
    struct Case
    {
        const char* tag;
        const char* statistic;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"notes@@MSG", "LAST", "last one"},
        {"notes@@MSG", "FIRST", "first"},
        {"notes@@BLANK", "LAST", std::nullopt},
        {"notes@@MSG", "FIRSTTEXT", std::nullopt},
        {"notes@@MSG", "LASTTEXT", std::nullopt},
        {"notes@@NONE", "LAST", std::nullopt},
        // A number comes back as its text, and text reads ignore the status filter.
        {"FT101", "LAST", "6.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.statistic);
        e->SourceStatistic(vb::Variant(c.statistic));
        e->SourceTag(vb::Variant(c.tag));
        // Every case here must pass Validate, including FIRSTTEXT and LASTTEXT, which still read
        // Null.
        ASSERT_TRUE(e->Validate());
        e->startdate(day("10:00"));
        e->enddate(day("11:00"));
        // Preset to true so a read that leaves the flag alone fails the check.
        bool error = true;
        const vb::Variant v = e->GetTextResult(error);
        EXPECT_FALSE(error);
        if (c.text) {
            ASSERT_TRUE(v.isString()) << vb::Concat(v);
            EXPECT_EQ(v.asString(), *c.text);
        } else {
            EXPECT_TRUE(v.isNull()) << vb::Concat(v);
        }
    }
}

TEST_F(CustomSourceMariaDb, UtcSourceDatesAreReadOverTheConvertedWindow)
{
    ScopedTimeZone zone("America/New_York");
    // Local 10:00-11:00 on 5 March 2024 is 15:00-16:00 UTC.
    hist("14:30", "UTC1", 2.0);
    // The 15:00-16:00 UTC window holds only the 4; the 2 from 14:30 is held into it for 30
    // minutes, giving TWA (2*1800 + 4*1800)/3600 = 3 and 30 minutes above 3. Local 09:00-10:00 is
    // 14:00-15:00 UTC, which holds the 2.
    hist("15:30", "UTC1", 4.0);
    hist("10:30", "UTC1", 100.0); // a local time stamp: outside the UTC window
    auto e = engine({{"V58237\\SOURCE_DATES_UTC", "TRUE"}});
    expectAll(*e,
              "UTC1",
              {
                  {"AVERAGE", "10:00", "11:00", 4.0},
                  {"TWA", "10:00", "11:00", 3.0},
                  {"TIMEGT(3)", "10:00", "11:00", 30.0},
                  {"MAXHOLD", "09:00", "10:00", 2.0},
              });
    // Without the UTC key the same stored times count as local, so only the 10:30 row falls in
    // 10:00-11:00.
    auto local = engine();
    expectAll(*local, "UTC1", {{"AVERAGE", "10:00", "11:00", 100.0}});
}

TEST_F(CustomSourceMariaDb, YieldsOncePerQueryAndHoldsTheLastRunUntilAValueArrives)
{
    ft101();
    auto e = engine();
    double a = 0, b = 0, c = 0;
    // Preparing for the next facility sets HoldLastRundate; a read with no value (12:00-13:00
    // returns Null AVERAGE) leaves it set, and the first read returning a number clears it.
    e->PrepareForNextFacility(a, b, c);
    EXPECT_TRUE(e->HoldLastRundate());
    number(*e, "FT101", "AVERAGE", "12:00", "13:00");
    EXPECT_TRUE(e->HoldLastRundate());
    // Yields are counted per read: AVERAGE costs 2 and RANGE one more; the Max statement RANGE
    // runs is the one traced below.
    m_recorder.yields = 0;
    number(*e, "FT101", "AVERAGE", "10:00", "11:00");
    EXPECT_EQ(m_recorder.yields, 2);
    EXPECT_FALSE(e->HoldLastRundate());
    m_recorder.yields = 0;
    number(*e, "FT101", "RANGE", "10:00", "11:00");
    EXPECT_EQ(m_recorder.yields, 3);
    // The trace shows the statement with its literals; the password never reaches the log.
    EXPECT_TRUE(m_recorder.logged("EXECUTING SQL: select  Max(VAL)  from hist where TAG = 'FT101' and TS "
                                  ">='2024-03-05 10:00:00' and  TS < '2024-03-05 11:00:00' "));
    EXPECT_TRUE(m_recorder.logged("Connection to source: DSN="));
    const std::string password = scratch().server().password;
    // Checked only when the scratch server has a password, since an empty one would make the
    // search match any Password= text.
    if (!password.empty()) {
        for (const auto& [text, level] : m_recorder.lines) {
            EXPECT_EQ(text.find("Password=" + password), std::string::npos) << text;
        }
    }
}

TEST_F(CustomSourceMariaDb, ConnectionFailuresSetTheErrorFlag)
{
    ft101();
    {
        // An unknown provider makes opening fail: the read returns Empty, sets the flag and adds
        // an activity line.
        auto e = engine({{"V58237\\DB_CONN_OLE_DB_PROVIDER", "no_such_dsn_here"}});
        bool error = false;
        EXPECT_TRUE(number(*e, "FT101", "AVERAGE", "10:00", "11:00", &error).isEmpty());
        EXPECT_TRUE(error);
        ASSERT_FALSE(m_recorder.activity.empty());
        // rfind starting at position 0 can only match at the start, so this checks the line's
        // prefix.
        EXPECT_EQ(m_recorder.activity.back().rfind("Unable to Open Connection to database. Error : ", 0), 0u);
    }
    {
        // The TOP probe needs a configured table.
        auto e = engine({{"V58237\\TABLE_COUNT", "0"}});
        e->SourceStatistic(vb::Variant("AVERAGE"));
        e->SourceTag(vb::Variant("FT101"));
        bool error = false;
        // Empty with the flag set, as for the failed connection above.
        EXPECT_TRUE(e->GetDoubleResult(error).isEmpty());
        EXPECT_TRUE(error);
    }
    {
        // A statement the server refuses is a read failure with its own line.
        auto e = engine({{"V58237\\TABLE1\\VALUE_COL", "NO_SUCH_COLUMN"}});
        bool error = false;
        // A refused statement gives Null, not the Empty of a connection failure, and still sets
        // the flag.
        EXPECT_TRUE(number(*e, "FT101", "AVERAGE", "10:00", "11:00", &error).isNull());
        EXPECT_TRUE(error);
        EXPECT_TRUE(m_recorder.logged("Could not fetch data from testhost\\testdb for tag FT101 for time period "
                                      "starting at 03/05/2024 10:00:00 and ending at 03/05/2024 11:00:00\r\n"
                                      "Error reported was: "));
    }
}

TEST_F(CustomSourceMariaDb, LongLivedEngineReopensADroppedConnection)
{
    ft101();
    // With SOURCE\STATICCOMMONIMPORT on the engine reads again after its connection is dropped;
    // off, the next read reports an error.
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopens" : "reports");
        auto e = engine({{"SOURCE\\STATICCOMMONIMPORT", reopen ? "TRUE" : "FALSE"}});
        EXPECT_NEAR(vb::CDbl(number(*e, "FT101", "TOTAL", "10:00", "11:00")), 18.0, 1e-9);
        // The server drops every other session on the scratch database.
        platform::db::Recordset rs;
        // Lists every other session on the scratch database, leaving out the fixture's own
        // connection so it survives the kills.
        rs.open("select id from information_schema.processlist where db = ? and id <> connection_id()",
                cnn(),
                {vb::Variant(scratch().name())});
        std::vector<std::string> ids;
        for (; !rs.eof(); rs.moveNext()) {
            ids.push_back(vb::Concat(rs.value(0)));
        }
        rs.close();
        // The engine's read above must have left a session to kill.
        ASSERT_FALSE(ids.empty());
        for (const std::string& id : ids) {
            cnn().execute("kill " + id);
        }
        bool error = false;
        const vb::Variant v = number(*e, "FT101", "TOTAL", "10:00", "11:00", &error);
        // Only the engine that does not reopen sees the error; the reopening one returns the full
        // total.
        EXPECT_EQ(error, !reopen);
        if (reopen) {
            EXPECT_NEAR(vb::CDbl(v), 18.0, 1e-9);
        }
    }
}

TEST_F(CustomSourceMariaDb, ConditionalStatisticsOverAFilterTag)
{
    // FLOW per minute 10:00 to 10:05: (1+3)/2, 2, 3, 4, 5, 6. PUMP 0 before the window, 1 at 10:02,
    // 0 at 10:04; carried per minute: 0, 0, 1, 1, 0, 0.
    hist("10:00:00", "FLOW", 1.0);
    hist("10:00:30", "FLOW", 3.0);
    const double flow[] = {2, 3, 4, 5, 6};
    for (int m = 1; m <= 5; ++m) {
        hist(("10:0" + std::to_string(m) + ":10").c_str(), "FLOW", flow[m - 1]);
    }
    hist("09:58:00", "PUMP", 0.0);
    hist("10:02:40", "PUMP", 1.0);
    hist("10:04:05", "PUMP", 0.0);
    // LATE has its first value only at 10:03, inside the window.
    hist("10:03:00", "LATE", 1.0);
    // Outside the 10:00-10:06 window.
    hist("10:12:00", "FLOW", 99.0);
    // One filtered read of FLOW over 10:00-10:06; the filter value is given as double, int32 or
    // text, and each form compares with PUMP's minute values.
    struct Case
    {
        const char* name;
        const char* statistic;
        const char* filterTag;
        const char* op;
        vb::Variant value;
        std::optional<double> expected;
    };
    // PUMP is 1 in 10:02 (3) and 10:03 (4): average 3.5, range 1. Stopped minutes hold 2, 2, 5, 6,
    // so maximum 6, and the 10:00 minute minimum is 1. All six minutes total 22, first 2, last 6,
    // DIFF 6-2 = 4. CYCLESTO 1 takes the minute PUMP turns to 1 (3), ACT(1) the minute after it
    // became running (4), BCT(1) the minute before it stops at 10:04 (4).
    const Case cases[] = {
        {"average while running", "AVERAGE", "PUMP", "=", vb::Variant(1.0), 3.5},
        {"maximum while stopped", "MAXIMUM", "PUMP", "=", vb::Variant(int32_t(0)), 6},
        // MINIMUM takes the minute minimum too: 10:00 holds min(1, 3).
        {"minimum while stopped", "MINIMUM", "PUMP", "=", vb::Variant("0"), 1},
        {"total of everything", "TOTAL", "PUMP", ">=", vb::Variant(0.0), 22},
        {"first and last", "FIRST", "PUMP", "<>", vb::Variant(1.0), 2},
        {"last", "LAST", "PUMP", "<>", vb::Variant(1.0), 6},
        {"range", "RANGE", "PUMP", "=", vb::Variant(1.0), 1},
        {"counter difference", "DIFF", "PUMP", ">=", vb::Variant(0.0), 6 - 2},
        {"hold statistics are not filtered", "MAXHOLD", "PUMP", ">=", vb::Variant(0.0), std::nullopt},
        {"cycles to running", "TOTAL", "PUMP", "CYCLESTO", vb::Variant(1.0), 3},
        {"became running a minute ago", "TOTAL", "PUMP", "ACT(1)", vb::Variant(1.0), 4},
        {"stops in a minute", "TOTAL", "PUMP", "BCT(1)", vb::Variant(0.0), 4},
        {"no filter value before the first minutes", "TOTAL", "LATE", ">=", vb::Variant(0.0), std::nullopt},
        {"time-weighted is not filtered", "TWA", "PUMP", "=", vb::Variant(1.0), std::nullopt},
        {"a quoted filter tag reads nothing", "TOTAL", "x' or '1'='1", ">=", vb::Variant(0.0), std::nullopt},
    };
    // One engine serves every case, each setting its own filter tag, operator and value; the range
    // bound set afterwards is cleared again before the ACT(1) read.
    auto e = engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e->FilterTag(vb::Variant(c.filterTag));
        e->FilterOp(vb::Variant(c.op));
        e->FilterValue(c.value);
        const vb::Variant v = number(*e, "FLOW", c.statistic, "10:00", "10:06");
        if (c.expected) {
            ASSERT_TRUE(v.isNumber()) << vb::Concat(v);
            EXPECT_NEAR(vb::CDbl(v), *c.expected, 1e-9);
        } else {
            EXPECT_TRUE(v.isNull()) << vb::Concat(v);
        }
    }
    // With a range the bounds apply to the source's minute values before the operator.
    e->HighRangeFilter(vb::Variant(6.0));
    e->FilterTag(vb::Variant("PUMP"));
    e->FilterOp(vb::Variant(">="));
    e->FilterValue(vb::Variant(0.0));
    // Minute averages below the exclusive bound 6 are 2, 2, 3, 4, 5: 16 over 5 minutes.
    EXPECT_NEAR(vb::CDbl(number(*e, "FLOW", "AVERAGE", "10:00", "10:06")), 16.0 / 5, 1e-9);
    e->HighRangeFilter(vb::Variant(vb::Null));
    // A window starting inside the data: ACT(1) looks at the minutes before it.
    e->FilterOp(vb::Variant("ACT(1)"));
    e->FilterValue(vb::Variant(1.0));
    // PUMP became 1 in the 10:02 minute, before this window, so 10:03 with 4 is the only minute
    // counted.
    EXPECT_NEAR(vb::CDbl(number(*e, "FLOW", "TOTAL", "10:03", "10:06")), 4, 1e-9);
    // The trace shows the source grouped into minutes by formatting TS with the seconds set to 00.
    EXPECT_TRUE(m_recorder.logged("Filtering: LoadRecordSet: select source.timestamp,savg,favg from (select "
                                  "AVG(VAL) as savg, DATE_FORMAT(TS,'%Y-%m-%d %H:%i:00') as timestamp from hist "));
}

TEST_F(CustomSourceMariaDb, ConditionalStatisticsInUtcAndWithASourceColumn)
{
    ScopedTimeZone zone("America/New_York");
    // In UTC the window is 15:00-16:00. P2's PUMP is 1 from 14:59 until 15:01, so the 15:00 minute
    // (10) passes = 1 and the 15:01 minute (20) passes <>; the P9 and P3 rows must not mix in.
    plant("15:00:10", "P2", "FLOW", 10.0);
    plant("15:01:10", "P2", "FLOW", 20.0);
    plant("15:01:10", "P9", "FLOW", 1000.0);
    plant("14:59:00", "P2", "PUMP", 1.0);
    plant("15:01:00", "P2", "PUMP", 0.0);
    plant("15:00:00", "P3", "PUMP", 0.0);
    auto e = engine({{"V58237\\SOURCE_DATES_UTC", "TRUE"}});
    e->FilterTag(vb::Variant("plant::P2@@PUMP"));
    e->FilterOp(vb::Variant("="));
    e->FilterValue(vb::Variant(1.0));
    EXPECT_NEAR(vb::CDbl(number(*e, "plant::P2@@FLOW", "TOTAL", "10:00", "11:00")), 10, 1e-9);
    e->FilterOp(vb::Variant("<>"));
    EXPECT_NEAR(vb::CDbl(number(*e, "plant::P2@@FLOW", "TOTAL", "10:00", "11:00")), 20, 1e-9);
}
