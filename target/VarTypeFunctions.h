#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/vb/VbDate.h"

// Storage interval, kind, value table, slots per day and slot start of a one-letter variable-type code.
// A code belongs to a group when it occurs in the group's letters (exact case), so an empty code
// belongs to every group and a lower-case code to none.
namespace target::VarTypeFunctions {

bool VT_IsDaily(std::string_view vartype);
bool VT_IsFourHourly(std::string_view vartype);
bool VT_IsHourly(std::string_view vartype);
bool VT_IsHalfHourly(std::string_view vartype);
bool VT_IsQuarterHourly(std::string_view vartype);
bool VT_IsFiveMinute(std::string_view vartype);
bool VT_IsMinute(std::string_view vartype);
bool VT_IsSecond(std::string_view vartype);

bool VT_IsParameter(std::string_view vartype);
bool VT_IsTextParameter(std::string_view vartype);
bool VT_IsCalculated(std::string_view vartype);

std::string VT_GetTypeName(std::string_view vartype);      // "Parameter" when no kind matches
std::string VT_GetIntervalName(std::string_view vartype);  // "Day" when no interval matches
std::string VT_GetDataTableName(std::string_view vartype); // "DATATBL" when no interval matches

// Slots per day. A second-interval code answers 86400, which no value table stores: callers that write
// values must refuse it (see DataDDInt::ConnectTo).
int32_t VT_GetIntervalsInDay(std::string_view vartype);

// Start of the storage slot that holds the date.
vb::VbDate VT_TruncateToTimeIncrement(vb::VbDate dateValue, std::string_view vartype);
// The same, with the day start of daily codes moved back and that of unrecognised codes moved forward
// by offset minutes.
vb::VbDate VT_TruncateToTimeIncrementOffset(vb::VbDate dateValue, std::string_view vartype, double offset);

} // namespace target::VarTypeFunctions
