/*
 * Reduces a window's time-ordered samples to statistics under sample-and-hold. walkHolds is the
 * shared walk: it carries the held value from the window start through each non-Null sample and
 * passes every held stretch, with its length in seconds, to a callback. timeWeightedAverage
 * weights values by seconds, and minutesInCondition sums the seconds that pass timeConditionHolds.
 * inventoryDrops pairs each non-Null sample with the one before it.
 */
#include "source/SampleWalk.h"

#include "source/Statistic.h"

#include <cmath>

namespace source {

namespace {

// Whole seconds from vb::toSeconds; negative when b is earlier than a.
double secondsBetween(vb::VbDate a, vb::VbDate b)
{
    return static_cast<double>(vb::toSeconds(b) - vb::toSeconds(a));
}

// Calls add(value, seconds) for every stretch of the window during which a value was held;
// returns whether a value was held at any point.
template <class Add>
bool walkHolds(
    std::optional<double> held, vb::VbDate start, vb::VbDate end, const std::vector<Sample>& samples, Add add)
{
    bool anyHeld = held.has_value();
    vb::VbDate since = start;
    for (const Sample& s : samples) {
        if (!s.value) {
            continue;
        }
        // Without a `before` value, the stretch from start to the first sample adds nothing. With
        // before 10, start at 0 s, a sample of 20 at 30 s and end at 60 s, add gets (10, 30) and
        // then (20, 30).
        if (held) {
            add(*held, secondsBetween(since, s.time));
        }
        held = s.value;
        since = s.time;
        anyHeld = true;
    }
    // The last held value runs on to the window end.
    if (held) {
        add(*held, secondsBetween(since, end));
    }
    return anyHeld;
}

} // namespace

std::optional<double>
timeWeightedAverage(std::optional<double> before, vb::VbDate start, vb::VbDate end, const std::vector<Sample>& samples)
{
    double sum = 0;
    const bool anyHeld = walkHolds(before, start, end, samples, [&](double v, double s) { sum += v * s; });
    const double window = secondsBetween(start, end);
    // The sum is divided by the whole window, including any leading stretch with nothing held. A
    // zero or negative window gives nothing instead of dividing by zero. In the example above,
    // (300 + 600) / 60 = 15.
    if (!anyHeld || window <= 0) {
        return std::nullopt;
    }
    return sum / window;
}

std::optional<double> minutesInCondition(std::optional<double> before,
                                         vb::VbDate start,
                                         vb::VbDate end,
                                         const std::vector<Sample>& samples,
                                         const std::string& operatorName,
                                         double threshold)
{
    double seconds = 0;
    const bool anyHeld = walkHolds(before, start, end, samples, [&](double v, double s) {
        if (timeConditionHolds(operatorName, v, threshold)) {
            seconds += s;
        }
    });
    if (!anyHeld) {
        return std::nullopt;
    }
    // For example, 90 qualifying seconds give 1.5.
    return seconds / 60.0;
}

double inventoryDrops(const std::vector<Sample>& samples, double deadBand)
{
    double sum = 0;
    const Sample* previous = nullptr;
    for (const Sample& s : samples) {
        if (!s.value) {
            continue;
        }
        // DateDiff "n" counts minute boundaries crossed. 10:00:59 to 10:05:00 counts 5 and pairs,
        // while 10:00:00 to 10:06:00 counts 6 and does not. previous moves only on non-Null
        // samples, so a Null between two samples does not break the pair.
        if (previous && vb::DateDiff("n", previous->time, s.time) < 6) {
            const double d = *s.value - *previous->value;
            // Only falls count: 50 then 47 with deadBand 2 adds 3, and any rise adds nothing. A
            // deadBand of 0 counts every fall.
            if (d < 0 && std::fabs(d) >= deadBand) {
                sum += std::fabs(d);
            }
        }
        previous = &s;
    }
    return sum;
}

} // namespace source
