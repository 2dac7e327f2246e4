/*
 * Tests a slot walker that is set up by Init with a date range, a variable record, a collector
 * offset and an indirect flag, and is then stepped with IsEOF and MoveNext. Each step exposes the
 * slot's stamp, start and end. The record helper sets the type, interface type and start/stop
 * times of day, which shape each slot's window. The walk helper drains a manager into formatted
 * slots, so Init must come before any walk. The cases cover hourly and daily windows, next-day
 * windows, part slots, tiling across a leap day and across serial 0, daylight-saving days, a type
 * that throws, and the indirect offset.
 */
#include "import/CommonTypeDateManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonTypeVarRec.h"
#include "target/VarTypeFunctions.h"

using importing::CommonTypeDateManager;
using importing::CommonTypeVarRec;
using vb::makeDate;
using vb::VbDate;

namespace {

// Start and stop default to Null, which means no window inside the slot. The interface type
// defaults to SAME; the NEXT cases below show that any other value moves the stop to the following
// day.
std::shared_ptr<CommonTypeVarRec> record(const std::string& type,
                                         const vb::Variant& start = vb::Null,
                                         const vb::Variant& stop = vb::Null,
                                         const char* interfaceType = "SAME")
{
    auto rec = std::make_shared<CommonTypeVarRec>();
    rec->Vartype(type);
    rec->InterfaceType(vb::Variant(interfaceType));
    rec->StartTime(start);
    rec->StopTime(stop);
    return rec;
}

// Builds a time of day with no day part, the form in which start and stop times are held; seconds
// are always zero.
VbDate timeOfDay(int h, int m)
{
    return VbDate(vb::timeSerial(h, m, 0));
}

struct Slot
{
    // Holds the values as formatted text so that whole slots compare as strings and failures print
    // readably.
    std::string stamp, start, end;
};

std::vector<Slot> walk(CommonTypeDateManager& slots)
{
    // The format stops at minutes, because the expected texts carry no seconds; ends such as 18:01
    // still compare exactly.
    const char* p = "yyyy-mm-dd hh:nn";
    std::vector<Slot> out;
    // Reads from the manager's current position to EOF and never rewinds, so calling walk a second
    // time on the same manager returns an empty vector.
    for (; !slots.IsEOF(); slots.MoveNext()) {
        out.push_back({vb::FormatDate(slots.KestDRAVslotDateStamp(), p),
                       vb::FormatDate(slots.SlotStart(), p),
                       vb::FormatDate(slots.SlotEnd(), p)});
    }
    return out;
}

} // namespace

TEST(CommonTypeDateManager, WalksTheSlotsOfTheRange)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<CommonTypeVarRec> rec;
        VbDate start, end;
        int expectedCount;
        std::vector<Slot> expected; // first and last walked slot
    };
    // Worked daily SAME case: a 06:00-18:00 window gives slot ends at 18:01. With the end at 20:00
    // on the 3rd, the third day's window lies wholly before the end and is walked, giving 3 slots;
    // an end at 12:00 cuts that window off, giving 2. In the NEXT case the 06:00 stop falls on the
    // following day, so the one slot whose window ends inside the range is stamped the day before
    // the range start. Across midnight, 22:10 truncates to 22:00 and the hours 22, 23 and 00 are
    // walked. 10:01-10:14 completes no quarter hour, so no slot is walked.
    const Case cases[] = {
        {"hourly 00:00 to 06:00: the last slot ends on the end date",
         record("H"),
         makeDate(2024, 3, 1),
         makeDate(2024, 3, 1, 6),
         6,
         {{"2024-03-01 00:00", "2024-03-01 00:00", "2024-03-01 01:00"},
          {"2024-03-01 05:00", "2024-03-01 05:00", "2024-03-01 06:00"}}},
        {"hourly to 05:30: the part hour is not walked",
         record("H"),
         makeDate(2024, 3, 1),
         makeDate(2024, 3, 1, 5, 30),
         5,
         {{"2024-03-01 00:00", "2024-03-01 00:00", "2024-03-01 01:00"},
          {"2024-03-01 04:00", "2024-03-01 04:00", "2024-03-01 05:00"}}},
        {"hourly across midnight",
         record("H"),
         makeDate(2024, 3, 1, 22, 10),
         makeDate(2024, 3, 2, 1, 0),
         3,
         {{"2024-03-01 22:00", "2024-03-01 22:00", "2024-03-01 23:00"},
          {"2024-03-02 00:00", "2024-03-02 00:00", "2024-03-02 01:00"}}},
        {"hourly window 00:15 to 00:45 inside each slot",
         record("H", timeOfDay(0, 15), timeOfDay(0, 45)),
         makeDate(2024, 3, 1),
         makeDate(2024, 3, 1, 2),
         2,
         {{"2024-03-01 00:00", "2024-03-01 00:15", "2024-03-01 00:45"},
          {"2024-03-01 01:00", "2024-03-01 01:15", "2024-03-01 01:45"}}},
        {"daily SAME 06:00-18:00, end 20:00: the end day's window has passed",
         record("P", timeOfDay(6, 0), timeOfDay(18, 0)),
         makeDate(2024, 3, 1),
         makeDate(2024, 3, 3, 20),
         3,
         {{"2024-03-01 00:00", "2024-03-01 06:00", "2024-03-01 18:01"},
          {"2024-03-03 00:00", "2024-03-03 06:00", "2024-03-03 18:01"}}},
        {"daily SAME 06:00-18:00, end 12:00: no extra slot",
         record("P", timeOfDay(6, 0), timeOfDay(18, 0)),
         makeDate(2024, 3, 1),
         makeDate(2024, 3, 3, 12),
         2,
         {{"2024-03-01 00:00", "2024-03-01 06:00", "2024-03-01 18:01"},
          {"2024-03-02 00:00", "2024-03-02 06:00", "2024-03-02 18:01"}}},
        {"daily next-day 06:00-06:00: one slot, from the day before",
         record("P", timeOfDay(6, 0), timeOfDay(6, 0), "NEXT"),
         makeDate(2024, 3, 2),
         makeDate(2024, 3, 3),
         1,
         {{"2024-03-01 00:00", "2024-03-01 06:00", "2024-03-02 06:01"},
          {"2024-03-01 00:00", "2024-03-01 06:00", "2024-03-02 06:01"}}},
        {"daily next-day without window: each stamp its own day",
         record("P", vb::Null, vb::Null, "NEXT"),
         makeDate(2024, 3, 2),
         makeDate(2024, 3, 3),
         2,
         {{"2024-03-01 00:00", "2024-03-01 00:00", "2024-03-02 00:00"},
          {"2024-03-02 00:00", "2024-03-02 00:00", "2024-03-03 00:00"}}},
        {"quarter-hourly range inside one slot: nothing",
         record("F"),
         makeDate(2024, 3, 1, 10, 1),
         makeDate(2024, 3, 1, 10, 14),
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonTypeDateManager slots;
        // Offset 0 with false is the plain case: no collector offset and a direct range.
        ASSERT_TRUE(slots.Init(c.start, c.end, c.rec, 0, false));
        const std::vector<Slot> got = walk(slots);
        // ASSERT rather than EXPECT, so a wrong count ends the case before front and back are
        // read.
        ASSERT_EQ(static_cast<int>(got.size()), c.expectedCount);
        // Only the zero-slot case has no expected slots; front and back must not be read on an
        // empty vector.
        if (c.expected.empty()) {
            continue;
        }
        EXPECT_EQ(got.front().stamp, c.expected.front().stamp);
        EXPECT_EQ(got.front().start, c.expected.front().start);
        EXPECT_EQ(got.front().end, c.expected.front().end);
        EXPECT_EQ(got.back().stamp, c.expected.back().stamp);
        EXPECT_EQ(got.back().start, c.expected.back().start);
        EXPECT_EQ(got.back().end, c.expected.back().end);
    }
}

// Two days with a leap day, and two days across serial 0 from noon (negative serials carry a positive time of
// day: 12:00 on 29 December 1899 is -1.5).
TEST(CommonTypeDateManager, EveryIntervalTilesTwoDaysWithoutGapsOrOverlaps)
{
    struct Range
    {
        const char* name;
        VbDate first, last; // the first slot's start and the last slot's end
        std::vector<const char*> types;
    };
    // P is left out across serial 0 because those ranges begin at noon. A daily slot would start
    // at midnight, so the first-start check at noon could not hold.
    const Range ranges[] = {
        {"leap day", makeDate(2024, 2, 28), makeDate(2024, 3, 1), {"P", "4", "H", "3", "F", "5", "1"}},
        {"across serial 0", makeDate(1899, 12, 29, 12), makeDate(1899, 12, 31, 12), {"4", "H", "3", "F", "5", "1"}},
    };
    for (const Range& r : ranges) {
        for (const char* type : r.types) {
            SCOPED_TRACE(std::string(r.name) + ", type " + type);
            CommonTypeDateManager slots;
            // From a moment inside the first slot: the walk starts at that slot's start.
            ASSERT_TRUE(slots.Init(vb::DateAdd("s", 30, r.first), r.last, record(type), 0, false));
            // The expected count comes from VT_GetIntervalsInDay rather than being written out per
            // type, so two days always mean twice that value.
            const int32_t perDay = target::VarTypeFunctions::VT_GetIntervalsInDay(type);
            EXPECT_EQ(slots.NumberOfSlots(), 2 * perDay);
            VbDate expectedStart = r.first;
            int walked = 0;
            for (; !slots.IsEOF(); slots.MoveNext(), ++walked) {
                // The comparison is made to the second, so double-valued serial arithmetic need
                // not land exactly on the boundary.
                ASSERT_TRUE(vb::sameSecond(slots.SlotStart(), expectedStart))
                    << walked << ": " << vb::FormatDate(slots.SlotStart(), "yyyy-mm-dd hh:nn:ss");
                ASSERT_TRUE(vb::sameSecond(slots.KestDRAVslotDateStamp(), expectedStart)) << walked;
                // Feeding each slot's end in as the next expected start is what proves there are
                // no gaps or overlaps: any slot starting anywhere else fails the assert above.
                expectedStart = slots.SlotEnd();
            }
            EXPECT_EQ(walked, 2 * perDay);
            // After the loop, expectedStart holds the last slot's end, which must meet the range
            // end.
            EXPECT_TRUE(vb::sameSecond(expectedStart, r.last)) << "every slot of both days";
        }
    }
}

TEST(CommonTypeDateManager, DaylightSavingDaysHaveTheSameWallClockSlots)
{
    // The zone stays set for the lifetime of zone. The two days in the cases are that zone's
    // spring-forward and fall-back days, which are 23 and 25 hours long in elapsed time.
    const ScopedTimeZone zone("America/New_York");
    struct Case
    {
        const char* name;
        VbDate day;
    };
    const Case cases[] = {{"spring forward", makeDate(2024, 3, 10)}, {"fall back", makeDate(2024, 11, 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonTypeDateManager slots;
        ASSERT_TRUE(slots.Init(c.day, vb::DateAdd("d", 1, c.day), record("H"), 0, false));
        const std::vector<Slot> got = walk(slots);
        // Both days give 24 slots: the walk counts wall-clock hours, not elapsed hours.
        ASSERT_EQ(got.size(), 24u);
        for (size_t i = 0; i < got.size(); ++i) {
            // The expected stamp i is the day serial plus i hours, which gives 00:00 through 23:00
            // on the wall clock whatever the zone does.
            EXPECT_EQ(got[i].stamp,
                      vb::FormatDate(vb::DateAdd("h", static_cast<int64_t>(i), c.day), "yyyy-mm-dd hh:nn"));
        }
    }
}

// Init is expected to throw VbError rather than return false; 11 is VB's Division by zero error
// number.
TEST(CommonTypeDateManager, SecondIntervalTypeRaisesDivisionByZero)
{
    CommonTypeDateManager slots;
    try {
        slots.Init(makeDate(2024, 3, 1), makeDate(2024, 3, 2), record("9"), 0, false);
        // This line is reached whenever Init returns without throwing, whatever value it returns.
        FAIL() << "no error";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, 11);
    }
}

TEST(CommonTypeDateManager, IndirectRangeShiftsDailySlotsByTheCollectorOffset)
{
    CommonTypeDateManager slots;
    // The arguments -300 and true give an indirect range with a collector offset of -300.
    ASSERT_TRUE(slots.Init(makeDate(2024, 3, 1, 12), makeDate(2024, 3, 3, 12), record("P"), -300, true));
    const std::vector<Slot> got = walk(slots);
    ASSERT_FALSE(got.empty());
    // substr(11) keeps the "hh:nn" part of the "yyyy-mm-dd hh:nn" stamp. The expected time comes
    // from the same offset truncation function, not from a fixed clock time.
    EXPECT_EQ(
        got.front().stamp.substr(11),
        vb::FormatDate(target::VarTypeFunctions::VT_TruncateToTimeIncrementOffset(makeDate(2024, 3, 1, 12), "P", -300),
                       "hh:nn"));
}
