/*
 * Sends cloud activity lines to the installed sink when one is set, else to the program's activity
 * log with the level narrowed to 16 bits.
 */
#include "cloud/CloudActivity.h"

#include "foundation/ActivityLog.h"

namespace cloud {

namespace {
ActivitySink& sink()
{
    static ActivitySink s;
    return s;
}
} // namespace

void setActivitySink(ActivitySink s)
{
    sink() = std::move(s);
}

void LogActivity(const std::string& text, int level)
{
    if (sink()) {
        sink()(text, level);
    } else {
        foundation::LogActivity(text, static_cast<int16_t>(level));
    }
}

} // namespace cloud
