/*
 * Checks the sample walks done in memory over a window from 10:00 to 11:00: the time-weighted
 * average and the minutes spent in a condition, where each value holds until the next sample that
 * has a value, and inventoryDrops, which sums falls in level. A Sample pairs a date with an
 * optional value, and an optional value from before the window seeds the first hold.
 */
#include "source/SampleWalk.h"

#include <gtest/gtest.h>

using namespace source;
using vb::makeDate;

namespace {

// Every sample falls on one fixed day, so only the hour and minute vary between cases.
vb::VbDate at(int hour, int minute)
{
    return makeDate(2024, 3, 5, hour, minute, 0);
}

// The window is 60 minutes long, which is the divisor in the worked averages below.
const vb::VbDate Start = at(10, 0);
const vb::VbDate End = at(11, 0);

} // namespace

TEST(SampleWalk, TimeWeightedAverage)
{
    struct Case
    {
        const char* name;
        std::optional<double> before;
        std::vector<Sample> samples;
        std::optional<double> expected;
    };
    // Worked case: 2 holds from 10:00 to 10:30 and 4 from 10:30 to 11:00, giving (2×30 + 4×30) /
    // 60 = 3. In "first hold starts inside", 6 held for 30 of the 60 minutes also gives 3. A
    // sample at exactly 10:00 replaces the earlier value, so the 9 gets no weight.
    const Case cases[] = {
        {"value before and one sample", 2.0, {{at(10, 30), 4.0}}, 3.0},
        {"only the value before", 5.0, {}, 5.0},
        {"nothing held", std::nullopt, {}, std::nullopt},
        {"only Null samples", std::nullopt, {{at(10, 10), std::nullopt}}, std::nullopt},
        {"first hold starts inside", std::nullopt, {{at(10, 30), 6.0}}, 3.0},
        // A Null sample neither ends nor starts a hold: 2 for 30 min, 4 for 30 min.
        {"Null sample skipped", 2.0, {{at(10, 15), std::nullopt}, {at(10, 30), 4.0}}, 3.0},
        {"sample at the window start", 9.0, {{at(10, 0), 1.0}}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = timeWeightedAverage(c.before, Start, End, c.samples);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.expected);
        }
    }
}

// The op text picks the comparison: TIMEGT, TIMELT or TIMEEQ. A condition that is never met gives
// 0, while nothing held at all gives no value.
TEST(SampleWalk, MinutesInCondition)
{
    struct Case
    {
        const char* name;
        std::optional<double> before;
        std::vector<Sample> samples;
        const char* op;
        double threshold;
        std::optional<double> expected;
    };
    const std::vector<Sample> walk = {{at(10, 15), 3.0}, {at(10, 45), 8.0}};
    // Walk with 7 held before: 7 from 10:00 to 10:15, 3 from 10:15 to 10:45, 8 from 10:45 to
    // 11:00. So greater than 5 counts 15 + 15 = 30, less than 5 counts the 30 minutes of 3, and
    // equal to 3 also counts 30.
    const Case cases[] = {
        {"greater than 5", 7.0, walk, "TIMEGT", 5, 30.0},
        {"less than 5", 7.0, walk, "TIMELT", 5, 30.0},
        {"equal 3", 7.0, walk, "TIMEEQ", 3, 30.0},
        {"never met", 7.0, walk, "TIMEEQ", 4, 0.0},
        // A held value equal to the threshold is neither greater nor less: only the 8 counts.
        {"held equal to the threshold, greater", 5.0, walk, "TIMEGT", 5, 15.0},
        {"held equal to the threshold, less", 5.0, walk, "TIMELT", 5, 30.0},
        {"nothing held", std::nullopt, {}, "TIMEGT", 5, std::nullopt},
        {"Null sample keeps the hold", 7.0, {{at(10, 20), std::nullopt}}, "TIMEGT", 5, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = minutesInCondition(c.before, Start, End, c.samples, c.op, c.threshold);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.expected);
        }
    }
}

// Drops in this level are 100→97 (3) and 97.5→90 (7.5); the rise of 0.5 in between is neither
// counted nor subtracted. A dead band of 1 keeps both (10.5), while a band of 5 keeps only the
// 7.5.
TEST(SampleWalk, InventorySumsDropsWithinSixMinutes)
{
    const std::vector<Sample> level = {{at(10, 0), 100.0}, {at(10, 1), 97.0}, {at(10, 2), 97.5}, {at(10, 3), 90.0}};
    EXPECT_DOUBLE_EQ(inventoryDrops(level, 1), 10.5);
    EXPECT_DOUBLE_EQ(inventoryDrops(level, 5), 7.5);
    EXPECT_DOUBLE_EQ(inventoryDrops(level, 0), 10.5);
    // A drop exactly as large as the dead band is kept.
    EXPECT_DOUBLE_EQ(inventoryDrops(level, 3), 10.5);
    EXPECT_DOUBLE_EQ(inventoryDrops(level, 7.5), 7.5);

    // Six minute boundaries apart contributes nothing; five still counts. A Null sample is passed over.
    const std::vector<Sample> gaps = {{at(10, 0), 50.0},
                                      {makeDate(2024, 3, 5, 10, 5, 59), 40.0},
                                      {at(10, 7), std::nullopt},
                                      {makeDate(2024, 3, 5, 10, 11, 0), 30.0},
                                      {makeDate(2024, 3, 5, 10, 12, 0), 25.0}};
    // 50→40 spans minute 10:00 to 10:05 and counts 10. The Null at 10:07 is skipped, so 40 at
    // 10:05:59 pairs with 30 at 10:11, six boundaries apart, and adds nothing. 30→25 adds 5.
    EXPECT_DOUBLE_EQ(inventoryDrops(gaps, 0), 10.0 + 5.0);
}
