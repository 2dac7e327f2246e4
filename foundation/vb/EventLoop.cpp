#include "foundation/vb/EventLoop.h"

#include <chrono>
#include <thread>

namespace vb {

namespace {

std::function<void()>& doEventsCallback()
{
    static std::function<void()> fn;
    return fn;
}

std::function<void(int64_t)>& sleepCallback()
{
    static std::function<void(int64_t)> fn;
    return fn;
}

} // namespace

void setDoEvents(std::function<void()> callback)
{
    doEventsCallback() = std::move(callback);
}

void DoEvents()
{
    if (const auto& fn = doEventsCallback()) {
        fn();
    }
}

void YieldEvents()
{
    constexpr auto Interval = std::chrono::milliseconds(5);
    static std::chrono::steady_clock::time_point last;
    if (!doEventsCallback()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last < Interval) {
        return;
    }
    last = now;
    DoEvents();
}

void setSleep(std::function<void(int64_t)> callback)
{
    sleepCallback() = std::move(callback);
}

void SleepMs(int64_t ms)
{
    if (const auto& fn = sleepCallback()) {
        fn(ms);
        return;
    }
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

double Timer()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace vb
