#include "target/VarTypeFunctions.h"

#include <array>
#include <cmath>

#include "foundation/vb/NumberText.h"

namespace target::VarTypeFunctions {
namespace {

enum class Interval
{
    Day,
    FourHours,
    Hour,
    HalfHour,
    QuarterHour,
    FiveMinutes,
    Minute,
    Second
};

struct IntervalGroup
{
    Interval interval;
    std::string_view letters;
    const char* name;
    const char* table;
    int32_t slotsPerDay;
};

// The one table of interval codes.
constexpr std::array<IntervalGroup, 8> Intervals = {{
    {Interval::Day, "PCT", "Day", "DATATBL", 1},
    {Interval::FourHours, "4GE", "4 Hours", "DATADD4", 6},
    {Interval::Hour, "HNB", "Hour", "DATADDH", 24},
    {Interval::HalfHour, "3WQ", "30 Minutes", "DATADD3", 48},
    {Interval::QuarterHour, "FVX", "15 Minutes", "DATADDF", 96},
    {Interval::FiveMinutes, "5YR", "5 Minutes", "DATADD5", 288},
    {Interval::Minute, "1SA", "Minute", "DATADD1", 1440},
    {Interval::Second, "908", "Second", "DATADDX", 86400},
}};

constexpr std::string_view ParameterLetters = "P4H3F519";
constexpr std::string_view TextParameterLetters = "TEBQXRA8";
constexpr std::string_view CalculatedLetters = "CGNWVYS0";

bool inGroup(std::string_view letters, std::string_view vartype)
{
    return letters.find(vartype) != std::string_view::npos;
}

const IntervalGroup& group(Interval interval)
{
    return Intervals[static_cast<size_t>(interval)];
}

bool is(Interval interval, std::string_view vartype)
{
    return inGroup(group(interval).letters, vartype);
}

// A code in several groups (the empty code is in all) is named by the first of NameOrder that holds it,
// and stored in the table of the first of StorageOrder.
constexpr std::array NameOrder = {Interval::Day,
                                  Interval::FourHours,
                                  Interval::Hour,
                                  Interval::HalfHour,
                                  Interval::QuarterHour,
                                  Interval::FiveMinutes,
                                  Interval::Minute,
                                  Interval::Second};
constexpr std::array StorageOrder = {Interval::Hour,
                                     Interval::QuarterHour,
                                     Interval::Minute,
                                     Interval::FiveMinutes,
                                     Interval::HalfHour,
                                     Interval::FourHours,
                                     Interval::Day,
                                     Interval::Second};

// The first interval of the given order that the code belongs to, or nullptr.
template <size_t N> const IntervalGroup* firstMatch(const std::array<Interval, N>& order, std::string_view vartype)
{
    for (Interval interval : order) {
        if (is(interval, vartype)) {
            return &group(interval);
        }
    }
    return nullptr;
}

constexpr double OneHour = 1.0 / 24.0;
constexpr double FourHours = 1.0 / 6.0;
constexpr double OneMinute = 1.0 / 1440.0;
constexpr double FiveMinutes = 5.0 / 1440.0;
constexpr double FifteenMinutes = 15.0 / 1440.0;
constexpr double ThirtyMinutes = 30.0 / 1440.0;
constexpr double OneSecond = 1.0 / 86400.0;

// Slot start for every interval but the day; nullopt-like false when the code has no intra-day interval.
bool truncateIntraDay(double day, const vb::DateFields& f, std::string_view vartype, double& out)
{
    const double hourStart = day + f.hour * OneHour;
    if (is(Interval::FourHours, vartype)) {
        out = day + (f.hour / 4) * FourHours;
    } else if (is(Interval::Day, vartype)) {
        return false;
    } else if (is(Interval::Hour, vartype)) {
        out = hourStart;
    } else if (is(Interval::HalfHour, vartype)) {
        out = hourStart + (f.minute / 30) * ThirtyMinutes;
    } else if (is(Interval::QuarterHour, vartype)) {
        out = hourStart + (f.minute / 15) * FifteenMinutes;
    } else if (is(Interval::FiveMinutes, vartype)) {
        out = hourStart + (f.minute / 5) * FiveMinutes;
    } else if (is(Interval::Minute, vartype)) {
        out = hourStart + f.minute * OneMinute;
    } else if (is(Interval::Second, vartype)) {
        out = (hourStart + f.minute * OneMinute) + f.second * OneSecond;
    } else {
        return false;
    }
    return true;
}

int64_t wholeMinutes(double minutes)
{
    return static_cast<int64_t>(vb::roundHalfEven(minutes));
}

} // namespace

bool VT_IsDaily(std::string_view v)
{
    return is(Interval::Day, v);
}
bool VT_IsFourHourly(std::string_view v)
{
    return is(Interval::FourHours, v);
}
bool VT_IsHourly(std::string_view v)
{
    return is(Interval::Hour, v);
}
bool VT_IsHalfHourly(std::string_view v)
{
    return is(Interval::HalfHour, v);
}
bool VT_IsQuarterHourly(std::string_view v)
{
    return is(Interval::QuarterHour, v);
}
bool VT_IsFiveMinute(std::string_view v)
{
    return is(Interval::FiveMinutes, v);
}
bool VT_IsMinute(std::string_view v)
{
    return is(Interval::Minute, v);
}
bool VT_IsSecond(std::string_view v)
{
    return is(Interval::Second, v);
}

bool VT_IsParameter(std::string_view v)
{
    return inGroup(ParameterLetters, v);
}
bool VT_IsTextParameter(std::string_view v)
{
    return inGroup(TextParameterLetters, v);
}
bool VT_IsCalculated(std::string_view v)
{
    return inGroup(CalculatedLetters, v);
}

std::string VT_GetTypeName(std::string_view vartype)
{
    if (VT_IsParameter(vartype)) {
        return "Parameter";
    }
    if (VT_IsTextParameter(vartype)) {
        return "Text Parameter";
    }
    if (VT_IsCalculated(vartype)) {
        return "Calculated";
    }
    return "Parameter";
}

std::string VT_GetIntervalName(std::string_view vartype)
{
    const IntervalGroup* g = firstMatch(NameOrder, vartype);
    return g ? g->name : "Day";
}

std::string VT_GetDataTableName(std::string_view vartype)
{
    const IntervalGroup* g = firstMatch(StorageOrder, vartype);
    return g ? g->table : "DATATBL";
}

int32_t VT_GetIntervalsInDay(std::string_view vartype)
{
    const IntervalGroup* g = firstMatch(StorageOrder, vartype);
    return g ? g->slotsPerDay : 1;
}

vb::VbDate VT_TruncateToTimeIncrement(vb::VbDate dateValue, std::string_view vartype)
{
    const double day = std::trunc(dateValue.serial);
    double start = day;
    truncateIntraDay(day, vb::fields(dateValue), vartype, start);
    return vb::VbDate(start);
}

vb::VbDate VT_TruncateToTimeIncrementOffset(vb::VbDate dateValue, std::string_view vartype, double offset)
{
    const double day = std::trunc(dateValue.serial);
    double start = day;
    if (truncateIntraDay(day, vb::fields(dateValue), vartype, start)) {
        return vb::VbDate(start);
    }
    if (VT_IsDaily(vartype)) {
        return vb::DateAdd("n", -wholeMinutes(offset), vb::VbDate(day));
    }
    return vb::DateAdd("n", wholeMinutes(offset), vb::VbDate(day));
}

} // namespace target::VarTypeFunctions
