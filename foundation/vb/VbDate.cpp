/*
 * Implements VB date arithmetic on serial day numbers: conversion to and from whole seconds,
 * calendar fields, DateSerial-style construction, DateAdd and DateDiff, cutting a date down to a
 * step or a day, and the replaceable clock. Most paths go through toSeconds and fromSeconds. These
 * turn VB's encoding of negative serials (the day in the integer part, a positive time in the
 * fraction) into a plain signed count of seconds and back, so the arithmetic runs on integers.
 * Calendar work uses daysFromCivil and civilFromDays, shifted so that day 0 is 30 December 1899.
 * Now reads the system clock through a per-thread cache unless setClock has installed another
 * clock.
 */
#include "foundation/vb/VbDate.h"

#include "foundation/vb/VbError.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace vb {

namespace {

constexpr int64_t SecondsPerDay = 86400;
// Serial range of a VB date: 1 January 100 to 31 December 9999.
constexpr double MinSerial = -657434.0;
constexpr double MaxSerial = 2958465.99999;

// Days from 1899-12-30 to the given proleptic Gregorian date (month 1-12, any day).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the previous year.
    y -= m <= 2;
    // Floors toward minus infinity for negative years, so each era is a whole 400-year block.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 1970-01-01 gives 0 from the civil part and 25569 after the shift, and 1899-12-30
    // gives exactly 0.
    return era * 146097 + doe - 719468 + 25569; // 719468: 0000-03-01 to 1970-01-01
}

void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    // z is a serial day. The shift undoes the one in daysFromCivil before the inverse calendar
    // steps run.
    z += 719468 - 25569;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(era * 400 + yoe + (month <= 2));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // Rounds toward minus infinity, unlike the / operator: floorDiv(-1, 86400) is -1, where -1 /
    // 86400 is 0. A second before the epoch therefore lands on the previous day.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// VB's encoding: below zero the integer part is the day and the fraction a positive time.
double serialFromSeconds(double seconds)
{
    // Example: -43200 seconds gives day -1 and tod 0.5, so the result is -1.5, which is noon on 29
    // December 1899.
    const double day = std::floor(seconds / SecondsPerDay);
    const double tod = (seconds - day * SecondsPerDay) / SecondsPerDay;
    return day >= 0 ? day + tod : day - tod;
}

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}

ClockFn& clockFn()
{
    static ClockFn fn;
    return fn;
}

// Whether a test clock is set: the system clock is read without taking the lock.
std::atomic<bool> g_clockReplaced{false};

VbDate systemNow()
{
    // Every log line asks for the time, and the local-time conversion is most of that line's cost; its
    // result only changes with the second or the zone. localtime_r reads TZ only at a tzset(), which
    // leaves its names and offset behind: comparing those costs nothing, where reading TZ walks the
    // whole environment.
    struct Last
    {
        std::time_t second = -1;
        long offset = 0;
        const char* names[2] = {nullptr, nullptr};
        VbDate date;
    };
    // thread_local, so each thread has its own cache and none of them takes a lock.
    thread_local Last last;
    const std::time_t t = std::time(nullptr);
    if (t == last.second && timezone == last.offset && tzname[0] == last.names[0] && tzname[1] == last.names[1]) {
        return last.date;
    }
    std::tm tm{};
    localtime_r(&t, &tm);
    last.second = t;
    last.offset = timezone;
    last.names[0] = tzname[0];
    last.names[1] = tzname[1];
    // tm_year counts from 1900 and tm_mon from 0. Only whole seconds go in, so Now has no
    // fractional part.
    last.date = makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return last.date;
}

int64_t monthIndex(const DateFields& f)
{
    // A single running count of months, so a month difference is plain subtraction. March 2024 is
    // 2024*12+2 = 24290.
    return static_cast<int64_t>(f.year) * 12 + (f.month - 1);
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 has a 29 February and 1900 does not. month must be 1 to 12.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) {
        return 29;
    }
    return days[month - 1];
}

VbDate checkedDate(double serial)
{
    // The negated test also rejects NaN.
    if (!(serial >= MinSerial && serial <= MaxSerial)) {
        raiseError(err::InvalidProcedureCall);
    }
    return VbDate(serial);
}

// Calendar month stepping: the day is clamped to the last day of the target month.
VbDate addMonths(int64_t months, VbDate d)
{
    const DateFields f = fields(d);
    const int64_t idx = monthIndex(f) + months;
    // The target must lie between January 100 and December 9999.
    if (idx < 100 * 12 || idx > 9999 * 12 + 11) {
        raiseError(err::InvalidProcedureCall);
    }
    const int year = static_cast<int>(floorDiv(idx, 12));
    const int month = static_cast<int>(idx - static_cast<int64_t>(year) * 12) + 1;
    // Example: 31 January 2023 plus one month gives 28 February. The time of day is kept.
    const int day = std::min(f.day, daysInMonth(year, month));
    const int64_t secs = daysFromCivil(year, month, day) * SecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
    return fromSeconds(secs);
}

enum class Unit
{
    Second,
    Minute,
    Hour,
    Day,
    Week,
    Month,
    Quarter,
    Year
};

// Only these exact codes are accepted: "m" is month and "n" is minute, while "y" or "w" raise 5.
Unit parseUnit(std::string_view unit)
{
    // Asked for with every slot's step: compared in place, case-insensitively.
    const auto is = [&](std::string_view name) {
        if (unit.size() != name.size()) {
            return false;
        }
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = unit[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != name[i]) {
                return false;
            }
        }
        return true;
    };
    if (is("s")) {
        return Unit::Second;
    }
    if (is("n")) {
        return Unit::Minute;
    }
    if (is("h")) {
        return Unit::Hour;
    }
    if (is("d")) {
        return Unit::Day;
    }
    if (is("ww")) {
        return Unit::Week;
    }
    if (is("m")) {
        return Unit::Month;
    }
    if (is("q")) {
        return Unit::Quarter;
    }
    if (is("yyyy")) {
        return Unit::Year;
    }
    raiseError(err::InvalidProcedureCall);
}

} // namespace

int64_t toSeconds(VbDate d)
{
    const double s = d.serial;
    // The accepted range is one day wider than the date range on each side. Anything outside it,
    // or NaN, raises Overflow.
    if (!(s >= MinSerial - 1 && s <= MaxSerial + 1)) {
        raiseError(err::Overflow);
    }
    const double day = std::trunc(s);
    // Rounded half away from zero, as llround does, without its library call: every date bound or
    // compared passes here. The difference x - whole is exact.
    const double x = std::fabs(s - day) * SecondsPerDay;
    int64_t whole = static_cast<int64_t>(x);
    if (x - static_cast<double>(whole) >= 0.5) {
        ++whole;
    }
    return static_cast<int64_t>(day) * SecondsPerDay + whole;
}

VbDate fromSeconds(int64_t s)
{
    // Inverse of toSeconds: -43200 gives day -1 and tod 43200, back to -1.5. There is no range
    // check here; callers that need one pass the result to checkedDate.
    const int64_t day = floorDiv(s, SecondsPerDay);
    const int64_t tod = s - day * SecondsPerDay;
    const double t = static_cast<double>(tod) / SecondsPerDay;
    return VbDate(day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t);
}

DateFields fields(VbDate d)
{
    const int64_t secs = toSeconds(d);
    // floorDiv puts negative second counts on the earlier day, so tod stays between 0 and 86399.
    const int64_t day = floorDiv(secs, SecondsPerDay);
    const int64_t tod = secs - day * SecondsPerDay;
    DateFields f;
    civilFromDays(day, f.year, f.month, f.day);
    f.hour = static_cast<int>(tod / 3600);
    f.minute = static_cast<int>(tod / 60 % 60);
    f.second = static_cast<int>(tod % 60);
    // Day 0 (30 Dec 1899) was a Saturday.
    f.weekday = static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
    return f;
}

VbDate dateSerial(int year, int month, int day)
{
    // Two-digit years follow VB's window: 0 to 29 mean 2000 to 2029, and 30 to 99 mean 1930 to
    // 1999.
    if (year >= 0 && year <= 29) {
        year += 2000;
    } else if (year >= 30 && year <= 99) {
        year += 1900;
    }
    // Month overflow carries into the year: month 13 of 2023 becomes January 2024, and month 0
    // becomes December 2022.
    const int64_t idx = static_cast<int64_t>(year) * 12 + (month - 1);
    const int64_t y = floorDiv(idx, 12);
    const int64_t m = idx - y * 12 + 1;
    // The day is added as an offset from the first of the month, so day 0 is the last day of the
    // previous month and day 32 spills into the next month.
    return checkedDate(static_cast<double>(daysFromCivil(y, m, 1) + day - 1));
}

double timeSerial(int hour, int minute, double second)
{
    return (hour * 3600.0 + minute * 60.0 + second) / SecondsPerDay;
}

VbDate makeDate(int year, int month, int day, int hour, int minute, double second)
{
    const double days = dateSerial(year, month, day).serial;
    // Combines everything in seconds and converts back, so a time before 30 December 1899 is
    // encoded VB's way and is not simply added to a negative day number.
    return checkedDate(serialFromSeconds(days * SecondsPerDay + hour * 3600.0 + minute * 60.0 + second));
}

void setClock(ClockFn clock)
{
    std::lock_guard lock(clockMutex());
    clockFn() = std::move(clock);
    // An empty ClockFn clears the flag, which sends Now back to the lock-free system path.
    g_clockReplaced.store(static_cast<bool>(clockFn()));
}

VbDate Now()
{
    if (!g_clockReplaced.load()) {
        return systemNow();
    }
    // The function is copied under the lock and called outside it, so the clock itself never runs
    // while the mutex is held.
    ClockFn fn;
    {
        std::lock_guard lock(clockMutex());
        fn = clockFn();
    }
    // A replaced clock is rounded to whole seconds like the system one. If the clock was cleared
    // after the flag check, the system clock is used.
    return fn ? fromSeconds(toSeconds(fn())) : systemNow();
}

VbDate Today()
{
    return dateOnly(Now());
}

VbDate DateAdd(std::string_view unit, int64_t n, VbDate d)
{
    int64_t perUnit = 1;
    switch (parseUnit(unit)) {
    case Unit::Second:
        break;
    case Unit::Minute:
        perUnit = 60;
        break;
    case Unit::Hour:
        perUnit = 3600;
        break;
    case Unit::Day:
        perUnit = SecondsPerDay;
        break;
    case Unit::Week:
        perUnit = 7 * SecondsPerDay;
        break;
    case Unit::Month:
        return addMonths(n, d);
    case Unit::Quarter:
        return addMonths(n * 3, d);
    case Unit::Year:
        return addMonths(n * 12, d);
    }
    int64_t delta = 0;
    int64_t total = 0;
    // Both the product and the sum are checked for 64-bit overflow and raise 5 instead of
    // wrapping. checkedDate then enforces the year range.
    if (__builtin_mul_overflow(n, perUnit, &delta) || __builtin_add_overflow(toSeconds(d), delta, &total)) {
        raiseError(err::InvalidProcedureCall);
    }
    return checkedDate(fromSeconds(total).serial);
}

// Counts boundaries crossed, not elapsed spans: from 23:59:59 to 00:00:01 on the next day, "d"
// gives 1 and "s" gives 2.
int64_t DateDiff(std::string_view unit, VbDate a, VbDate b)
{
    const int64_t sa = toSeconds(a);
    const int64_t sb = toSeconds(b);
    switch (parseUnit(unit)) {
    case Unit::Second:
        return sb - sa;
    case Unit::Minute:
        return floorDiv(sb, 60) - floorDiv(sa, 60);
    case Unit::Hour:
        return floorDiv(sb, 3600) - floorDiv(sa, 3600);
    case Unit::Day:
        return floorDiv(sb, SecondsPerDay) - floorDiv(sa, SecondsPerDay);
    case Unit::Week: // weeks begin on Sunday, and day 1 was a Sunday
        // Example: Saturday day 7 lands in block 0 and Sunday day 8 in block 1, so the two are one
        // week apart.
        return floorDiv(floorDiv(sb, SecondsPerDay) - 1, 7) - floorDiv(floorDiv(sa, SecondsPerDay) - 1, 7);
    case Unit::Month:
        return monthIndex(fields(b)) - monthIndex(fields(a));
    case Unit::Quarter:
        // Month indexes are positive for years 100 and later, so truncating division by 3 gives
        // whole quarters.
        return monthIndex(fields(b)) / 3 - monthIndex(fields(a)) / 3;
    case Unit::Year:
        return fields(b).year - fields(a).year;
    }
    return 0;
}

VbDate roundToSecond(VbDate d)
{
    return fromSeconds(toSeconds(d));
}

VbDate stepStart(VbDate d, int64_t stepSeconds)
{
    if (stepSeconds <= 0) {
        raiseError(err::InvalidProcedureCall);
    }
    const int64_t secs = toSeconds(d);
    const int64_t midnight = floorDiv(secs, SecondsPerDay) * SecondsPerDay;
    // Example: 10:47:30 is 38850 seconds. With a 900-second step, 38850 / 900 = 43, and 43 * 900 =
    // 38700, which is 10:45:00.
    return fromSeconds(midnight + (secs - midnight) / stepSeconds * stepSeconds);
}

VbDate dateOnly(VbDate d)
{
    return stepStart(d, SecondsPerDay);
}

bool sameSecond(VbDate a, VbDate b)
{
    return toSeconds(a) == toSeconds(b);
}

int compareDates(VbDate a, VbDate b)
{
    const int64_t sa = toSeconds(a);
    const int64_t sb = toSeconds(b);
    // Dates less than half a second apart can round to the same second and compare equal.
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

} // namespace vb
