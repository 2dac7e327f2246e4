/*
 * Checks the relative date ranges and UTC conversions used by imports against a fixed clock. The
 * first test resolves each named range at chosen moments in the Europe/Berlin zone, covering leap
 * days, year ends and both daylight saving changes. The second checks the full list of names and
 * that unknown names leave the range untouched. The others cover truncation to hour, minute and
 * day steps, quarter bounds, and how each UtcDisplay zone converts to UTC and reads the current
 * time. A FixedClock must outlive every call that reads vb::Now.
 */
#include "import/DateRanges.h"

#include <gtest/gtest.h>

#include "foundation/TimeUtils.h"
#include "foundation/tests/ScopedTimeZone.h"

using importing::RelativeDates::ApplyRelativeDateSetting;
using vb::makeDate;

namespace {

// Formats to the second, so a stray second or minute in a result shows up in the comparison.
std::string text(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

// Runs fn with the clock stopped at now.
struct FixedClock
{
    // Installs a clock that always returns now; the destructor puts back the normal clock with an
    // empty function, so each scope restores it even when an assertion ends the test early.
    explicit FixedClock(vb::VbDate now)
    {
        vb::setClock([now] { return now; });
    }
    ~FixedClock() { vb::setClock({}); }
};

} // namespace

TEST(RelativeDates, RangesUnderAFixedClock)
{
    struct Case
    {
        const char* name;
        vb::VbDate now;
        const char* start;
        const char* end;
    };
    // Examples: LAST HOUR at 10:59:59 truncates to 10:00 and steps one hour back. TODAY drops the
    // seconds of now. YESTERDAY on 1 March lands on the leap day. 30 DAYS 7 DAYS AGO on 31 May
    // ends seven days back, on 24 May, and starts thirty days before that. Names match in any
    // case, and both the QUATER and quarter spellings resolve.
    const Case cases[] = {
        {"LAST HOUR", makeDate(2024, 5, 15, 10, 0, 0), "2024-05-15 09:00:00", "2024-05-15 10:00:00"},
        {"LAST HOUR", makeDate(2024, 5, 15, 10, 59, 59), "2024-05-15 09:00:00", "2024-05-15 10:00:00"},
        {"TODAY", makeDate(2024, 5, 15, 0, 0, 30), "2024-05-15 00:00:00", "2024-05-15 00:00:00"},
        {"TODAY", makeDate(2024, 5, 15, 14, 20, 59), "2024-05-15 00:00:00", "2024-05-15 14:20:00"},
        {"YESTERDAY", makeDate(2024, 3, 1, 8, 0, 0), "2024-02-29 00:00:00", "2024-03-01 00:00:00"},
        {"YESTERDAY AND TODAY", makeDate(2024, 1, 1, 0, 5, 0), "2023-12-31 00:00:00", "2024-01-01 00:05:00"},
        {"LAST 7 DAYS", makeDate(2024, 3, 3, 12, 0, 0), "2024-02-25 00:00:00", "2024-03-03 00:00:00"},
        {"LAST MONTH", makeDate(2024, 3, 31, 12, 0, 0), "2024-02-01 00:00:00", "2024-03-01 00:00:00"},
        {"LAST MONTH", makeDate(2024, 1, 10, 12, 0, 0), "2023-12-01 00:00:00", "2024-01-01 00:00:00"},
        {"MONTH TO DATE", makeDate(2024, 3, 31, 12, 0, 0), "2024-03-01 00:00:00", "2024-03-31 00:00:00"},
        {"LAST QUATER", makeDate(2024, 5, 15, 12, 0, 0), "2024-01-01 00:00:00", "2024-04-01 00:00:00"},
        {"LAST QUATER", makeDate(2024, 1, 10, 12, 0, 0), "2023-10-01 00:00:00", "2024-01-01 00:00:00"},
        {"last quarter", makeDate(2024, 12, 31, 23, 0, 0), "2024-07-01 00:00:00", "2024-10-01 00:00:00"},
        {"QUATER TO DATE", makeDate(2024, 5, 15, 12, 0, 0), "2024-04-01 00:00:00", "2024-05-15 00:00:00"},
        {"Quarter To Date", makeDate(2024, 3, 31, 12, 0, 0), "2024-01-01 00:00:00", "2024-03-31 00:00:00"},
        {"LAST YEAR", makeDate(2024, 1, 1, 0, 0, 1), "2023-01-01 00:00:00", "2024-01-01 00:00:00"},
        {"LAST YEAR", makeDate(2024, 12, 31, 23, 59, 59), "2023-01-01 00:00:00", "2024-01-01 00:00:00"},
        {"YEAR TO DATE", makeDate(2024, 2, 29, 9, 0, 0), "2024-01-01 00:00:00", "2024-02-29 00:00:00"},
        {"LAST 30 DAYS", makeDate(2024, 3, 1, 9, 0, 0), "2024-01-31 00:00:00", "2024-03-01 00:00:00"},
        {"LAST 180 DAYS", makeDate(2024, 5, 31, 9, 0, 0), "2023-12-03 00:00:00", "2024-05-31 00:00:00"},
        {"30 DAYS 7 DAYS AGO", makeDate(2024, 5, 31, 14, 20, 0), "2024-04-24 00:00:00", "2024-05-24 00:00:00"},
        {"180 DAYS 3 DAYS AGO", makeDate(2024, 5, 31, 14, 20, 0), "2023-11-30 00:00:00", "2024-05-28 00:00:00"},
        {"ALL", makeDate(2024, 5, 31, 14, 20, 45), "1970-01-01 00:00:00", "2024-05-31 14:20:00"},
        // Spring forward in Berlin: 02:00 to 03:00 does not exist there, the ranges stay wall-clock times.
        {"LAST HOUR", makeDate(2024, 3, 31, 3, 10, 0), "2024-03-31 02:00:00", "2024-03-31 03:00:00"},
        {"YESTERDAY AND TODAY", makeDate(2024, 3, 31, 3, 10, 0), "2024-03-30 00:00:00", "2024-03-31 03:10:00"},
        // Fall back: 02:00 to 03:00 happens twice.
        {"LAST HOUR", makeDate(2024, 10, 27, 2, 30, 0), "2024-10-27 01:00:00", "2024-10-27 02:00:00"},
    };
    // One zone serves every case, so the last three cases fall on the Berlin daylight saving
    // changes.
    ScopedTimeZone berlin("Europe/Berlin");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + text(c.now));
        // Each case gets a new clock, and its destructor runs at the end of the iteration.
        FixedClock clock(c.now);
        vb::VbDate start;
        vb::VbDate end;
        // vb::Now() reads the fixed clock, so now is exactly the moment of the case.
        ASSERT_TRUE(ApplyRelativeDateSetting(c.name, vb::Now(), start, end));
        EXPECT_EQ(text(start), c.start);
        EXPECT_EQ(text(end), c.end);
    }
}

TEST(RelativeDates, EveryListedNameIsKnownAndOthersLeaveTheRangeAlone)
{
    const std::vector<std::string>& names = importing::RelativeDates::Names();
    // The count and the indices checked below pin the order of the list, not only its contents.
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(names[importing::RelativeDates::DefaultIndex], "YESTERDAY AND TODAY");
    EXPECT_EQ(names[17], "30 DAYS 3 DAYS AGO");
    EXPECT_EQ(names[34], "180 DAYS 7 DAYS AGO");
    EXPECT_EQ(names[35], "ALL");
    const vb::VbDate now = makeDate(2024, 5, 31, 14, 20, 0);
    for (const std::string& name : names) {
        vb::VbDate start;
        vb::VbDate end;
        // Every listed name must resolve, and to a range that InOrder accepts.
        EXPECT_TRUE(ApplyRelativeDateSetting(name, now, start, end)) << name;
        EXPECT_TRUE(importing::RelativeDates::InOrder(start, end)) << name;
    }
    // Near misses: an unlisted day count, an unlisted offset, an unknown word, the empty name and
    // a name with a trailing blank must all fail.
    for (const char* unknown : {"LAST 10 DAYS", "30 DAYS 4 DAYS AGO", "NEXT WEEK", "", "LAST HOUR "}) {
        // Arbitrary serials, checked afterwards to prove that a failed lookup writes neither
        // output.
        vb::VbDate start(1.5);
        vb::VbDate end(2.5);
        EXPECT_FALSE(ApplyRelativeDateSetting(unknown, now, start, end)) << unknown;
        EXPECT_EQ(start.serial, 1.5);
        EXPECT_EQ(end.serial, 2.5);
    }
}

TEST(RelativeDates, TruncateToStepAndQuarterBounds)
{
    const vb::VbDate d = makeDate(2024, 8, 20, 13, 47, 59);
    EXPECT_EQ(text(importing::RelativeDates::TruncateToStep(d, importing::RelativeDates::HourStep)),
              "2024-08-20 13:00:00");
    EXPECT_EQ(text(importing::RelativeDates::TruncateToStep(d, importing::RelativeDates::MinuteStep)),
              "2024-08-20 13:47:00");
    // A step of 1 truncates to midnight for this date.
    EXPECT_EQ(text(importing::RelativeDates::TruncateToStep(d, 1)), "2024-08-20 00:00:00");
    vb::VbDate start;
    vb::VbDate end;
    // The bounds are those of the quarter before the one holding the date: January to April for a
    // date in May.
    importing::RelativeDates::GetQuarterBounds(makeDate(2024, 5, 31), start, end);
    EXPECT_EQ(text(start), "2024-01-01 00:00:00") << "31 May steps back to 29 February";
    EXPECT_EQ(text(end), "2024-04-01 00:00:00");
}

TEST(UtcDisplay, EachZoneConvertsToUtcAndMeasuresNowThere)
{
    using importing::UtcDisplay::Zone;
    ScopedTimeZone newYork("America/New_York");
    // Clears any server clock offset, so zoneNow depends only on the fixed clock and the zone.
    foundation::TimeUtils::ResetServerClockOffset();
    const vb::VbDate winter = makeDate(2024, 1, 15, 0, 0, 0);
    const vb::VbDate summer = makeDate(2024, 7, 15, 0, 0, 0);
    // The third argument is an offset in minutes. Collector subtracts it, so -300 adds five hours
    // and 330 moves midnight back to 18:30 of the previous day. Utc leaves the time as it is, and
    // Interface uses the process zone instead: five hours in winter and four in summer for New
    // York.
    EXPECT_EQ(text(importing::UtcDisplay::toUtc(Zone::Utc, winter, -300).value()), "2024-01-15 00:00:00");
    EXPECT_EQ(text(importing::UtcDisplay::toUtc(Zone::Collector, winter, -300).value()), "2024-01-15 05:00:00");
    EXPECT_EQ(text(importing::UtcDisplay::toUtc(Zone::Collector, winter, 330).value()), "2024-01-14 18:30:00");
    EXPECT_EQ(text(importing::UtcDisplay::toUtc(Zone::Interface, winter, 0).value()), "2024-01-15 05:00:00");
    EXPECT_EQ(text(importing::UtcDisplay::toUtc(Zone::Interface, summer, 0).value()), "2024-07-15 04:00:00");

    FixedClock clock(makeDate(2024, 7, 15, 8, 30, 0)); // New York local time, 12:30 UTC
    // zoneNow for Collector adds the offset to UTC, 12:30 plus 60 minutes, and for Interface gives
    // the local wall time.
    EXPECT_EQ(text(importing::UtcDisplay::zoneNow(Zone::Utc, 0)), "2024-07-15 12:30:00");
    EXPECT_EQ(text(importing::UtcDisplay::zoneNow(Zone::Collector, 60)), "2024-07-15 13:30:00");
    EXPECT_EQ(text(importing::UtcDisplay::zoneNow(Zone::Interface, 60)), "2024-07-15 08:30:00");
    // Round trip: for each zone, toUtc undoes what zoneNow produced.
    for (Zone zone : {Zone::Utc, Zone::Collector, Zone::Interface}) {
        EXPECT_EQ(text(importing::UtcDisplay::toUtc(zone, importing::UtcDisplay::zoneNow(zone, 60), 60).value()),
                  "2024-07-15 12:30:00")
            << "now, measured in a zone and shown back in UTC, is the true UTC time";
    }
}
