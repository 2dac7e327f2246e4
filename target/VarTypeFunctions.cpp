/*
 * Classifies variable type codes by looking them up in letter strings. The code is searched for as
 * a substring, so the empty code belongs to every group. The interval table gives each of eight
 * intervals three letters, a display name, a data table and its slots per day. Separate orderings
 * decide which match wins for naming, storage and truncation. The truncation functions turn the
 * winning interval into a slot length in seconds.
 */
#include "target/VarTypeFunctions.h"

#include <array>

#include "foundation/vb/NumberText.h"

namespace target::VarTypeFunctions {
namespace {

// The enumerators' order must match the rows of Intervals, since group indexes that array by the
// enumerator's value.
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
    // Divides the day into slots: 86400 / slotsPerDay gives the slot length, e.g. 6 slots give
    // 14400 seconds for four hours.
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

// Each string takes one letter from every interval row. The first letters (P from PCT, 4 from 4GE,
// ...) mark parameters, the third letters mark text parameters and the second letters mark
// calculated codes.
constexpr std::string_view ParameterLetters = "P4H3F519";
constexpr std::string_view TextParameterLetters = "TEBQXRA8";
constexpr std::string_view CalculatedLetters = "CGNWVYS0";

// A substring search: the empty code is found in every string, and a code of two adjacent letters
// such as "CT" matches too.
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
// Storage ranks hour first. The empty code, which matches every group, therefore goes to DATADDH
// with 24 slots, while NameOrder names it Day.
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
    // The first interval in the given order wins, so the order alone settles codes found in
    // several groups.
    for (Interval interval : order) {
        if (is(interval, vartype)) {
            return &group(interval);
        }
    }
    return nullptr;
}

// The order in which a code's slot is cut: four hours before the day, so that the empty code (in every group)
// has four-hour slots.
constexpr std::array TruncationOrder = {Interval::FourHours,
                                        Interval::Day,
                                        Interval::Hour,
                                        Interval::HalfHour,
                                        Interval::QuarterHour,
                                        Interval::FiveMinutes,
                                        Interval::Minute,
                                        Interval::Second};

constexpr int64_t SecondsPerDay = 86400;

// The slot of an intra-day code in seconds; 0 for a daily code or one without an interval.
int64_t intraDaySeconds(std::string_view vartype)
{
    // For example, code "P" is not in 4GE, so it matches Day and gives 0, while code "H" matches
    // Hour and gives 86400 / 24 = 3600.
    const IntervalGroup* g = firstMatch(TruncationOrder, vartype);
    return g && g->interval != Interval::Day ? SecondsPerDay / g->slotsPerDay : 0;
}

int64_t wholeMinutes(double minutes)
{
    // Rounds halves to even: 2.5 minutes become 2, 3.5 become 4.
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
    // The empty code is in every letter string, so it is named Parameter here. A code in no string
    // also falls through to Parameter.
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
    // A code in no group is named Day.
    return g ? g->name : "Day";
}

std::string VT_GetDataTableName(std::string_view vartype)
{
    const IntervalGroup* g = firstMatch(StorageOrder, vartype);
    // A code in no group is stored in DATATBL.
    return g ? g->table : "DATATBL";
}

int32_t VT_GetIntervalsInDay(std::string_view vartype)
{
    const IntervalGroup* g = firstMatch(StorageOrder, vartype);
    // Uses the same order as VT_GetDataTableName, so the slot count matches the chosen table. The
    // empty code gets 24 slots and a code in no group gets 1.
    return g ? g->slotsPerDay : 1;
}

vb::VbDate VT_TruncateToTimeIncrement(vb::VbDate dateValue, std::string_view vartype)
{
    const int64_t slot = intraDaySeconds(vartype);
    // Daily codes and codes in no group are cut to whole days.
    return vb::stepStart(dateValue, slot > 0 ? slot : SecondsPerDay);
}

vb::VbDate VT_TruncateToTimeIncrementOffset(vb::VbDate dateValue, std::string_view vartype, double offset)
{
    // Intra-day codes ignore the offset and are cut to their slot as above.
    if (const int64_t slot = intraDaySeconds(vartype); slot > 0) {
        return vb::stepStart(dateValue, slot);
    }
    const vb::VbDate day = vb::dateOnly(dateValue);
    // Otherwise the result is midnight moved by the rounded offset in minutes: backward for daily
    // codes, forward for codes in no group. For example, offset 90.4 on a daily code rounds to 90
    // and gives 22:30 of the previous day.
    return vb::DateAdd("n", VT_IsDaily(vartype) ? -wholeMinutes(offset) : wholeMinutes(offset), day);
}

} // namespace target::VarTypeFunctions
