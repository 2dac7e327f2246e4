#include "foundation/vb/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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

// The thread that installed the callback: only it may run the events.
std::thread::id& eventThread()
{
    static std::thread::id id;
    return id;
}

bool onEventThread()
{
    return doEventsCallback() && std::this_thread::get_id() == eventThread();
}

int g_waits = 0;
int g_abandonableWaits = 0;

std::function<std::function<void()>()>& waitScope()
{
    static std::function<std::function<void()>()> fn;
    return fn;
}

} // namespace

void setDoEvents(std::function<void()> callback)
{
    doEventsCallback() = std::move(callback);
    eventThread() = std::this_thread::get_id();
}

void DoEvents()
{
    if (onEventThread()) {
        doEventsCallback()();
    }
}

void YieldEvents()
{
    constexpr auto Interval = std::chrono::milliseconds(5);
    static std::chrono::steady_clock::time_point last;
    if (!onEventThread()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last < Interval) {
        return;
    }
    last = now;
    DoEvents();
}

bool WaitingOnAbandonableWorker()
{
    return g_waits > 0 && g_waits == g_abandonableWaits;
}

void setWaitScope(std::function<std::function<void()>()> begin)
{
    waitScope() = std::move(begin);
}

void RunWithEvents(const std::function<void()>& work, OnExit onExit)
{
    // A worker's own opening (or a core test without events) has nothing to keep answering.
    if (!onEventThread()) {
        work();
        return;
    }
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
    } outcome;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.done = true;
        outcome.finished.notify_all();
    });
    const int abandonable = onExit == OnExit::EndProcess ? 1 : 0;
    ++g_waits;
    g_abandonableWaits += abandonable;
    std::function<void()> endScope;
    for (bool first = true;; first = false) {
        {
            std::unique_lock<std::mutex> lock(outcome.mutex);
            if (outcome.finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return outcome.done; })) {
                break;
            }
        }
        // Only a wait that lasts: a quick call leaves the windows as they are.
        if (first && waitScope()) {
            endScope = waitScope()();
        }
        DoEvents();
    }
    --g_waits;
    g_abandonableWaits -= abandonable;
    if (endScope) {
        endScope();
    }
    worker.join();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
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

bool SleepWithEvents(int64_t ms, const std::function<bool()>& stop)
{
    constexpr int64_t Step = 50;
    if (sleepCallback()) {
        sleepCallback()(ms);
        DoEvents();
        return !stop();
    }
    if (ms <= 0) {
        DoEvents();
    }
    for (int64_t left = ms; left > 0 && !stop(); left -= Step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Step, left)));
        DoEvents();
    }
    return !stop();
}

double Timer()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace vb
