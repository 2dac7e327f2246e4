#pragma once

#include <functional>
#include <string>

namespace source {

// Where the engine writes and how it yields: the dated log, the activity list and one pass of the
// message loop. Tests pass recorders; the application passes the process-wide services.
struct SourceHooks
{
    std::function<void(const std::string& text, int level)> log;
    std::function<bool(int level)> logs; // whether the log writes that level (skip building text)
    std::function<void(const std::string& text, int level)> activity;
    std::function<void()> doEvents;

    // AppLog for the log and the activity list, vb::YieldEvents for the yield.
    static SourceHooks application();

    void write(const std::string& text, int level) const
    {
        if (log) {
            log(text, level);
        }
    }
    bool writes(int level) const { return logs ? logs(level) : static_cast<bool>(log); }
    void report(const std::string& text, int level) const
    {
        if (activity) {
            activity(text, level);
        }
    }
    void yield() const
    {
        if (doEvents) {
            doEvents();
        }
    }
};

} // namespace source
