#include "import/WakeUpSchedule.h"

#include "foundation/vb/NumberText.h"
#include "import/ConfigKeys.h"

namespace importing {

ScheduleSettings ScheduleSettings::read(const std::function<std::string(const std::string&)>& item)
{
    ScheduleSettings s;
    s.hourly = item(key::Hourly) == "YES";
    s.minutely = item(key::Minutely) == "YES";
    s.hourlyMinute = static_cast<int>(vb::ToWholeClamped(item(key::HourlyMinute), 0, 59, 1));
    s.minutelyMinute = static_cast<int>(vb::ToWholeClamped(item(key::MinutelyMinute), 0, 1440, 10));
    s.dailyHour = static_cast<int>(vb::ToWholeClamped(item(key::DailyHour), 0, 23, 0));
    s.dailyMinute = static_cast<int>(vb::ToWholeClamped(item(key::DailyMinute), 0, 59, 1));
    return s;
}

vb::VbDate computeNextWakeUp(const ScheduleSettings& schedule, bool initial, vb::VbDate now)
{
    now = vb::roundToSecond(now);
    const vb::VbDate today = vb::dateOnly(now);
    if (schedule.hourly) {
        const vb::VbDate next = vb::DateAdd("n", vb::fields(now).hour * 60 + schedule.hourlyMinute, today);
        return initial ? next : vb::DateAdd("h", 1, next);
    }
    if (schedule.minutely) {
        return initial ? now : vb::DateAdd("n", schedule.minutelyMinute, now);
    }
    const vb::VbDate next = vb::DateAdd("n", schedule.dailyHour * 60 + schedule.dailyMinute, today);
    return initial ? next : vb::DateAdd("d", 1, next);
}

} // namespace importing
