#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/vb/VbDate.h"

// The rules behind the date-range pickers, apart from their windows so that tests reach them with a
// clock of their own.
namespace importing::RelativeDates {

// The shortcut list of the pickers, in display order (the list keeps the misspelt quarter entries).
const std::vector<std::string>& Names();
// "YESTERDAY AND TODAY", chosen when a picker opens.
constexpr int DefaultIndex = 3;

constexpr double HourStep = 1.0 / 24;
constexpr double MinuteStep = 1.0 / 1440;
// The date cut down to the whole hour or minute for those steps, else to midnight.
vb::VbDate TruncateToStep(vb::VbDate d, double step);
// The quarter before d's quarter: its first day and the first day of the quarter after it.
void GetQuarterBounds(vb::VbDate d, vb::VbDate& start, vb::VbDate& end);
// The range a shortcut name (any letter case; "QUARTER" spelt either way) stands for at time now.
// False for a name it does not know, leaving start and end as they were.
bool ApplyRelativeDateSetting(std::string_view name, vb::VbDate now, vb::VbDate& start, vb::VbDate& end);

// A range the operator may confirm: the start not after the end (whole seconds).
bool InOrder(vb::VbDate start, vb::VbDate end);

} // namespace importing::RelativeDates

// The zones a UTC date-range picker shows its values in.
namespace importing::UtcDisplay {

enum class Zone
{
    Utc = 0,
    Collector = 1, // the collector's offset, minutes east of UTC
    Interface = 2, // this computer's zone with its own daylight-saving rules
};

// The first and last moments a date box takes and a run can import: years 1000 to 9999.
constexpr int FirstYear = 1000;
constexpr int LastYear = 9999;
vb::VbDate firstDate();
vb::VbDate lastDate();

// A value shown in the zone, as UTC (whole seconds); nothing when that UTC time falls outside
// firstDate() to lastDate(), so that no run is asked for a range beyond the calendar.
std::optional<vb::VbDate> toUtc(Zone zone, vb::VbDate value, double collectorOffset);
// The current time in the zone, from the server clock (Now plus the measured server offset), so that
// relative ranges measured there convert back to their true UTC bounds.
vb::VbDate zoneNow(Zone zone, double collectorOffset);

} // namespace importing::UtcDisplay
