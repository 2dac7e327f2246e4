/*
 * Checks CommonTAGFilter by giving it a fake TagFilterSource. The fake serves minute rows of the
 * source tag, each joined to the filter tag's value at the same minute (Null where there is none),
 * and looks up the last filter value before a time. evaluate configures a new filter with source
 * FLOW and filter PUMP over 10:00 to 11:00 by default and returns the result with the error flag.
 * The cases cover statistics under each operator, exclusive range bounds, edge rows of ACT and
 * GOES, counter roll-over, logged warnings and errors, and the sort by parsed time.
 */
#include "source/CommonTAGFilter.h"

#include "source/tests/SourceEngineFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace source;

namespace {

vb::VbDate at(int hour, int minute)
{
    return vb::makeDate(2024, 3, 5, hour, minute, 0);
}

// Minute samples of the source tag and the filter tag, served as the per-minute join would.
class FakeSource : public TagFilterSource
{
  public:
    // Keys are date serials, so the maps iterate in time order and rows come out sorted.
    std::map<double, double> source; // serial of the minute -> value
    std::map<double, double> filter;
    bool fail = false;
    bool seedFails = false; // the look-up of the filter's value before the window fails
    int loads = 0;

    void sourceAt(int h, int m, double v) { source[at(h, m).serial] = v; }
    void filterAt(int h, int m, double v) { filter[at(h, m).serial] = v; }

    // Rows are the source minutes in [start, end), each paired with the filter sample at the same
    // serial or Null. fail reports failure without adding any rows.
    bool LoadRecordSet(vb::VbDate start, vb::VbDate end, std::vector<FilterRecord>& rows) override
    {
        ++loads;
        if (fail) {
            return false;
        }
        for (const auto& [t, v] : source) {
            if (vb::compareDates(vb::VbDate(t), start) >= 0 && vb::compareDates(vb::VbDate(t), end) < 0) {
                const auto f = filter.find(t);
                FilterRecord record;
                record.key = vb::Variant(vb::VbDate(t));
                record.sourceValue = vb::Variant(v);
                if (f != filter.end()) {
                    record.filterValue = vb::Variant(f->second);
                } else {
                    record.filterValue = vb::Variant(vb::Null);
                }
                rows.push_back(std::move(record));
            }
        }
        return true;
    }
    // Returns the last filter value strictly before the given time, or Null. seedFails raises a vb
    // error instead, which models a lost connection.
    vb::Variant LookUpLastValue(vb::VbDate before) override
    {
        if (seedFails) {
            vb::raiseError(-2147467259, "Lost connection to server during query");
        }
        vb::Variant last(vb::Null);
        for (const auto& [t, v] : filter) {
            if (vb::compareDates(vb::VbDate(t), before) < 0) {
                last = vb::Variant(v);
            }
        }
        return last;
    }
};

struct Outcome
{
    vb::Variant result;
    bool error = false;
};

// When no recorder is passed, a local one takes the log. A Null low or high leaves that side of
// the range open.
Outcome evaluate(FakeSource& src,
                 const char* statistic,
                 const char* op,
                 const char* value,
                 fixture::Recorder* recorder = nullptr,
                 vb::Variant low = vb::Variant(vb::Null),
                 vb::Variant high = vb::Variant(vb::Null),
                 vb::VbDate start = at(10, 0),
                 vb::VbDate end = at(11, 0))
{
    fixture::Recorder own;
    CommonTAGFilter f((recorder ? recorder : &own)->hooks());
    f.CustomTagFilter(&src);
    f.SourceTag("FLOW");
    f.SourceStatistic(statistic);
    f.FilterTag("PUMP");
    f.FilterOp(op);
    f.FilterValue(value);
    f.LowRangeFilter(low);
    f.HighRangeFilter(high);
    f.startdate(start);
    f.enddate(end);
    Outcome r;
    r.result = f.GetResult(r.error);
    return r;
}

// FLOW 2, 2, 3, 4, 5, 6 at 10:00 to 10:05; PUMP 0 at 09:58, 1 at 10:02, 0 at 10:04. Carried filter
// values per minute: 0, 0, 1, 1, 0, 0.
FakeSource pumpAndFlow()
{
    FakeSource s;
    const double flow[] = {2, 2, 3, 4, 5, 6};
    for (int m = 0; m < 6; ++m) {
        s.sourceAt(10, m, flow[m]);
    }
    s.filterAt(9, 58, 0);
    s.filterAt(10, 2, 1);
    s.filterAt(10, 4, 0);
    return s;
}

struct Case
{
    const char* name;
    const char* statistic;
    const char* op;
    const char* value;
    std::optional<double> expected;
};

} // namespace

TEST(CommonTAGFilter, OperatorsOverCarriedFilterValues)
{
    // Carried filter values are 0,0,1,1,0,0, so "=1" keeps 10:02 and 10:03 (flow 3 and 4): average
    // 3.5, total 7, range 1, diff 1. "<>1" keeps 2+2+5+6, and ">=0" keeps all 22 over 6 rows.
    // Operators are matched without regard to case, while a leading blank or an unknown operator
    // gives Null without an error. TWA is not served here.
    const Case cases[] = {
        {"equal: average", "AVERAGE", "=", "1", 3.5},
        {"equal: total", "TOTAL", "=", "1", 7},
        {"equal: minimum", "MINIMUM", "=", "1", 3},
        {"equal: maximum", "MAXIMUM", "=", "1", 4},
        {"equal: first", "FIRST", "=", "1", 3},
        {"equal: last", "LAST", "=", "1", 4},
        {"equal: range", "RANGE", "=", "1", 1},
        {"equal: diff", "DIFF", "=", "1", 1},
        {"not equal", "TOTAL", "<>", "1", 2 + 2 + 5 + 6},
        {"greater", "TOTAL", ">", "0", 7},
        {"less", "TOTAL", "<", "1", 15},
        {"at least", "AVERAGE", ">=", "0", 22.0 / 6},
        {"at most", "TOTAL", "<=", "0", 15},
        {"cycles to 1 once", "TOTAL", "CYCLESTO", "1", 3},
        {"cycles to 0 at 10:04 (seed 0 before the window)", "TOTAL", "cyclesto", "0", 5},
        {"became 1 one minute earlier", "TOTAL", "ACT(1)", "1", 4},
        {"became 1 two minutes earlier", "TOTAL", "ACT(2)", "1", 5},
        {"becomes 0 one minute later", "TOTAL", "BCT(1)", "0", 4},
        {"becomes 1 two minutes later", "TOTAL", "bct(2)", "1", 2},
        {"goes above after one row", "TOTAL", "GOES>(1)", "0.5", 4 + 5 + 6},
        {"goes below", "TOTAL", "GOES<(1)", "0.5", 2 + 3 + 4 + 5 + 6},
        {"blank before the operator matches nothing", "TOTAL", " =", "1", std::nullopt},
        {"unknown operator", "TOTAL", "~", "1", std::nullopt},
        {"nothing passes", "AVERAGE", "=", "7", std::nullopt},
        {"unsupported statistic", "TWA", "=", "1", std::nullopt},
    };
    // A fresh fixture per case keeps one case's reads from affecting the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource src = pumpAndFlow();
        const Outcome r = evaluate(src, c.statistic, c.op, c.value);
        EXPECT_FALSE(r.error);
        if (c.expected) {
            ASSERT_TRUE(r.result.isNumber()) << vb::Concat(r.result);
            EXPECT_NEAR(vb::CDbl(r.result), *c.expected, 1e-9);
        } else {
            EXPECT_TRUE(r.result.isNull()) << vb::Concat(r.result);
        }
    }
}

TEST(CommonTAGFilter, RangeIsStrictAndRunsBeforeTheOperator)
{
    FakeSource src = pumpAndFlow();
    // 2 and 6 are dropped (bounds are exclusive): 3, 4, 5 stay.
    EXPECT_NEAR(
        vb::CDbl(evaluate(src, "TOTAL", ">=", "0", nullptr, vb::Variant(2.0), vb::Variant(6.0)).result), 12, 1e-9);
    // GOES>(1) counts rows within range: with 2 and 6 gone, row 2 (4) follows row 1 (3, filter 1).
    EXPECT_NEAR(vb::CDbl(evaluate(src, "TOTAL", "GOES>(1)", "0.5", nullptr, vb::Variant(2.0), vb::Variant(6.0)).result),
                4 + 5,
                1e-9);
}

TEST(CommonTAGFilter, GoesAndActEdgeRows)
{
    // Filter values 5, 1, 9, 9: GOES<(2) with 3 triggers at row 4 (row 2 holds 1).
    FakeSource goes;
    const double fv[] = {5, 1, 9, 9, 9};
    for (int m = 0; m < 5; ++m) {
        goes.sourceAt(10, m, 10 + m);
        goes.filterAt(10, m, fv[m]);
    }
    EXPECT_NEAR(vb::CDbl(evaluate(goes, "TOTAL", "GOES<(2)", "3").result), 13 + 14, 1e-9);
    EXPECT_NEAR(vb::CDbl(evaluate(goes, "FIRST", "GOES<(2)", "3").result), 13, 1e-9);

    // ACT(0): row 1 never passes; a later row passes when it holds the value and the minute before
    // holds another.
    FakeSource act;
    act.sourceAt(10, 0, 1);
    act.sourceAt(10, 1, 2);
    act.sourceAt(10, 2, 3);
    act.filterAt(9, 59, 0);
    act.filterAt(10, 0, 7);
    act.filterAt(10, 1, 0);
    act.filterAt(10, 2, 7);
    EXPECT_NEAR(vb::CDbl(evaluate(act, "TOTAL", "ACT(0)", "7").result), 3, 1e-9);

    // ACT(1) at the window start looks at the minutes before it.
    FakeSource early;
    early.sourceAt(10, 0, 11);
    early.sourceAt(10, 1, 12);
    early.sourceAt(9, 58, 1);
    early.sourceAt(9, 59, 1);
    early.filterAt(9, 58, 0);
    early.filterAt(9, 59, 1);
    early.filterAt(10, 0, 1);
    early.filterAt(10, 1, 1);
    EXPECT_NEAR(vb::CDbl(evaluate(early, "TOTAL", "ACT(1)", "1").result), 11, 1e-9);
}

TEST(CommonTAGFilter, MaximumAndTimeOfMaximum)
{
    FakeSource src;
    src.sourceAt(10, 0, 4);
    src.sourceAt(10, 1, 7);
    src.sourceAt(10, 2, 7);
    src.filterAt(10, 0, 1);
    EXPECT_NEAR(vb::CDbl(evaluate(src, "MAXIMUM", "=", "1").result), 7, 1e-9);
    const Outcome t = evaluate(src, "MAXTIME", "=", "1");
    ASSERT_TRUE(t.result.isString());
    EXPECT_EQ(t.result.asString(), "03/05/2024 10:01:00");
    EXPECT_EQ(evaluate(src, "MINTIME", "=", "1").result.asString(), "03/05/2024 10:00:00");
}

// Roll-over from the next power of ten above FIRST: 9990 to 15 gives 10000 - 9990 + 15 = 25, and
// 100 to 5 gives 1000 - 100 + 5 = 905. A FIRST of 0 cannot roll over, so the result is Null with a
// log line and no error flag.
TEST(CommonTAGFilter, CounterDifference)
{
    struct DiffCase
    {
        double first;
        double last;
        std::optional<double> expected;
    };
    const DiffCase cases[] = {{9990, 15, 25}, {100, 5, 905}, {0, -3, std::nullopt}};
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.first);
        FakeSource src;
        src.sourceAt(10, 0, c.first);
        src.sourceAt(10, 30, c.last);
        src.filterAt(10, 0, 1);
        fixture::Recorder rec;
        const Outcome r = evaluate(src, "DIFF", "=", "1", &rec);
        EXPECT_FALSE(r.error);
        if (c.expected) {
            EXPECT_NEAR(vb::CDbl(r.result), *c.expected, 1e-9);
        } else {
            EXPECT_TRUE(r.result.isNull());
            EXPECT_TRUE(rec.logged("Could not calculate 'DIFF' statistic for tag FLOW for date range "
                                   "'03/05/2024 10:00:00' to '03/05/2024 11:00:00'"));
        }
    }
}

// Without the 09:58 seed, 10:00 and 10:01 have no carried filter value, and the whole window
// becomes Null with a warning rather than an error.
TEST(CommonTAGFilter, NullResultsAndErrors)
{
    {
        // No filter sample in the first minutes and none before: the window is Null, not an error.
        FakeSource src = pumpAndFlow();
        src.filter.erase(at(9, 58).serial);
        fixture::Recorder rec;
        const Outcome r = evaluate(src, "TOTAL", ">=", "0", &rec);
        EXPECT_TRUE(r.result.isNull());
        EXPECT_FALSE(r.error);
        EXPECT_TRUE(rec.logged("Warning: No seed value to process records: Date: "));
    }
    {
        FakeSource src;
        fixture::Recorder rec;
        const Outcome r = evaluate(src, "UNKNOWN", "=", "1", &rec);
        EXPECT_TRUE(r.result.isNull());
        EXPECT_TRUE(rec.lines.empty()); // an empty window says nothing
    }
    {
        // A non-numeric ACT argument is logged with the operator upper-cased, and the result is
        // Null without an error.
        FakeSource src = pumpAndFlow();
        fixture::Recorder rec;
        const Outcome r = evaluate(src, "TOTAL", "ACT(x)", "1", &rec);
        EXPECT_TRUE(r.result.isNull());
        EXPECT_FALSE(r.error);
        EXPECT_TRUE(rec.logged("TAGfilter : Invalid Syntax (FilterOp =ACT(X))"));
    }
    {
        // A failed load sets the error flag.
        FakeSource src = pumpAndFlow();
        src.fail = true;
        const Outcome r = evaluate(src, "TOTAL", "=", "1");
        EXPECT_TRUE(r.result.isNull());
        EXPECT_TRUE(r.error);
    }
    {
        // A filter value that is not a number fails in the post-filter step and sets the error
        // flag.
        FakeSource src = pumpAndFlow();
        fixture::Recorder rec;
        const Outcome r = evaluate(src, "TOTAL", "=", "on", &rec);
        EXPECT_TRUE(r.error);
        EXPECT_TRUE(rec.logged("Error in 'ApplyPostFilter': "));
    }
}

TEST(CommonTAGFilter, RecordsAreSortedByTheirParsedTime)
{
    std::vector<FilterRecord> rows = {
        {vb::Variant("2024-03-05 10:10:00"), vb::Variant(1.0), vb::Variant(vb::Null)},
        {vb::Variant("not a date"), vb::Variant(2.0), vb::Variant(vb::Null)},
        {vb::Variant(at(9, 5)), vb::Variant(3.0), vb::Variant(vb::Null)},
        {vb::Variant("2024-03-05 09:30:00"), vb::Variant(4.0), vb::Variant(vb::Null)},
    };
    sortRecordsByTime(rows);
    std::vector<double> order;
    for (const FilterRecord& r : rows) {
        order.push_back(vb::CDbl(r.sourceValue));
    }
    EXPECT_EQ(order, (std::vector<double>{3, 4, 1, 2}));
}

// A raised error during the seed look-up fails the read, while a Null seed only makes the value
// Null.
TEST(CommonTAGFilter, AFailedSeedLookUpFailsTheReadWhileAMissingSeedIsNoValue)
{
    struct Case
    {
        const char* name;
        bool seedFails;
        bool error;
    };
    const Case cases[] = {{"the look-up fails", true, true}, {"there is no earlier filter value", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource s;
        s.sourceAt(10, 0, 2);
        s.sourceAt(10, 1, 3);
        s.filterAt(10, 1, 1); // the first minute needs the seed
        s.seedFails = c.seedFails;
        const Outcome r = evaluate(s, "AVERAGE", "=", "1");
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.result.isNull());
    }
}
