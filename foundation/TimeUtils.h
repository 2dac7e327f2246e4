#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation::TimeUtils {

// Runs the server's clock procedure once and gives its output date (Null when it returned none).
// The target layer supplies it on its open root connection; it may throw VbError.
using ServerClockQuery = std::function<vb::Variant()>;

// Now plus the measured server clock offset.
vb::VbDate GetServerNow();
// Measures server time minus local time in whole seconds; false (offset unchanged) on a null answer
// or any error, including an empty query.
bool SyncServerTime(const ServerClockQuery& query);
int32_t ServerClockOffset();
void ResetServerClockOffset(); // back to 0, for tests and a new process state

// Local/UTC with the offset the OS time zone database gives for that very date.
vb::VbDate ToUTC(std::optional<vb::VbDate> date = std::nullopt);
int32_t GetUTCOffsetSeconds(std::optional<vb::VbDate> date = std::nullopt);

// Local/UTC for a zone given by its offset in minutes (local = UTC + offset), as the target keeps the
// collector's and the interface's zones; to the whole second. An offset of a day or more raises 5.
vb::VbDate ZoneToUTC(vb::VbDate local, double offsetMinutes);
vb::VbDate UTCToZone(vb::VbDate utc, double offsetMinutes);

// The two fixed daylight-saving rules, judged on a local date value.
bool IsDaylightSavingAustralia(vb::VbDate date);
bool IsDaylightSavingUS(vb::VbDate date);

std::string TrimAtNull(std::string_view text);

} // namespace foundation::TimeUtils
