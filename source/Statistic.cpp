/*
 * Helpers for statistic names and numeric results. They strip a one-character suffix, recognise
 * the supported names, parse and evaluate TIME comparisons such as TIMEGT(5), and compute a
 * counter's difference. When a counter goes down, the difference assumes it rolled over at the
 * next power of ten above the first value.
 */
#include "source/Statistic.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"

#include <array>
#include <cmath>

namespace source {

std::string StripStatisticSuffix(std::string_view statistic)
{
    // "AVERAGE.1" becomes "AVERAGE". "X.12" stays as it is, because only a single character after
    // the last dot counts as a suffix.
    const size_t dot = statistic.rfind('.');
    if (dot != std::string_view::npos && statistic.size() - dot == 2) {
        return std::string(statistic.substr(0, dot));
    }
    return std::string(statistic);
}

bool isTimeStatistic(std::string_view upper)
{
    // Only these three prefixes, each written with the parenthesis directly after it, are
    // recognised here.
    const std::string_view head = upper.substr(0, 7);
    return head == "TIMEEQ(" || head == "TIMEGT(" || head == "TIMELT(";
}

bool isSupportedStatistic(std::string_view working, std::string_view upper)
{
    static constexpr std::array<std::string_view, 16> names = {"TWA",
                                                               "FIRSTTEXT",
                                                               "LASTTEXT",
                                                               "AVERAGE",
                                                               "MINIMUM",
                                                               "MAXIMUM",
                                                               "RANGE",
                                                               "FIRST",
                                                               "LAST",
                                                               "TOTAL",
                                                               "DIFF",
                                                               "INVENTORY",
                                                               "MAXHOLD",
                                                               "MINHOLD",
                                                               "FIRSTHOLD",
                                                               "LASTHOLD"};
    for (std::string_view name : names) {
        if (working == name) {
            return true;
        }
    }
    return isTimeStatistic(upper);
}

bool isTextOnlyStatistic(std::string_view working)
{
    return working == "FIRSTTEXT" || working == "LASTTEXT";
}

bool ParseTimeStatistic(std::string_view statistic, std::string& operatorName, double& threshold)
{
    const size_t open = statistic.find('(');
    if (open == std::string_view::npos) {
        return false;
    }
    const std::string head = vb::Trim(statistic.substr(0, open));
    // The operator is whatever follows the first four characters of the trimmed head. For example,
    // "TimeGe (5)" gives the head "TimeGe" and the operator "GE".
    const std::string op = vb::UCase(head.size() > 4 ? std::string_view(head).substr(4) : std::string_view());
    if (op != "EQ" && op != "NE" && op != "LT" && op != "LE" && op != "GT" && op != "GE") {
        return false;
    }
    operatorName = "TIME" + op;
    // The text between the parentheses is trimmed and parsed, so "TIMEGT( 2.5 )" yields 2.5. A
    // missing ")" or a non-numeric text fails.
    const size_t close = statistic.find(')', open + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    return vb::tryParseDouble(vb::Trim(statistic.substr(open + 1, close - open - 1)), threshold);
}

bool timeConditionHolds(const std::string& op, double v, double x)
{
    if (op == "TIMEEQ") {
        return v == x;
    }
    if (op == "TIMENE") {
        return v != x;
    }
    if (op == "TIMELT") {
        return v < x;
    }
    if (op == "TIMELE") {
        return v <= x;
    }
    if (op == "TIMEGT") {
        return v > x;
    }
    // An operator other than the six known ones yields false.
    return op == "TIMEGE" && v >= x;
}

double Ceil(double x)
{
    // The value is shifted by 0.5 and then rounded half-even. For example, 2.3 becomes 2.8 and
    // rounds to 3, while 2.0 becomes 2.5 and rounds to 2.
    return vb::roundHalfEven(x + 0.5);
}

double nextPowerOfTenAbove(double x)
{
    // log10 can land a hair off at exact powers; settle the exponent against pow itself.
    int e = static_cast<int>(std::floor(std::log10(x))) + 1;
    while (std::pow(10.0, e - 1) > x) {
        --e;
    }
    while (std::pow(10.0, e) <= x) {
        ++e;
    }
    return std::pow(10.0, e);
}

std::optional<double> counterDifference(double first, double last)
{
    const double d = last - first;
    if (d >= 0) {
        return d;
    }
    // A counter that starts at zero or below has no roll-over point, so the difference is left
    // unknown.
    if (first <= 0) {
        return std::nullopt;
    }
    // This assumes the counter wrapped at the next power of ten. With first = 950 and last = 20,
    // the result is 1000 - 950 + 20 = 70.
    return nextPowerOfTenAbove(first) - first + last;
}

std::string
diffWithoutRollOverMessage(const std::string& tag, const std::string& start, const std::string& end, double first)
{
    // The first value is printed in general number format. The dates are inserted exactly as the
    // caller passes them.
    return "Could not calculate 'DIFF' statistic for tag " + tag + " for date range '" + start + "' to '" + end +
           "': 'LAST' is below 'FIRST' (" + vb::GeneralNumberText(first) + ") and there is no roll-over to compute!";
}

} // namespace source
