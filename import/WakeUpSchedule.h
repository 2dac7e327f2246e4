#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace importing {

// The schedule keys of the unattended import as read at one moment.
struct ScheduleSettings
{
    bool hourly = false;   // SCHEDULE\HOURLY "YES"
    bool minutely = false; // SCHEDULE\MINUTELY "YES"
    int hourlyMinute = 1;
    int minutelyMinute = 10;
    int dailyHour = 0;
    int dailyMinute = 1;

    // Reads the keys through `item`, as the service runs them and the schedule form shows them. A
    // number outside its range is clamped (a negative MINUTELY_MINUTE gives the default, as the form
    // always showed it), a non-number keeps the default, so an odd text in the file never stops the
    // service. Each such value adds a line to `notes` naming the key, the stored text and the value used.
    static ScheduleSettings read(const std::function<std::string(const std::string&)>& item,
                                 std::vector<std::string>* notes = nullptr);
};

// The next moment from which a tick imports. Hourly wins over minutely, and daily is the fallback;
// the initial wake-up lies in the current hour or day (or is now), so a late start imports at once.
vb::VbDate computeNextWakeUp(const ScheduleSettings& schedule, bool initial, vb::VbDate now);

} // namespace importing
