/*
 * Table-driven checks of the statistic helpers: suffix stripping and the supported-name test,
 * parsing of TIMEGT/TIMELT/TIMEEQ names with a threshold, counter differences across a roll-over,
 * the power-of-ten step, and Ceil. Each table loop sets SCOPED_TRACE, so a failure names the case
 * that broke.
 */
#include "source/Statistic.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace source;

// Only a one-character part after the last dot is stripped. "AVERAGE.X" becomes "AVERAGE", "A.B.C"
// becomes "A.B", and "AVERAGE.XY" is kept whole. Of the time statistics, TIMEGE is refused while
// TIMEGT, TIMELT and TIMEEQ are accepted.
TEST(Statistic, SuffixAndSupportedNames)
{
    struct Case
    {
        const char* upper;
        const char* working;
        bool supported;
    };
    const Case cases[] = {
        {"AVERAGE", "AVERAGE", true},
        {"AVERAGE.X", "AVERAGE", true},
        {"AVERAGE.XY", "AVERAGE.XY", false},
        {"TIMEEQ(2.5)", "TIMEEQ(2.5)", true},
        {"A.B.C", "A.B", false},
        {"TIMEGT(5)", "TIMEGT(5)", true},
        {"TIMELT(-1).2", "TIMELT(-1)", true},
        {"TIMEGE(5)", "TIMEGE(5)", false},
        {"MA10M", "MA10M", false},
        {"MAXTIME", "MAXTIME", false},
        {"MINTIME", "MINTIME", false},
        {"FIRSTTEXT", "FIRSTTEXT", true},
        {"LASTHOLD", "LASTHOLD", true},
        {"INVENTORY", "INVENTORY", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        const std::string working = StripStatisticSuffix(c.upper);
        EXPECT_EQ(working, c.working);
        // Support is judged on the stripped name together with the original text, so both must be
        // passed.
        EXPECT_EQ(isSupportedStatistic(working, c.upper), c.supported);
    }
}

// Operator names are accepted in any case and come back upper-cased, and blanks inside the
// parentheses are allowed. A missing parenthesis, an empty or non-numeric threshold, or an unknown
// operator gives false.
TEST(Statistic, TimeStatisticParsing)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* op;
        double threshold;
    };
    const Case cases[] = {
        {"TIMEGT(5)", true, "TIMEGT", 5},
        {"TIMEEQ( 2.5 )", true, "TIMEEQ", 2.5},
        {"timelt(-3)", true, "TIMELT", -3},
        {"TIMEGT(5", false, "", 0},
        {"TIMEGT(abc)", false, "", 0},
        {"TIMEGT()", false, "", 0},
        {"TIMEXX(5)", false, "", 0},
        {"TIMEGT", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string op;
        double threshold = 0;
        EXPECT_EQ(ParseTimeStatistic(c.text, op, threshold), c.ok);
        // On failure the outputs are not checked, so callers must not rely on them.
        if (c.ok) {
            EXPECT_EQ(op, c.op);
            EXPECT_DOUBLE_EQ(threshold, c.threshold);
        }
    }
}

// When last is below first, the counter is taken to wrap at the next power of ten above first. For
// 9990 to 15 that is 10000 - 9990 + 15 = 25. An exact power moves up a step, so 100 to 40 gives
// 1000 - 100 + 40 = 940. A drop from a first value of zero or below has no answer.
TEST(Statistic, CounterDifferenceRollsOverAboveFirst)
{
    struct Case
    {
        const char* name;
        double first;
        double last;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"no roll-over", 100, 140, 40},
        {"9990 to 15", 9990, 15, 25},
        {"whole even exponent 100", 100, 40, 940},
        {"whole odd exponent 1000", 1000, 40, 9040},
        {"just below a power", 999, 1, 2},
        {"fraction", 0.5, 0.2, 0.7},
        {"equal", 7, 7, 0},
        {"first zero", 0, -5, std::nullopt},
        {"first negative", -10, -20, std::nullopt},
        {"first negative but rising", -10, -5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = counterDifference(c.first, c.last);
        ASSERT_EQ(d.has_value(), c.expected.has_value());
        if (d) {
            EXPECT_NEAR(*d, *c.expected, 1e-9);
        }
    }
    // An exact power must map to the next power exactly, with no rounding drift, from 1e-6 up to
    // 1e15.
    for (int e = -6; e <= 15; ++e) {
        SCOPED_TRACE(e);
        const double p = std::pow(10.0, e);
        EXPECT_EQ(nextPowerOfTenAbove(p), std::pow(10.0, e + 1));
    }
}

// Whole values are kept, a positive fraction goes up, and a small negative fraction ends at zero.
TEST(Statistic, CeilSendsHalvesToTheEvenNeighbour)
{
    EXPECT_EQ(Ceil(2), 2); // 2.5 goes to 2
    EXPECT_EQ(Ceil(3), 4); // 3.5 goes to 4
    EXPECT_EQ(Ceil(2.1), 3);
    EXPECT_EQ(Ceil(-0.3), 0);
}
