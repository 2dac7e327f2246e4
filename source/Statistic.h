#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace source {

// The working statistic: "." and the last character removed when exactly one character follows the
// last "." (AVERAGE.X reads as AVERAGE; TIMEEQ(2.5) stays whole).
std::string StripStatisticSuffix(std::string_view statistic);

// The statistics the engine accepts: the working statistic (upper-cased, suffix stripped) is one of
// the plain names, or the upper-cased statistic begins with "TIMEEQ(", "TIMEGT(" or "TIMELT(".
bool isSupportedStatistic(std::string_view working, std::string_view upperStatistic);
bool isTimeStatistic(std::string_view upperStatistic);
bool isTextOnlyStatistic(std::string_view working); // FIRSTTEXT, LASTTEXT

// "TIMEGT(5)" gives "TIMEGT" and 5. False when there is no "(", the operator is not one of EQ, NE,
// LT, LE, GT, GE, there is no ")" after the "(", or the threshold is not a number.
bool ParseTimeStatistic(std::string_view statistic, std::string& operatorName, double& threshold);
// Whether the held value v meets the operator ("TIMEGT" and so on) against the threshold.
bool timeConditionHolds(const std::string& operatorName, double v, double threshold);

// x + 0.5 rounded to the nearest whole number, a half going to the even neighbour.
double Ceil(double x);

// The smallest power of ten strictly above x (x > 0): 9990 gives 10000, 100 gives 1000, 0.5 gives 1.
double nextPowerOfTenAbove(double x);
// LAST - FIRST, or for a counter that rolled over, the roll-over at the next power of ten above
// FIRST. Nothing when LAST is below FIRST and FIRST is 0 or less (no roll-over to compute).
std::optional<double> counterDifference(double first, double last);

} // namespace source

namespace source {
// The level-0 line for a DIFF whose counter went down from a FIRST of 0 or less.
std::string
diffWithoutRollOverMessage(const std::string& tag, const std::string& start, const std::string& end, double first);
} // namespace source
