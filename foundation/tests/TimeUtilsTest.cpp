/*
 * Tests the TimeUtils layer over the vb date functions: UTC offsets and conversions for real zones
 * set through TZ, the fixed US and Australian daylight rules, shifts by an explicit offset in
 * minutes, and the server clock offset measured through a query callback. ScopedClock and
 * ScopedTimeZone swap the process-wide clock and zone for one test and put them back when they go
 * out of scope.
 */
#include "foundation/TimeUtils.h"

#include "foundation/tests/RaisedError.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using vb::makeDate;
using vb::VbDate;
namespace TimeUtils = foundation::TimeUtils;

namespace {

// A fixed clock for one test.
class ScopedClock
{
  public:
    explicit ScopedClock(VbDate now)
    {
        // The lambda captures the date by value, so every call of the clock returns the same
        // instant. The empty function passed in the destructor gives the real clock back.
        vb::setClock([now] { return now; });
    }
    ~ScopedClock() { vb::setClock({}); }
};

struct OffsetCase
{
    const char* name;
    VbDate local;
    int32_t offset;
};

// Checks both views of each case under one zone: the offset itself, and that ToUTC subtracts it.
// For example, a New York winter offset of -18000 turns local 01:59 into 06:59 UTC.
void expectOffsets(const char* zone, std::initializer_list<OffsetCase> cases)
{
    ScopedTimeZone tz(zone);
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(std::string(zone) + ": " + c.name);
        EXPECT_EQ(TimeUtils::GetUTCOffsetSeconds(c.local), c.offset);
        EXPECT_EQ(vb::toSeconds(TimeUtils::ToUTC(c.local)), vb::toSeconds(c.local) - c.offset);
    }
}

} // namespace

TEST(TimeUtils, NewYorkKeepsTheUsEdges)
{
    // Local times that do not exist (the skipped hour in March) and local times that occur twice
    // (the repeated hour in November) are both expected to take daylight time, -14400. The 2006
    // cases expect daylight time from 2 April to 29 October, with March still at -18000.
    expectOffsets("America/New_York",
                  {
                      {"2024 before the spring change", makeDate(2024, 3, 10, 1, 59), -18000},
                      {"2024 spring change (no such local time)", makeDate(2024, 3, 10, 2, 0), -14400},
                      {"2024 summer", makeDate(2024, 7, 1, 12, 0), -14400},
                      {"2024 repeated hour takes daylight time", makeDate(2024, 11, 3, 1, 30), -14400},
                      {"2024 autumn change", makeDate(2024, 11, 3, 2, 0), -18000},
                      {"2006 before 2 April", makeDate(2006, 4, 2, 1, 59), -18000},
                      {"2006 from 2 April", makeDate(2006, 4, 2, 2, 0), -14400},
                      {"2006 last daylight minute", makeDate(2006, 10, 29, 1, 59), -14400},
                      {"2006 until 29 October", makeDate(2006, 10, 29, 2, 0), -18000},
                      {"2006 March is winter", makeDate(2006, 3, 12, 12, 0), -18000},
                  });
}

TEST(TimeUtils, SydneyFollowsTheRealRule)
{
    // The local change falls at 02:00 in October and at 03:00 in April. The skipped 02:30 and the
    // repeated 02:30 both resolve to daylight time, 39600.
    expectOffsets("Australia/Sydney",
                  {
                      {"5 October 2024 23:59", makeDate(2024, 10, 5, 23, 59), 36000},
                      {"6 October 2024 midnight, before the 02:00 change", makeDate(2024, 10, 6, 0, 0), 36000},
                      {"6 October 2024 02:30 does not exist", makeDate(2024, 10, 6, 2, 30), 39600},
                      {"6 October 2024 03:00", makeDate(2024, 10, 6, 3, 0), 39600},
                      {"6 April 2025 00:01 still daylight", makeDate(2025, 4, 6, 0, 1), 39600},
                      {"6 April 2025 02:30 repeated, daylight", makeDate(2025, 4, 6, 2, 30), 39600},
                      {"6 April 2025 03:00 standard", makeDate(2025, 4, 6, 3, 0), 36000},
                      {"January is summer", makeDate(2025, 1, 15, 12, 0), 39600},
                  });
}

TEST(TimeUtils, ZoneWithoutDaylightTimeGivesItsBaseOffset)
{
    // 19800 seconds is five and a half hours, the same in both seasons.
    expectOffsets("Asia/Kolkata",
                  {
                      {"winter", makeDate(2024, 1, 15, 12, 0), 19800},
                      {"summer", makeDate(2024, 7, 15, 12, 0), 19800},
                  });
}

TEST(TimeUtils, WithoutADateTheClockIsUsed)
{
    ScopedTimeZone tz("America/New_York");
    ScopedClock clock(makeDate(2024, 1, 15, 8, 30));
    // With no argument, the offset and ToUTC use the injected clock: 08:30 in January at -18000 is
    // 13:30 UTC.
    EXPECT_EQ(TimeUtils::GetUTCOffsetSeconds(), -18000);
    EXPECT_EQ(vb::toSeconds(TimeUtils::ToUTC()), vb::toSeconds(makeDate(2024, 1, 15, 13, 30)));
}

TEST(TimeUtils, FixedDaylightRules)
{
    struct Case
    {
        const char* name;
        VbDate date;
        bool us;
        bool australia;
    };
    // The fixed rules differ from the zone tests at the Australian edges: the expected values
    // switch at midnight of the change day, not at 02:00 or 03:00. The US edges stay at 02:00.
    const Case cases[] = {
        {"US 2024 start minus a minute", makeDate(2024, 3, 10, 1, 59), false, true},
        {"US 2024 start", makeDate(2024, 3, 10, 2, 0), true, true},
        {"US 2024 end minus a minute", makeDate(2024, 11, 3, 1, 59), true, true},
        {"US 2024 end", makeDate(2024, 11, 3, 2, 0), false, true},
        {"US 2006 start", makeDate(2006, 4, 2, 2, 0), true, false},
        {"US 2006 end", makeDate(2006, 10, 29, 2, 0), false, true},
        {"AU 2024 start at midnight", makeDate(2024, 10, 6, 0, 0), true, true},
        {"AU 2024 day before", makeDate(2024, 10, 5, 23, 59), true, false},
        {"AU 2025 end at midnight", makeDate(2025, 4, 6, 0, 0), true, true},
        {"AU 2025 end plus a minute", makeDate(2025, 4, 6, 0, 1), true, false},
        // Before 30 December 1899 the edges are 2:00 on their own days too.
        {"US 1890 start minus a minute", makeDate(1890, 4, 6, 1, 59), false, false},
        {"US 1890 start", makeDate(1890, 4, 6, 2, 0), true, false},
        {"US 1890 end minus a minute", makeDate(1890, 10, 26, 1, 59), true, true},
        {"US 1890 end", makeDate(1890, 10, 26, 2, 0), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeUtils::IsDaylightSavingUS(c.date), c.us);
        EXPECT_EQ(TimeUtils::IsDaylightSavingAustralia(c.date), c.australia);
    }
}

// Serials below 0 keep a positive time of day: a shift must move that time, not the raw serial.
TEST(TimeUtils, AZoneOffsetMovesTheTimeTheSameWayOnBothSidesOfSerialZero)
{
    struct Case
    {
        const char* name;
        VbDate local;
        double offsetMinutes; // local = UTC + offset
        VbDate utc;
    };
    // A raw shift of serial -1.5 (29 December 12:00) by one hour east would give -1.5417, which
    // reads as day -1 at 13:00, an hour the wrong way. The expected 11:00 shows that the time of
    // day is moved instead.
    const Case cases[] = {
        {"east, the day before day 0", makeDate(1899, 12, 29, 12, 0, 0), 60, makeDate(1899, 12, 29, 11, 0, 0)},
        {"west, the day before day 0", makeDate(1899, 12, 29, 12, 0, 0), -300, makeDate(1899, 12, 29, 17, 0, 0)},
        {"east, back across day 0", makeDate(1899, 12, 30, 0, 30, 0), 60, makeDate(1899, 12, 29, 23, 30, 0)},
        {"west, forward across day 0", makeDate(1899, 12, 29, 23, 30, 0), -60, makeDate(1899, 12, 30, 0, 30, 0)},
        {"half an hour east at midnight of day 0",
         makeDate(1899, 12, 30, 0, 0, 0),
         30,
         makeDate(1899, 12, 29, 23, 30, 0)},
        {"after day 0", makeDate(1899, 12, 31, 1, 0, 0), 90, makeDate(1899, 12, 30, 23, 30, 0)},
        {"the first day of the year 1000", makeDate(1000, 1, 1, 0, 30, 0), -345, makeDate(1000, 1, 1, 6, 15, 0)},
        {"the last second of 9999", makeDate(9999, 12, 31, 23, 59, 59), 840, makeDate(9999, 12, 31, 9, 59, 59)},
        {"seconds kept", makeDate(1850, 6, 1, 0, 0, 7), 330, makeDate(1850, 5, 31, 18, 30, 7)},
    };
    // Comparing text formatted to the second keeps differences below a second from failing the
    // test and makes a failure readable.
    const auto text = [](VbDate d) { return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(TimeUtils::ZoneToUTC(c.local, c.offsetMinutes)), text(c.utc));
        EXPECT_EQ(text(TimeUtils::UTCToZone(c.utc, c.offsetMinutes)), text(c.local));
    }

    // This computer's zone goes the same way.
    ScopedTimeZone plusOne("Etc/GMT-1");
    // Etc/GMT-1 is one hour east of UTC, because the sign in Etc zone names is reversed, so the
    // same shift appears through ToUTC and FromUTC.
    EXPECT_EQ(text(TimeUtils::ToUTC(makeDate(1899, 12, 29, 12, 0, 0))), "1899-12-29 11:00:00");
    EXPECT_EQ(text(vb::FromUTC(makeDate(1899, 12, 29, 23, 30, 0))), "1899-12-30 00:30:00");

    // 1440 minutes is exactly one day, which the message says no zone reaches.
    EXPECT_EQ(errorOf([] { TimeUtils::ZoneToUTC(makeDate(2024, 1, 1), 1440); }), vb::err::InvalidProcedureCall)
        << "no zone is a day or more away from UTC";
}

TEST(TimeUtils, ServerTimeIsMeasuredOnTheSecondCall)
{
    // The offset is shared state that survives between tests, so it is cleared first.
    TimeUtils::ResetServerClockOffset();
    const VbDate now = makeDate(2024, 5, 1, 10, 0, 0);
    ScopedClock clock(now);

    int calls = 0;
    // The callback is asked twice and only the second answer counts: 10:01:30 against the clock's
    // 10:00:00 gives an offset of 90 seconds.
    EXPECT_TRUE(TimeUtils::SyncServerTime([&]() -> vb::Variant {
        ++calls;
        // The warm-up answer is ignored.
        return calls == 1 ? vb::Variant(makeDate(2000, 1, 1)) : vb::Variant(makeDate(2024, 5, 1, 10, 1, 30));
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TimeUtils::ServerClockOffset(), 90);
    EXPECT_EQ(vb::toSeconds(TimeUtils::GetServerNow()), vb::toSeconds(now) + 90);

    // A null answer, an error or no connection leave the offset as it was.
    EXPECT_FALSE(TimeUtils::SyncServerTime([]() -> vb::Variant { return vb::Null; }));
    EXPECT_FALSE(TimeUtils::SyncServerTime([]() -> vb::Variant { vb::raiseError(3704, "Operation is not allowed"); }));
    // An empty function, the no-connection case, also returns false.
    EXPECT_FALSE(TimeUtils::SyncServerTime({}));
    EXPECT_EQ(TimeUtils::ServerClockOffset(), 90);

    // Resetting brings the offset back to 0, so GetServerNow falls back to the clock and no offset
    // carries into later tests.
    TimeUtils::ResetServerClockOffset();
    EXPECT_EQ(vb::toSeconds(TimeUtils::GetServerNow()), vb::toSeconds(now));
}

TEST(TimeUtils, TrimAtNull)
{
    // The explicit length 27 keeps the two NULs and the bytes after them in the string. Only text
    // up to the first NUL survives, and a NUL at the start gives empty text.
    EXPECT_EQ(TimeUtils::TrimAtNull(std::string("Eastern Standard Time\0\0junk", 27)), "Eastern Standard Time");
    EXPECT_EQ(TimeUtils::TrimAtNull("no terminator"), "no terminator");
    EXPECT_EQ(TimeUtils::TrimAtNull(std::string("\0x", 2)), "");
}
