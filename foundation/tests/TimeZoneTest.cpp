/*
 * Checks that the vb date layer takes each date's own offset from the zone named by TZ, not one
 * offset for the whole run. The TimeZone fixture keeps a ScopedTimeZone alive until the test ends.
 * check compares three views of one local time, its offset, FormatUtcTimestamp, and ToUTC
 * formatted by hand, and all three must agree.
 */
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/VbDate.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vb;

namespace {

// Sets TZ for one test; the previous value comes back when the test ends.
class TimeZone : public ::testing::Test
{
  protected:
    // emplace builds the ScopedTimeZone in place, since it can be neither copied nor assigned.
    void use(const char* zone) { m_zone.emplace(zone); }

  private:
    std::optional<ScopedTimeZone> m_zone;
};

struct Case
{
    const char* name;
    VbDate local;
    int32_t offset;
    const char* utc;
};

void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetUTCOffsetSeconds(c.local), c.offset);
    EXPECT_EQ(FormatUtcTimestamp(c.local), c.utc);
    EXPECT_EQ(FormatDate(ToUTC(c.local), "yyyy-mm-ddThh:mm:ssZ"), c.utc);
}

} // namespace

TEST_F(TimeZone, NewYorkUsesEachDatesOwnOffset)
{
    use("America/New_York");
    // The year-end case moves the date as well: 20:00 at -18000 is 01:00 on the next day in UTC.
    const Case cases[] = {
        {"winter", makeDate(2024, 1, 15, 12), -18000, "2024-01-15T17:00:00Z"},
        {"summer", makeDate(2024, 7, 15, 12), -14400, "2024-07-15T16:00:00Z"},
        {"just before spring forward", makeDate(2024, 3, 10, 1, 59, 59), -18000, "2024-03-10T06:59:59Z"},
        {"non-existent 02:30 takes daylight", makeDate(2024, 3, 10, 2, 30), -14400, "2024-03-10T06:30:00Z"},
        {"after spring forward", makeDate(2024, 3, 10, 3, 0), -14400, "2024-03-10T07:00:00Z"},
        {"ambiguous 01:30 takes daylight", makeDate(2024, 11, 3, 1, 30), -14400, "2024-11-03T05:30:00Z"},
        {"after fall back", makeDate(2024, 11, 3, 2, 0), -18000, "2024-11-03T07:00:00Z"},
        {"01:59 before the 2024 change", makeDate(2024, 3, 10, 1, 59), -18000, "2024-03-10T06:59:00Z"},
        {"02:00 of the 2024 change is daylight", makeDate(2024, 3, 10, 2, 0), -14400, "2024-03-10T06:00:00Z"},
        {"2006 rules: 2 April 02:00 is daylight", makeDate(2006, 4, 2, 2, 0), -14400, "2006-04-02T06:00:00Z"},
        {"2006 rules: 29 October 01:59 still daylight", makeDate(2006, 10, 29, 1, 59), -14400, "2006-10-29T05:59:00Z"},
        {"2006 rules: 29 October 02:00 standard", makeDate(2006, 10, 29, 2, 0), -18000, "2006-10-29T07:00:00Z"},
        {"across the year end in UTC", makeDate(2024, 12, 31, 20), -18000, "2025-01-01T01:00:00Z"},
    };
    for (const Case& c : cases) {
        check(c);
    }
    EXPECT_EQ(FromUTC(makeDate(2024, 7, 15, 16)).serial, makeDate(2024, 7, 15, 12).serial);
    // 06:30 UTC is 01:30 local at daylight time, -14400, the first of the two 01:30s in the
    // repeated hour.
    EXPECT_EQ(FromUTC(makeDate(2024, 11, 3, 6, 30)).serial, makeDate(2024, 11, 3, 1, 30).serial);
    EXPECT_EQ(fromUnixTime(1721059200).serial, makeDate(2024, 7, 15, 12).serial); // 2024-07-15 16:00 UTC
    EXPECT_EQ(fromUnixTime(1705338000).serial, makeDate(2024, 1, 15, 12).serial); // 2024-01-15 17:00 UTC

    // EXPECT_EQ does not stop the test, so setClock({}) still resets the clock even after a failed
    // check.
    setClock([] { return makeDate(2024, 7, 15, 12); });
    EXPECT_EQ(GetUTCOffsetSeconds(), -14400);
    EXPECT_EQ(ToUTC().serial, makeDate(2024, 7, 15, 16).serial);
    setClock({});
}

TEST_F(TimeZone, SydneyIsAheadWithDaylightInTheSouthernSummer)
{
    use("Australia/Sydney");
    // With an offset of +11 hours, local midnight lands at 13:00 of the previous UTC day.
    const Case cases[] = {
        {"summer (daylight)", makeDate(2024, 1, 15, 12), 39600, "2024-01-15T01:00:00Z"},
        {"winter", makeDate(2024, 7, 15, 12), 36000, "2024-07-15T02:00:00Z"},
        {"non-existent 02:30 in October", makeDate(2024, 10, 6, 2, 30), 39600, "2024-10-05T15:30:00Z"},
        {"ambiguous 02:30 in April", makeDate(2024, 4, 7, 2, 30), 39600, "2024-04-06T15:30:00Z"},
        {"local midnight is the previous UTC day", makeDate(2024, 3, 5), 39600, "2024-03-04T13:00:00Z"},
    };
    for (const Case& c : cases) {
        check(c);
    }
    EXPECT_EQ(FromUTC(makeDate(2024, 7, 15, 2)).serial, makeDate(2024, 7, 15, 12).serial);
}

TEST_F(TimeZone, UtcHasNoOffset)
{
    use("UTC");
    // UTC has no daylight rule, so the offset is 0 and the timestamp keeps the local fields.
    EXPECT_EQ(GetUTCOffsetSeconds(makeDate(2024, 3, 5, 14, 7, 9)), 0);
    EXPECT_EQ(FormatUtcTimestamp(makeDate(2024, 3, 5, 14, 7, 9)), "2024-03-05T14:07:09Z");
}
