#pragma once

#include "foundation/vb/VbDate.h"

#include <optional>
#include <string>
#include <vector>

namespace source {

// One sample of the window: its time stamp and its value (nothing for a Null value).
struct Sample
{
    vb::VbDate time;
    std::optional<double> value;
};

// Walks of the window's samples (in time order) under sample-and-hold: a value holds from its time
// stamp until the next non-Null sample. `before` is the value held at the window start. A Null
// sample neither ends nor starts a hold.

// Time-weighted average over [start, end); nothing when no value was held at any point.
std::optional<double>
timeWeightedAverage(std::optional<double> before, vb::VbDate start, vb::VbDate end, const std::vector<Sample>& samples);

// Minutes during which the held value met the condition ("TIMEGT" and so on); nothing when no value
// was held at any point.
std::optional<double> minutesInCondition(std::optional<double> before,
                                         vb::VbDate start,
                                         vb::VbDate end,
                                         const std::vector<Sample>& samples,
                                         const std::string& operatorName,
                                         double threshold);

// Sum of the drops of at least deadBand between consecutive non-Null samples less than 6 minute
// boundaries apart.
double inventoryDrops(const std::vector<Sample>& samples, double deadBand);

} // namespace source
