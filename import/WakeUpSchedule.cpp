/*
 * Reads the unattended-import schedule from configuration text and computes from it the moment the
 * next import tick starts. ScheduleSettings::read fetches each key through the caller's lookup;
 * scheduleNumber turns each numeric text into a bounded integer and, when a notes vector is given,
 * records every value it had to replace. computeNextWakeUp then chooses hourly, minutely or daily
 * mode from those settings.
 */
#include "import/WakeUpSchedule.h"

#include <cstdint>

#include "foundation/vb/NumberText.h"
#include "import/ConfigKeys.h"

namespace importing {

namespace {

// A whole number of the schedule: below lo gives `below`, above hi gives hi, no number the fallback.
int scheduleNumber(const std::string& key,
                   const std::string& text,
                   int lo,
                   int hi,
                   int fallback,
                   int below,
                   std::vector<std::string>* notes)
{
    // The lambda returns the value it is given, so every substitution is one call and note
    // collection stays optional.
    auto note = [&](const std::string& why, int used) {
        if (notes) {
            notes->push_back(key + " holds \"" + text + "\", " + why + ": " + std::to_string(used) + " is used.");
        }
        return used;
    };
    // A non-numeric text, empty included, keeps the fallback and never reaches the conversion.
    if (!vb::isNumericText(text)) {
        return note("which is not a number", fallback);
    }
    // Clamping to half the int64 range keeps huge texts convertible and the comparisons with lo
    // and hi exact.
    const int64_t whole = vb::ToWholeClamped(text, INT64_MIN / 2, INT64_MAX / 2, fallback);
    const std::string range = "outside " + std::to_string(lo) + " to " + std::to_string(hi);
    // A value below lo becomes `below`, not lo: for MINUTELY_MINUTE "-5" gives 10, while "2000"
    // gives 1440.
    if (whole < lo) {
        return note(range, below);
    }
    if (whole > hi) {
        return note(range, hi);
    }
    return static_cast<int>(whole);
}

} // namespace

ScheduleSettings ScheduleSettings::read(const std::function<std::string(const std::string&)>& item,
                                        std::vector<std::string>* notes)
{
    ScheduleSettings s;
    // Only the exact text "YES" turns a mode on; "yes" or "Y" leave it off.
    s.hourly = item(key::Hourly) == "YES";
    s.minutely = item(key::Minutely) == "YES";
    s.dailyHour = scheduleNumber(key::DailyHour, item(key::DailyHour), 0, 23, 0, 0, notes);
    // A non-number gives 1 but a negative gives 0: "abc" yields minute 1, "-3" yields minute 0.
    s.dailyMinute = scheduleNumber(key::DailyMinute, item(key::DailyMinute), 0, 59, 1, 0, notes);
    s.hourlyMinute = scheduleNumber(key::HourlyMinute, item(key::HourlyMinute), 0, 59, 1, 0, notes);
    s.minutelyMinute = scheduleNumber(key::MinutelyMinute, item(key::MinutelyMinute), 0, 1440, 10, 10, notes);
    return s;
}

vb::VbDate computeNextWakeUp(const ScheduleSettings& schedule, bool initial, vb::VbDate now)
{
    // Rounding to the second first keeps a fractional second of now out of the minutely result.
    now = vb::roundToSecond(now);
    const vb::VbDate today = vb::dateOnly(now);
    if (schedule.hourly) {
        // The hourly mark is today plus the current hour and the configured minute: at 14:37 with
        // minute 5 that is 14:05, already past, so an initial start imports at once; later ticks
        // move to 15:05.
        const vb::VbDate next = vb::DateAdd("n", vb::fields(now).hour * 60 + schedule.hourlyMinute, today);
        return initial ? next : vb::DateAdd("h", 1, next);
    }
    if (schedule.minutely) {
        // Minutely starts now and afterwards adds the configured minutes; a MINUTELY_MINUTE of 0
        // gives back now itself.
        return initial ? now : vb::DateAdd("n", schedule.minutelyMinute, now);
    }
    // Daily with hour 2 and minute 1 gives today 02:01 on the first wake-up and tomorrow 02:01
    // afterwards.
    const vb::VbDate next = vb::DateAdd("n", schedule.dailyHour * 60 + schedule.dailyMinute, today);
    return initial ? next : vb::DateAdd("d", 1, next);
}

} // namespace importing
