#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <string>
#include <vector>

namespace source {

// How a window date reaches a statement that is prepared once and re-executed per slot: the text in
// place of the literal, and the value bound to it. Citect and IP21 compare texts, the others dates.
std::string dateMarker(int dbmsType);
vb::Variant dateParameter(int dbmsType, vb::VbDate date);

} // namespace source
