/*
 * Provides date helpers: a server clock offset, fixed-offset zone conversions, and daylight-saving
 * rules for Australia and the US. g_serverClockOffset holds server time minus local time in
 * seconds. SyncServerTime sets it, GetServerNow applies it to Now, and ResetServerClockOffset sets
 * it back to 0. Each optional date parameter defaults to the current local time.
 */
#include "foundation/TimeUtils.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <cmath>
#include <limits>

namespace foundation::TimeUtils {

namespace {

int32_t g_serverClockOffset = 0;

// The first Sunday on or after year-month-day, at midnight.
vb::VbDate firstSundayOnOrAfter(int year, int month, int day)
{
    const vb::VbDate d = vb::dateSerial(year, month, day);
    const int weekday = vb::fields(d).weekday; // 1 = Sunday
    // weekday runs from 1 for Sunday to 7 for Saturday, so (8 - weekday) % 7 adds 0 days for a
    // Sunday, 6 for a Monday and 1 for a Saturday.
    return vb::DateAdd("d", (8 - weekday) % 7, d);
}

// The last Sunday on or before year-month-day, at midnight.
vb::VbDate lastSundayOnOrBefore(int year, int month, int day)
{
    const vb::VbDate d = vb::dateSerial(year, month, day);
    const int weekday = vb::fields(d).weekday;
    // This steps back weekday - 1 days: 0 for a Sunday and 6 for a Saturday.
    return vb::DateAdd("d", -(weekday - 1), d);
}

// An offset in minutes as whole seconds. One of a day or more is no zone's (a corrupt table row): raises 5.
int64_t offsetSeconds(double offsetMinutes)
{
    const double seconds = offsetMinutes * 60;
    // The negated test also rejects NaN. For example, 330 minutes gives 19800 seconds, while 1440
    // minutes gives 86400 seconds and raises.
    if (!(std::fabs(seconds) < 86400)) {
        vb::raiseError(vb::err::InvalidProcedureCall,
                       "A time zone offset of " + vb::GeneralNumberText(offsetMinutes) + " minutes is no zone's");
    }
    // Fractional seconds are rounded to the nearest whole second.
    return std::llround(seconds);
}

} // namespace

vb::VbDate GetServerNow()
{
    return vb::DateAdd("s", g_serverClockOffset, vb::Now());
}

bool SyncServerTime(const ServerClockQuery& query)
{
    if (!query) {
        return false;
    }
    int32_t offset = 0;
    bool measured = false;
    // Any error raised inside, including the Overflow below, is swallowed here, and the stored
    // offset stays unchanged.
    vb::trap(
        [&] {
            query(); // the first call only warms the connection up
            // t1 is read just before the measured query, so that call's latency becomes part of
            // the offset.
            const vb::VbDate t1 = vb::Now();
            const vb::Variant answer = query();
            // A Null or Empty answer ends the measurement without an offset, and the function
            // returns false.
            if (answer.isNull() || answer.isEmpty()) {
                return;
            }
            const int64_t seconds = vb::toSeconds(vb::CDate(answer)) - vb::toSeconds(t1);
            // A difference outside the int32 range raises Overflow.
            if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
                vb::raiseError(vb::err::Overflow);
            }
            offset = static_cast<int32_t>(seconds);
            measured = true;
        },
        [](int32_t, const std::string&) {});
    if (measured) {
        g_serverClockOffset = offset;
    }
    return measured;
}

int32_t ServerClockOffset()
{
    return g_serverClockOffset;
}

void ResetServerClockOffset()
{
    g_serverClockOffset = 0;
}

vb::VbDate ToUTC(std::optional<vb::VbDate> date)
{
    return vb::ToUTC(date.value_or(vb::Now()));
}

int32_t GetUTCOffsetSeconds(std::optional<vb::VbDate> date)
{
    return vb::GetUTCOffsetSeconds(date.value_or(vb::Now()));
}

vb::VbDate ZoneToUTC(vb::VbDate local, double offsetMinutes)
{
    return vb::LocalToUtc(local, offsetSeconds(offsetMinutes));
}

vb::VbDate UTCToZone(vb::VbDate utc, double offsetMinutes)
{
    return vb::UtcToLocal(utc, offsetSeconds(offsetMinutes));
}

bool IsDaylightSavingAustralia(vb::VbDate date)
{
    const vb::DateFields f = vb::fields(date);
    // January to September dates belong to the season that began the previous October, so a
    // February date looks back to last year's October.
    const int startYear = f.month >= 10 ? f.year : f.year - 1;
    const vb::VbDate start = firstSundayOnOrAfter(startYear, 10, 1);
    const vb::VbDate end = firstSundayOnOrAfter(startYear + 1, 4, 1);
    // The window runs from the first Sunday of October at midnight through the first Sunday of
    // April at midnight, and both ends count.
    return vb::compareDates(start, date) <= 0 && vb::compareDates(date, end) <= 0;
}

bool IsDaylightSavingUS(vb::VbDate date)
{
    const int year = vb::fields(date).year;
    const auto twoAm = [](vb::VbDate day) { return vb::DateAdd("h", 2, day); };
    vb::VbDate start;
    vb::VbDate end;
    // From 2007, the first Sunday on or after March 8 is the second Sunday of March. Before 2007,
    // the rule runs from April's first Sunday to October's last.
    if (year >= 2007) {
        start = twoAm(firstSundayOnOrAfter(year, 3, 8));
        end = twoAm(firstSundayOnOrAfter(year, 11, 1));
    } else {
        start = twoAm(firstSundayOnOrAfter(year, 4, 1));
        end = twoAm(lastSundayOnOrBefore(year, 10, 31));
    }
    // The start at 2 AM counts as daylight saving, while the end at 2 AM no longer does.
    return vb::compareDates(start, date) <= 0 && vb::compareDates(date, end) < 0;
}

std::string TrimAtNull(std::string_view text)
{
    return vb::TrimAtNull(text);
}

} // namespace foundation::TimeUtils
