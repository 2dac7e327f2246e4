#pragma once

#include <cstdint>
#include <functional>

namespace vb {

// Lets pending events run during long work. The Qt application installs a callback that processes
// its events; without one (plain unit tests) DoEvents does nothing.
void setDoEvents(std::function<void()> callback); // empty restores the no-op
void DoEvents();
// A yield point of a loop that yields every few microseconds (a read per slot): DoEvents, unless a
// pass of this kind ran within the last few milliseconds, so the loop stays responsive without
// paying for a pass per step.
void YieldEvents();

// Waits ms milliseconds. Tests install a callback that records the wait and returns at once.
void setSleep(std::function<void(int64_t)> callback); // empty restores the real wait
void SleepMs(int64_t ms);

// Seconds from a monotonic clock, for elapsed times (stands in for VB's Timer, which counted from
// midnight and jumped back there).
double Timer();

} // namespace vb
