/*
 * Checks the variable-type code functions against fixed tables of expected results. Each code is
 * checked for its type name, interval name, value table, slots per day and slot start. The group
 * tests decide whether a code belongs to an interval or a kind. Slot starts are also checked at
 * slot edges, on both sides of serial date 0 and with a day-start offset in minutes. Each case is
 * one row checked in a loop under a trace naming the code or case, so a failure shows which row
 * broke.
 */
#include "target/VarTypeFunctions.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>

using namespace target::VarTypeFunctions;
using vb::makeDate;

namespace {

// Dates are compared as text to the second, so a failure shows both times readably.
std::string timeOf(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

} // namespace

TEST(VarTypeFunctions, EveryCodeMapsToItsIntervalKindTableAndSlot)
{
    struct Case
    {
        const char* code;
        const char* typeName;
        const char* intervalName;
        const char* table;
        int32_t slots;
        const char* slotOf134729; // slot start of 5 March 2024 13:47:29
    };
    // Every letter of every group, the empty code, a lower-case and an unknown code, and a two-letter run.
    const Case cases[] = {
        {"P", "Parameter", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
        {"C", "Calculated", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
        {"T", "Text Parameter", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
        {"4", "Parameter", "4 Hours", "DATADD4", 6, "2024-03-05 12:00:00"},
        {"G", "Calculated", "4 Hours", "DATADD4", 6, "2024-03-05 12:00:00"},
        {"E", "Text Parameter", "4 Hours", "DATADD4", 6, "2024-03-05 12:00:00"},
        {"H", "Parameter", "Hour", "DATADDH", 24, "2024-03-05 13:00:00"},
        {"N", "Calculated", "Hour", "DATADDH", 24, "2024-03-05 13:00:00"},
        {"B", "Text Parameter", "Hour", "DATADDH", 24, "2024-03-05 13:00:00"},
        {"3", "Parameter", "30 Minutes", "DATADD3", 48, "2024-03-05 13:30:00"},
        {"W", "Calculated", "30 Minutes", "DATADD3", 48, "2024-03-05 13:30:00"},
        {"Q", "Text Parameter", "30 Minutes", "DATADD3", 48, "2024-03-05 13:30:00"},
        {"F", "Parameter", "15 Minutes", "DATADDF", 96, "2024-03-05 13:45:00"},
        {"V", "Calculated", "15 Minutes", "DATADDF", 96, "2024-03-05 13:45:00"},
        {"X", "Text Parameter", "15 Minutes", "DATADDF", 96, "2024-03-05 13:45:00"},
        {"5", "Parameter", "5 Minutes", "DATADD5", 288, "2024-03-05 13:45:00"},
        {"Y", "Calculated", "5 Minutes", "DATADD5", 288, "2024-03-05 13:45:00"},
        {"R", "Text Parameter", "5 Minutes", "DATADD5", 288, "2024-03-05 13:45:00"},
        {"1", "Parameter", "Minute", "DATADD1", 1440, "2024-03-05 13:47:00"},
        {"S", "Calculated", "Minute", "DATADD1", 1440, "2024-03-05 13:47:00"},
        {"A", "Text Parameter", "Minute", "DATADD1", 1440, "2024-03-05 13:47:00"},
        // Second codes answer 86400 without overflowing; no value table stores them.
        {"9", "Parameter", "Second", "DATADDX", 86400, "2024-03-05 13:47:29"},
        {"0", "Calculated", "Second", "DATADDX", 86400, "2024-03-05 13:47:29"},
        {"8", "Text Parameter", "Second", "DATADDX", 86400, "2024-03-05 13:47:29"},
        // The empty code is in every group: each function answers its first test.
        {"", "Parameter", "Day", "DATADDH", 24, "2024-03-05 12:00:00"},
        {"h", "Parameter", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
        {"Z", "Parameter", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
        {"HN", "Parameter", "Hour", "DATADDH", 24, "2024-03-05 13:00:00"},
        {"HB", "Parameter", "Day", "DATATBL", 1, "2024-03-05 00:00:00"},
    };
    // 13:47:29 gives a different slot start for each interval: 00:00 daily, 12:00 for four hours
    // (13 floors to 12), 13:00 hourly, and 13:30 for 30 minutes. It gives 13:45 for both 15 and 5
    // minutes (47 floors to 45), 13:47 by minute and 13:47:29 by second.
    const vb::VbDate at = makeDate(2024, 3, 5, 13, 47, 29);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("code '") + c.code + "'");
        EXPECT_EQ(VT_GetTypeName(c.code), c.typeName);
        EXPECT_EQ(VT_GetIntervalName(c.code), c.intervalName);
        EXPECT_EQ(VT_GetDataTableName(c.code), c.table);
        // The empty-code row expects the hourly table and 24 slots but a four-hour slot start of
        // 12:00, so the functions need not agree with each other for it; h, Z and HB get the Day
        // answers and HN the hourly ones.
        EXPECT_EQ(VT_GetIntervalsInDay(c.code), c.slots);
        EXPECT_EQ(timeOf(VT_TruncateToTimeIncrement(at, c.code)), c.slotOf134729);
    }
}

TEST(VarTypeFunctions, GroupTestsAreSubstringTestsWithExactCase)
{
    struct Case
    {
        const char* code;
        bool daily, fourHourly, hourly, halfHourly, quarterHourly, fiveMinute, minute, second;
        bool parameter, textParameter, calculated;
    };
    // The empty code belongs to every group and lower-case p to none; PC counts as daily but as
    // neither parameter nor calculated.
    const Case cases[] = {
        {"P", true, false, false, false, false, false, false, false, true, false, false},
        {"Q", false, false, false, true, false, false, false, false, false, true, false},
        {"S", false, false, false, false, false, false, true, false, false, false, true},
        {"0", false, false, false, false, false, false, false, true, false, false, true},
        {"", true, true, true, true, true, true, true, true, true, true, true},
        {"p", false, false, false, false, false, false, false, false, false, false, false},
        {"PC", true, false, false, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("code '") + c.code + "'");
        EXPECT_EQ(VT_IsDaily(c.code), c.daily);
        EXPECT_EQ(VT_IsFourHourly(c.code), c.fourHourly);
        EXPECT_EQ(VT_IsHourly(c.code), c.hourly);
        EXPECT_EQ(VT_IsHalfHourly(c.code), c.halfHourly);
        EXPECT_EQ(VT_IsQuarterHourly(c.code), c.quarterHourly);
        EXPECT_EQ(VT_IsFiveMinute(c.code), c.fiveMinute);
        EXPECT_EQ(VT_IsMinute(c.code), c.minute);
        EXPECT_EQ(VT_IsSecond(c.code), c.second);
        EXPECT_EQ(VT_IsParameter(c.code), c.parameter);
        EXPECT_EQ(VT_IsTextParameter(c.code), c.textParameter);
        EXPECT_EQ(VT_IsCalculated(c.code), c.calculated);
    }
}

TEST(VarTypeFunctions, SlotStartsAtTheEdgesOfTheirSlots)
{
    struct Case
    {
        const char* name;
        vb::VbDate at;
        const char* code;
        const char* expected;
    };
    // 13:44:59 falls in the 13:30 slot, while a serial 1e-9 day (about 86 microseconds) below
    // 13:45 still counts as 13:45. Likewise 0.3 seconds before midnight of 6 March lands in the
    // hour starting 00:00 on 6 March.
    const Case cases[] = {
        {"quarter hour, exactly on the edge", makeDate(2024, 3, 5, 13, 45, 0), "F", "2024-03-05 13:45:00"},
        {"quarter hour, a second before", makeDate(2024, 3, 5, 13, 44, 59), "F", "2024-03-05 13:30:00"},
        {"a hair below the minute counts as the minute",
         vb::VbDate(makeDate(2024, 3, 5, 13, 45, 0).serial - 1e-9),
         "F",
         "2024-03-05 13:45:00"},
        {"four hours, last slot", makeDate(2024, 3, 5, 23, 59, 59), "G", "2024-03-05 20:00:00"},
        {"four hours, first slot", makeDate(2024, 3, 5, 3, 59, 59), "4", "2024-03-05 00:00:00"},
        {"five minutes", makeDate(2024, 3, 5, 0, 4, 59), "5", "2024-03-05 00:00:00"},
        {"daily at 10:37", makeDate(2024, 3, 5, 10, 37, 0), "P", "2024-03-05 00:00:00"},
        {"hourly at 10:37", makeDate(2024, 3, 5, 10, 37, 0), "H", "2024-03-05 10:00:00"},
        {"a hair before midnight counts on the next day",
         vb::VbDate(makeDate(2024, 3, 6).serial - 0.3 / 86400),
         "H",
         "2024-03-06 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeOf(VT_TruncateToTimeIncrement(c.at, c.code)), c.expected);
    }
}

// Serials below 0 carry a positive time of day (-1.5 is 29 December 1899 12:00): every interval's slot stays
// on the date's own day on both sides of serial 0.
TEST(VarTypeFunctions, SlotStartsOnBothSidesOfSerialZeroForEveryInterval)
{
    // Codes in the order of each case's slots array: daily, four hours, hour, 30, 15 and 5
    // minutes, minute, second.
    const char* const codes[] = {"P", "4", "H", "3", "F", "5", "1", "9"};
    struct Case
    {
        const char* name;
        vb::VbDate at;
        std::array<const char*, 8> slots; // the slot's time of day for each code above, on the date's day
    };
    // Each case expects the same slots from the plain truncation and from the offset version with
    // offset 0. For 1899-12-28 06:07:08 that is 00:00, 04:00, 06:00 three times, 06:05, 06:07 and
    // 06:07:08.
    const Case cases[] = {
        {"1899-12-28 06:07:08",
         makeDate(1899, 12, 28, 6, 7, 8),
         {"00:00:00", "04:00:00", "06:00:00", "06:00:00", "06:00:00", "06:05:00", "06:07:00", "06:07:08"}},
        {"1899-12-29 12:34:56",
         makeDate(1899, 12, 29, 12, 34, 56),
         {"00:00:00", "12:00:00", "12:00:00", "12:30:00", "12:30:00", "12:30:00", "12:34:00", "12:34:56"}},
        {"1899-12-29 23:59:59",
         makeDate(1899, 12, 29, 23, 59, 59),
         {"00:00:00", "20:00:00", "23:00:00", "23:30:00", "23:45:00", "23:55:00", "23:59:00", "23:59:59"}},
        {"1899-12-30 00:00:00",
         vb::VbDate(0.0),
         {"00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:00"}},
        {"1899-12-30 12:34:56",
         makeDate(1899, 12, 30, 12, 34, 56),
         {"00:00:00", "12:00:00", "12:00:00", "12:30:00", "12:30:00", "12:30:00", "12:34:00", "12:34:56"}},
        {"1899-12-31 00:10:01",
         makeDate(1899, 12, 31, 0, 10, 1),
         {"00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:10:00", "00:10:00", "00:10:01"}},
    };
    for (const Case& c : cases) {
        // The expected date is the first ten characters of the case name, so every slot must stay
        // on that day.
        const std::string day = std::string(c.name).substr(0, 10);
        for (size_t i = 0; i < std::size(codes); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", code '" + codes[i] + "'");
            EXPECT_EQ(timeOf(VT_TruncateToTimeIncrement(c.at, codes[i])), day + " " + c.slots[i]);
            EXPECT_EQ(timeOf(VT_TruncateToTimeIncrementOffset(c.at, codes[i], 0)), day + " " + c.slots[i]);
        }
    }
    // The offset of a daily or unrecognised code moves the day start of that day.
    const vb::VbDate at = makeDate(1899, 12, 29, 12, 34, 56);
    // Daily P with offset 60 moves 00:00 back one hour into the previous day, unrecognised Z moves
    // it forward to 01:00, and hourly H keeps 12:00.
    EXPECT_EQ(timeOf(VT_TruncateToTimeIncrementOffset(at, "P", 60)), "1899-12-28 23:00:00");
    EXPECT_EQ(timeOf(VT_TruncateToTimeIncrementOffset(at, "Z", 60)), "1899-12-29 01:00:00");
    EXPECT_EQ(timeOf(VT_TruncateToTimeIncrementOffset(at, "H", 60)), "1899-12-29 12:00:00");
}

TEST(VarTypeFunctions, OffsetMovesOnlyDailyAndUnrecognisedDayStarts)
{
    struct Case
    {
        const char* code;
        double offset;
        const char* expected;
    };
    const vb::VbDate at = makeDate(2024, 3, 5, 13, 47, 29);
    // From 13:47:29, a daily code subtracts the offset from midnight (60 gives 23:00 the day
    // before, -90 gives 01:30). An unrecognised code adds it (Z with 60 gives 01:00, h with -60
    // gives 23:00 the day before). Intra-day codes and the empty code keep their plain slot start.
    const Case cases[] = {
        {"P", 60, "2024-03-04 23:00:00"},  // daily: moved back
        {"P", -90, "2024-03-05 01:30:00"}, // daily, west of UTC
        {"Z", 60, "2024-03-05 01:00:00"},  // unrecognised: moved forward
        {"h", -60, "2024-03-04 23:00:00"},
        {"H", 60, "2024-03-05 13:00:00"}, // intra-day codes ignore the offset
        {"F", -300, "2024-03-05 13:45:00"},
        {"", 60, "2024-03-05 12:00:00"},
    };
    for (const Case& c : cases) {
        // std::to_string prints the offset with six decimals, for example 60.000000.
        SCOPED_TRACE(std::string("code '") + c.code + "' offset " + std::to_string(c.offset));
        EXPECT_EQ(timeOf(VT_TruncateToTimeIncrementOffset(at, c.code, c.offset)), c.expected);
    }
}
