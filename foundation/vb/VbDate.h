#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vb {

// A date as days since 30 December 1899 with the time of day as the fraction, local time unless
// a name says UTC. Negative serials: the integer part is the day, the fraction a positive time.
struct VbDate
{
    double serial = 0.0;

    constexpr VbDate() = default;
    constexpr explicit VbDate(double s)
        : serial(s)
    {
    }
    constexpr bool isZero() const { return serial == 0.0; }
};

struct DateFields
{
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    int weekday = 7; // 1 = Sunday
};

// Fields, rounded to the nearest whole second (the carry goes into the next day).
DateFields fields(VbDate d);
// DateSerial + TimeSerial with VB's normalisation of overflowing fields.
VbDate dateSerial(int year, int month, int day);
double timeSerial(int hour, int minute, double second);
VbDate makeDate(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);

// Clock; tests replace it. Now() is local time in whole seconds.
using ClockFn = std::function<VbDate()>;
void setClock(ClockFn clock); // empty restores the system clock
VbDate Now();
VbDate Today();

// Calendar arithmetic in whole seconds. Units (case-insensitive): "s", "n", "h", "d", "ww" (7 days),
// and the calendar steps "m", "q", "yyyy", which keep the day unless the target month is shorter.
// A unit it does not know, or a result outside the years 100 to 9999, raises 5.
VbDate DateAdd(std::string_view unit, int64_t n, VbDate d);
// Boundaries crossed from a to b (negative when b is earlier); "ww" counts Sundays.
int64_t DateDiff(std::string_view unit, VbDate a, VbDate b);
int64_t toSeconds(VbDate d); // whole seconds since the epoch of the serials, rounded
VbDate fromSeconds(int64_t s);
VbDate roundToSecond(VbDate d);
// The start of the step of stepSeconds that holds d, counted in whole seconds from midnight of d's day
// (after rounding d to the second): the slot of an hourly or 15-minute value. Every date cut down to a
// step goes through here, so that 12:00 on 29 December 1899 (serial -1.5, whose fraction is a positive
// time) stays on its day. A step of 0 or less raises 5.
VbDate stepStart(VbDate d, int64_t stepSeconds);
// Midnight of d's day, after rounding d to the second (23:59:59.6 belongs to the next day).
VbDate dateOnly(VbDate d);
bool sameSecond(VbDate a, VbDate b);
int compareDates(VbDate a, VbDate b); // -1, 0, 1 at whole-second resolution

// English names; month 1-12, weekday 1 (Sunday) to 7. Out of range raises 5.
std::string MonthName(int month, bool abbreviate = false);
std::string WeekdayName(int weekday, bool abbreviate = false);

// VB Format() date tokens, locale-free (English names, AM/PM).
std::string FormatDate(VbDate d, std::string_view pattern);
// A date as the log and the windows show it: "mm/dd/yyyy HH:nn:ss", 24-hour, with its time also at midnight.
inline std::string LogDateText(VbDate d)
{
    return FormatDate(d, "mm/dd/yyyy HH:nn:ss");
}
// en-US general date text: "M/d/yyyy h:nn:ss AM/PM", time left out at midnight, date left out at serial day 0.
std::string GeneralDateText(VbDate d);
std::string ShortDateText(VbDate d); // "M/d/yyyy"

// Month-first parsing of the date texts the system reads; throws VbError 13 on failure.
VbDate ParseDate(std::string_view text);
bool TryParseDate(std::string_view text, VbDate& out);

// A local time as UTC and back, for a zone offsetSeconds ahead of UTC (local = UTC + offset), in whole
// seconds. Every conversion between local times and UTC goes through these two: they count in seconds,
// so the time of day moves the same way before 30 December 1899 (negative serials) as after it.
VbDate LocalToUtc(VbDate local, int64_t offsetSeconds);
VbDate UtcToLocal(VbDate utc, int64_t offsetSeconds);

// Local/UTC through the OS time zone database, with the date's own offset.
// Local minus UTC in seconds (tm_gmtoff): -18000 for New York in winter.
int32_t GetUTCOffsetSeconds(VbDate local);
int32_t GetUTCOffsetSeconds(); // of Now()
// A local time that does not exist or occurs twice takes the larger (daylight) offset.
VbDate ToUTC(VbDate local); // whole seconds
VbDate ToUTC();             // Now() in UTC
VbDate FromUTC(VbDate utc);
// The local date of a Unix time (seconds since 1 January 1970 UTC), such as a file's modification time.
VbDate fromUnixTime(int64_t unixSeconds);
std::string FormatUtcTimestamp(VbDate local); // "yyyy-mm-ddThh:mm:ssZ"

} // namespace vb
