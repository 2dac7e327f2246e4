/*
 * Computes the ranges behind the date pickers' shortcut names and moves picker values between
 * their display zones and UTC. Names builds the shortcut list once. ApplyRelativeDateSetting
 * upper-cases a name and maps it to a start and an end at a given now, using the helpers above to
 * cut times to midnight, the whole hour or the minute. toUtc turns a shown value back into UTC and
 * rejects results outside FirstYear to LastYear. zoneNow gives the present moment in the same
 * zone, taken from the server clock.
 */
#include "import/DateRanges.h"

#include <cmath>

#include "foundation/TimeUtils.h"
#include "foundation/vb/Text.h"

namespace importing::RelativeDates {
namespace {

// The only table that lastDays accepts; 7 is included, so "LAST 7 DAYS" takes the same branch as
// the longer spans.
constexpr int LastDays[] = {7, 30, 45, 60, 90, 120, 180};
// SpanDays and AgoDays build the "N DAYS M DAYS AGO" names both in Names and in daysAgo, so every
// pair listed is also understood.
constexpr int SpanDays[] = {30, 45, 60, 90, 120, 180};
constexpr int AgoDays[] = {3, 5, 7};

vb::VbDate days(vb::VbDate d, int n)
{
    return vb::DateAdd("d", n, d);
}

// A step of 1 matches neither HourStep nor MinuteStep, so TruncateToStep falls through to midnight
// of d.
vb::VbDate D(vb::VbDate d)
{
    return TruncateToStep(d, 1);
}

vb::VbDate firstOfMonth(vb::VbDate d)
{
    const vb::DateFields f = vb::fields(d);
    return vb::makeDate(f.year, f.month, 1);
}

vb::VbDate firstOfQuarter(vb::VbDate d)
{
    const vb::DateFields f = vb::fields(d);
    // For month 8, (8 - 1) / 3 * 3 + 1 = 7: integer division drops the remainder and gives the
    // quarter's first month.
    return vb::makeDate(f.year, (f.month - 1) / 3 * 3 + 1, 1);
}

vb::VbDate firstOfYear(vb::VbDate d, int yearsBack)
{
    return vb::makeDate(vb::fields(d).year - yearsBack, 1, 1);
}

// The numbers of "N DAYS M DAYS AGO" for the listed spans; false for any other name.
bool daysAgo(const std::string& name, int& span, int& ago)
{
    for (int n : SpanDays) {
        for (int m : AgoDays) {
            // The name must equal the built text exactly, so it matches only in upper case;
            // ApplyRelativeDateSetting upper-cases it first.
            if (name == std::to_string(n) + " DAYS " + std::to_string(m) + " DAYS AGO") {
                span = n;
                ago = m;
                return true;
            }
        }
    }
    return false;
}

// The number of "LAST N DAYS" for the listed spans.
bool lastDays(const std::string& name, int& span)
{
    for (int n : LastDays) {
        if (name == "LAST " + std::to_string(n) + " DAYS") {
            span = n;
            return true;
        }
    }
    return false;
}

} // namespace

const std::vector<std::string>& Names()
{
    // Built on the first call and returned by reference after that: the 17 fixed names, then 6 × 3
    // = 18 span-and-ago names, then ALL.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {"LAST HOUR",
                                         "TODAY",
                                         "YESTERDAY",
                                         "YESTERDAY AND TODAY",
                                         "LAST 7 DAYS",
                                         "LAST MONTH",
                                         "MONTH TO DATE",
                                         "LAST QUATER",
                                         "QUATER TO DATE",
                                         "LAST YEAR",
                                         "YEAR TO DATE",
                                         "LAST 30 DAYS",
                                         "LAST 45 DAYS",
                                         "LAST 60 DAYS",
                                         "LAST 90 DAYS",
                                         "LAST 120 DAYS",
                                         "LAST 180 DAYS"};
        for (int span : SpanDays) {
            for (int ago : AgoDays) {
                list.push_back(std::to_string(span) + " DAYS " + std::to_string(ago) + " DAYS AGO");
            }
        }
        list.push_back("ALL");
        return list;
    }();
    return names;
}

vb::VbDate TruncateToStep(vb::VbDate d, double step)
{
    // The steps are doubles produced by division, so they are compared within 1e-9 rather than
    // with ==.
    if (std::abs(step - HourStep) < 1e-9) {
        return vb::stepStart(d, 3600);
    }
    if (std::abs(step - MinuteStep) < 1e-9) {
        return vb::stepStart(d, 60);
    }
    return vb::dateOnly(d);
}

void GetQuarterBounds(vb::VbDate d, vb::VbDate& start, vb::VbDate& end)
{
    // From a date in August, one quarter back lands in May, whose quarter starts in April; the end
    // is three months later, the first of July.
    start = firstOfQuarter(vb::DateAdd("q", -1, d));
    end = vb::DateAdd("m", 3, start);
}

bool ApplyRelativeDateSetting(std::string_view name, vb::VbDate now, vb::VbDate& start, vb::VbDate& end)
{
    const std::string n = vb::UCase(name);
    // Ranges that end at today stop at this midnight and leave today out. TODAY, YESTERDAY AND
    // TODAY and ALL end at minute and cover today up to the current minute.
    const vb::VbDate today = D(now);
    const vb::VbDate minute = TruncateToStep(now, MinuteStep);
    vb::VbDate s;
    vb::VbDate e;
    int span = 0;
    int ago = 0;
    if (n == "LAST HOUR") {
        // At 14:25 this gives 13:00 to 14:00: the last whole hour, not the sixty minutes before
        // now.
        e = TruncateToStep(now, HourStep);
        s = vb::DateAdd("h", -1, e);
    } else if (n == "TODAY") {
        s = today;
        e = minute;
    } else if (n == "YESTERDAY") {
        s = D(days(now, -1));
        e = today;
    } else if (n == "YESTERDAY AND TODAY") {
        s = D(days(now, -1));
        e = minute;
    } else if (n == "LAST MONTH") {
        s = firstOfMonth(vb::DateAdd("m", -1, now));
        e = vb::DateAdd("m", 1, s);
    } else if (n == "MONTH TO DATE") {
        s = firstOfMonth(now);
        e = today;
    } else if (lastDays(n, span)) {
        s = D(days(now, -span));
        e = today;
    } else if (n == "LAST QUATER" || n == "LAST QUARTER") {
        GetQuarterBounds(now, s, e);
    } else if (n == "QUATER TO DATE" || n == "QUARTER TO DATE") {
        s = firstOfQuarter(now);
        e = today;
    } else if (n == "YEAR TO DATE") {
        s = firstOfYear(now, 0);
        e = today;
    } else if (daysAgo(n, span, ago)) {
        // The window shifts back by ago whole days: on day D, "30 DAYS 3 DAYS AGO" runs from
        // midnight of D-33 to midnight of D-3.
        s = days(D(days(now, -span)), -ago);
        e = days(today, -ago);
    } else if (n == "LAST YEAR") {
        s = firstOfYear(now, 1);
        e = vb::DateAdd("yyyy", 1, s);
    } else if (n == "ALL") {
        s = vb::makeDate(1970, 1, 1);
        e = minute;
    } else {
        return false;
    }
    start = s;
    end = e;
    return true;
}

bool InOrder(vb::VbDate start, vb::VbDate end)
{
    // Equal dates count as in order.
    return vb::compareDates(start, end) <= 0;
}

} // namespace importing::RelativeDates

namespace importing::UtcDisplay {

vb::VbDate firstDate()
{
    return vb::makeDate(FirstYear, 1, 1);
}

vb::VbDate lastDate()
{
    return vb::makeDate(LastYear, 12, 31, 23, 59, 59);
}

std::optional<vb::VbDate> toUtc(Zone zone, vb::VbDate value, double collectorOffset)
{
    vb::VbDate utc;
    switch (zone) {
    case Zone::Utc:
        // A UTC value only loses its fractional second. The other zones are converted with the
        // collector's offset or with this computer's own rules.
        utc = vb::roundToSecond(value);
        break;
    case Zone::Collector:
        utc = foundation::TimeUtils::ZoneToUTC(value, collectorOffset);
        break;
    case Zone::Interface:
        utc = foundation::TimeUtils::ToUTC(value);
        break;
    }
    // The offsets are under a day: a value of the boxes' years stays within a day of them.
    if (vb::compareDates(utc, firstDate()) < 0 || vb::compareDates(utc, lastDate()) > 0) {
        return std::nullopt;
    }
    return utc;
}

vb::VbDate zoneNow(Zone zone, double collectorOffset)
{
    const vb::VbDate serverNow = foundation::TimeUtils::GetServerNow();
    switch (zone) {
    case Zone::Utc:
        return foundation::TimeUtils::ToUTC(serverNow);
    case Zone::Collector:
        // The collector's time is reached through UTC, so the collector offset is applied to the
        // UTC moment.
        return foundation::TimeUtils::UTCToZone(foundation::TimeUtils::ToUTC(serverNow), collectorOffset);
    case Zone::Interface:
        return serverNow;
    }
    // Reached only for a value outside the three enumerators, which then gets the server time
    // unchanged.
    return serverNow;
}

} // namespace importing::UtcDisplay
