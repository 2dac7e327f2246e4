/*
 * Tests the VbDate serial, a day count from 30 December 1899 with the time of day as the fraction.
 * Below zero the integer part is the day, while the fraction still counts forward from that day's
 * midnight, so -1.25 is 29 December 06:00. The tests cover splitting into fields with rounding to
 * the nearest second, building dates from overflowing fields, DateAdd, DateDiff, comparison at
 * second resolution, dateOnly, stepStart and the injected clock behind Now.
 */
#include "foundation/tests/RaisedError.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/VbDate.h"

#include <gtest/gtest.h>

using namespace vb;

namespace {

// Prints the fields with the weekday after w, counted from 1 on Sunday, so serial 0, a Saturday,
// prints w7.
std::string text(const DateFields& f)
{
    char buf[64];
    snprintf(buf,
             sizeof buf,
             "%04d-%02d-%02d %02d:%02d:%02d w%d",
             f.year,
             f.month,
             f.day,
             f.hour,
             f.minute,
             f.second,
             f.weekday);
    return buf;
}

} // namespace

TEST(VbDate, FieldsRoundToTheNearestSecond)
{
    struct Case
    {
        const char* name;
        double serial;
        const char* expected;
    };
    // Rounding happens before the fields are split, so a carry can change the day and year:
    // 86399.6 seconds rounds to 86400 and moves 5 March to 6 March 00:00. For -0.5 the integer
    // part is 0, so it is 30 December at 12:00.
    const Case cases[] = {
        {"zero date", 0.0, "1899-12-30 00:00:00 w7"},
        {"unix epoch", 25569.0, "1970-01-01 00:00:00 w5"},
        {"5 March 2024 14:07:09", 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0, "2024-03-05 14:07:09 w3"},
        {"just below a second rounds up", 45356 + 9.4999 / 86400.0, "2024-03-05 00:00:09 w3"},
        {"half a second rounds up", 45356 + 9.5 / 86400.0, "2024-03-05 00:00:10 w3"},
        {"carry into the next day", 45356 + 86399.6 / 86400.0, "2024-03-06 00:00:00 w4"},
        {"carry into the next year", 45657 + 86399.7 / 86400.0, "2025-01-01 00:00:00 w4"},
        {"double formula hour + minutes", 45356 + 14 * (1 / 24.0) + 7 * (1 / 1440.0), "2024-03-05 14:07:00 w3"},
        {"negative serial: day -1 at 06:00", -1.25, "1899-12-29 06:00:00 w6"},
        {"negative whole day", -2.0, "1899-12-28 00:00:00 w5"},
        {"fraction below zero is a time of day 0", -0.5, "1899-12-30 12:00:00 w7"},
        {"leap day", 45351.5, "2024-02-29 12:00:00 w5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(fields(VbDate(c.serial))), c.expected);
    }
}

TEST(VbDate, SerialsRoundTripThroughFieldsAndSeconds)
{
    EXPECT_EQ(makeDate(1970, 1, 1).serial, 25569.0);
    EXPECT_EQ(makeDate(1899, 12, 29, 6).serial, -1.25);
    EXPECT_EQ(fromSeconds(toSeconds(VbDate(-1.25))).serial, -1.25);
    // Seconds are the day times 86400 plus the seconds of the day: -1 × 86400 + 6 × 3600 = -64800.
    EXPECT_EQ(toSeconds(VbDate(-1.25)), -86400 + 6 * 3600);
    for (double s : {-700.75, -1.5, -0.25, 0.0, 0.5, 45356.587, 2958465.5}) {
        SCOPED_TRACE(s);
        const VbDate d(s);
        const DateFields f = fields(d);
        // sameSecond is used instead of exact equality because a serial such as 45356.587 falls
        // between whole seconds, and the rebuilt date lands on the nearest one.
        EXPECT_TRUE(sameSecond(makeDate(f.year, f.month, f.day, f.hour, f.minute, f.second), d));
    }
}

TEST(VbDate, DateSerialNormalisesOverflowingFields)
{
    struct Case
    {
        const char* name;
        VbDate got;
        VbDate expected;
    };
    // Year 29 maps to 2029 and year 30 to 1930. Day 0 is the last day of the month before, so
    // March 2024 gives 29 February.
    const Case cases[] = {
        {"month 13 is January next year", dateSerial(2024, 13, 1), dateSerial(2025, 1, 1)},
        {"month 0 is December before", dateSerial(2024, 0, 15), dateSerial(2023, 12, 15)},
        {"day 0 is the last day before", dateSerial(2024, 3, 0), dateSerial(2024, 2, 29)},
        {"day 32 runs on", dateSerial(2024, 1, 32), dateSerial(2024, 2, 1)},
        {"negative month", dateSerial(2024, -1, 1), dateSerial(2023, 11, 1)},
        {"two-digit year 29 is 2029", dateSerial(29, 1, 1), dateSerial(2029, 1, 1)},
        {"two-digit year 30 is 1930", dateSerial(30, 1, 1), dateSerial(1930, 1, 1)},
        {"minute 60 carries", makeDate(2024, 3, 5, 13, 60), makeDate(2024, 3, 5, 14, 0)},
        {"hour 24 carries", makeDate(2024, 3, 5, 24), makeDate(2024, 3, 6)},
        {"negative minutes borrow", makeDate(2024, 3, 5, 0, -1), makeDate(2024, 3, 4, 23, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.serial, c.expected.serial);
    }
    EXPECT_DOUBLE_EQ(timeSerial(6, 0, 0), 0.25);
}

TEST(VbDate, DateAddStepsWholeSecondsAndCalendarMonths)
{
    const VbDate t = makeDate(2024, 3, 5, 14, 7, 9);
    struct Case
    {
        const char* name;
        VbDate got;
        VbDate expected;
    };
    // Seconds, minutes, hours and days move the instant: 51 seconds from 14:07:09 reach 14:08:00,
    // and -65 days go back 5 + 29 + 31 days to 31 December. Months, quarters and years step the
    // calendar and clamp the day to the target month's length, so 31 March minus a month is 29
    // February.
    const Case cases[] = {
        {"seconds", DateAdd("s", 51, t), makeDate(2024, 3, 5, 14, 8, 0)},
        {"minutes across midnight", DateAdd("n", 600, t), makeDate(2024, 3, 6, 0, 7, 9)},
        {"negative minutes", DateAdd("N", -7, t), makeDate(2024, 3, 5, 14, 0, 9)},
        {"hours", DateAdd("h", 10, t), makeDate(2024, 3, 6, 0, 7, 9)},
        {"days", DateAdd("d", -65, t), makeDate(2023, 12, 31, 14, 7, 9)},
        {"month clamps to the shorter month", DateAdd("m", -1, makeDate(2024, 3, 31)), makeDate(2024, 2, 29)},
        {"quarter", DateAdd("q", 1, makeDate(2024, 11, 30)), makeDate(2025, 2, 28)},
        {"year from a leap day", DateAdd("yyyy", 1, makeDate(2024, 2, 29)), makeDate(2025, 2, 28)},
        {"from a formula date it lands on whole seconds",
         DateAdd("n", 15, VbDate(45356 + 14 / 24.0)),
         makeDate(2024, 3, 5, 14, 15)},
        {"negative serial", DateAdd("h", -30, VbDate(0.25)), VbDate(-1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.serial, c.expected.serial);
    }
    // An unknown unit and a step far beyond the date range both raise 5.
    EXPECT_EQ(errorOf([&] { DateAdd("x", 1, t); }), 5);
    EXPECT_EQ(errorOf([&] { DateAdd("d", 4000000, t); }), 5);
}

TEST(VbDate, DateDiffCountsBoundariesCrossed)
{
    struct Case
    {
        const char* name;
        const char* unit;
        VbDate a;
        VbDate b;
        int64_t expected;
    };
    // DateDiff counts unit boundaries crossed, not elapsed time: one second over a minute mark
    // gives 1, while 59 seconds inside one minute give 0. From 14:07:09 to 15:00:00 is 52 × 60 +
    // 51 = 3171 seconds. -1.999305555555556 is 29 December 23:59, one minute before serial 0.
    const Case cases[] = {
        {"one second across a minute boundary",
         "n",
         makeDate(2024, 3, 5, 14, 6, 59),
         makeDate(2024, 3, 5, 14, 7, 0),
         1},
        {"59 seconds inside one minute", "n", makeDate(2024, 3, 5, 14, 7, 0), makeDate(2024, 3, 5, 14, 7, 59), 0},
        {"backwards is negative", "n", makeDate(2024, 3, 5, 14, 7, 0), makeDate(2024, 3, 5, 14, 6, 59), -1},
        {"seconds", "s", makeDate(2024, 3, 5, 14, 7, 9), makeDate(2024, 3, 5, 15, 0, 0), 3171},
        {"hour boundary", "h", makeDate(2024, 3, 5, 13, 59, 59), makeDate(2024, 3, 5, 14, 0, 0), 1},
        {"midnight is a day boundary", "d", makeDate(2024, 3, 5, 23, 59, 59), makeDate(2024, 3, 6), 1},
        {"day boundary below zero", "d", VbDate(-1.75), VbDate(0.25), 1},
        {"29 Dec 23:59 to the zero date is one minute", "n", VbDate(-1.999305555555556), VbDate(0.0), 1},
        {"formula time equals DateAdd time",
         "s",
         VbDate(45356 + 14 / 24.0 + 15 / 1440.0),
         makeDate(2024, 3, 5, 14, 15),
         0},
        {"months", "m", makeDate(2024, 1, 31), makeDate(2024, 2, 1), 1},
        {"years", "yyyy", makeDate(2023, 12, 31), makeDate(2024, 1, 1), 1},
        {"weeks count Sundays", "ww", makeDate(2024, 3, 2), makeDate(2024, 3, 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateDiff(c.unit, c.a, c.b), c.expected);
    }
}

TEST(VbDate, ComparesAtWholeSecondResolution)
{
    // The formula sum and the DateAdd result may differ below a second, but both round to
    // 14:15:00, so they compare equal.
    const VbDate formula(45356 + 14 * (1 / 24.0) + 15 * (1 / 1440.0));
    const VbDate added = DateAdd("n", 15, makeDate(2024, 3, 5, 14));
    EXPECT_TRUE(sameSecond(formula, added));
    EXPECT_EQ(compareDates(formula, added), 0);
    EXPECT_EQ(compareDates(added, DateAdd("s", 1, added)), -1);
    EXPECT_EQ(compareDates(VbDate(-1.25), VbDate(-1.5)), -1); // 29 Dec 06:00 before 29 Dec 12:00
    // 0.4 of a second rounds down to the whole day.
    EXPECT_EQ(roundToSecond(VbDate(45356 + 0.4 / 86400)).serial, 45356.0);
}

TEST(VbDate, DateOnlyIsMidnightOfTheRoundedDay)
{
    struct Case
    {
        const char* name;
        VbDate date;
        double expected;
    };
    // The date is rounded to a second before the time is dropped, so 0.4 s before midnight gives
    // the next day, 45357. Below zero the integer part is the day, so -1.25 gives -1.
    const Case cases[] = {
        {"afternoon", makeDate(2024, 3, 5, 14, 7, 9), 45356.0},
        {"midnight stays", makeDate(2024, 3, 5), 45356.0},
        {"a fraction of a second before midnight", VbDate(45356 + (86400 - 0.4) / 86400.0), 45357.0},
        {"before the zero date: the integer part is the day", VbDate(-1.25), -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateOnly(c.date).serial, c.expected);
    }
}

// Serials below 0 carry a positive time of day (-1.5 is 29 December 1899 12:00): a step is counted from
// the day's own midnight, on both sides of serial 0.
TEST(VbDate, StepStartCountsFromMidnightOfTheDayOnBothSidesOfSerialZero)
{
    struct Case
    {
        const char* name;
        VbDate date;
        int64_t step;
        const char* expected;
    };
    // The result is the day's midnight plus the seconds of the day rounded down to a multiple of
    // step. For example, 12:34:56 is 45296 s, and with a step of 3600 that becomes 12 × 3600, or
    // 12:00. In the near-midnight case, -2 - 0.999995 is 28 December 23:59:59.6, which rounds to
    // 29 December 00:00 before the step is taken.
    const Case cases[] = {
        {"hour, 29 Dec 12:34:56", makeDate(1899, 12, 29, 12, 34, 56), 3600, "1899-12-29 12:00:00"},
        {"15 minutes, 29 Dec 23:59:59", makeDate(1899, 12, 29, 23, 59, 59), 900, "1899-12-29 23:45:00"},
        {"day, 29 Dec 18:00", makeDate(1899, 12, 29, 18), 86400, "1899-12-29 00:00:00"},
        {"hour, serial 0", VbDate(0.0), 3600, "1899-12-30 00:00:00"},
        {"hour, 30 Dec 12:34:56", makeDate(1899, 12, 30, 12, 34, 56), 3600, "1899-12-30 12:00:00"},
        {"minute, 31 Dec 00:00:01", makeDate(1899, 12, 31, 0, 0, 1), 60, "1899-12-31 00:00:00"},
        {"four hours, 1 Jan 1000 03:59:59", makeDate(1000, 1, 1, 3, 59, 59), 14400, "1000-01-01 00:00:00"},
        {"hour, a fraction before midnight counts on the next day",
         VbDate(-2 - (86400 - 0.4) / 86400.0),
         3600,
         "1899-12-29 00:00:00"},
        {"second", makeDate(1899, 12, 29, 6, 7, 8), 1, "1899-12-29 06:07:08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatDate(stepStart(c.date, c.step), "yyyy-mm-dd hh:nn:ss"), c.expected);
    }
}

TEST(VbDate, NowComesFromTheInjectedClockInWholeSeconds)
{
    // The clock reads 14:07:09.6, so Now rounds to 14:07:10 and Today keeps only the day, 45356.
    setClock([] { return VbDate(45356 + (14 * 3600 + 7 * 60 + 9.6) / 86400.0); });
    EXPECT_EQ(Now().serial, makeDate(2024, 3, 5, 14, 7, 10).serial);
    EXPECT_EQ(Today().serial, 45356.0);
    // With the real clock restored, the checks are only that Now lies after serial 45000 and falls
    // on a whole second.
    setClock({});
    EXPECT_GT(Now().serial, 45000.0);
    EXPECT_EQ(Now().serial, roundToSecond(Now()).serial);
}

TEST(VbDate, NowFollowsAChangeOfTimeZoneWithinTheSameSecond)
{
    int64_t utc = 0;
    {
        const ScopedTimeZone zone("UTC0");
        utc = toSeconds(Now());
    }
    // In the POSIX form XYZ-10, the negative sign puts the zone ten hours east of UTC, so Now,
    // read in local time, moves by 36000 seconds from the UTC0 reading.
    const ScopedTimeZone zone("XYZ-10");
    // Ten hours ahead, give or take the second that may have begun in between.
    EXPECT_NEAR(double(toSeconds(Now()) - utc), 36000.0, 1.0);
}
