/*
 * Keeps a process-wide activity sink and service-mode flag, and sends each activity line to both
 * the sink and the application log.
 */
#include "foundation/ActivityLog.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"

namespace foundation {
namespace {

ActivitySink* g_sink = nullptr;
bool g_serviceMode = false;

} // namespace

void setActivitySink(ActivitySink* sink)
{
    g_sink = sink;
}

void LogActivity(const std::string& text, int16_t level)
{
    NVXLoggerTXT& log = AppLog();
    // The sink gets the line only when the log's verbosity test passes. The log itself is always
    // called and filters on its own.
    if (g_sink && log.Verbosity() >= level) {
        g_sink->addActivityLine(text);
    }
    log.WriteLog(text, level);
}

bool ServiceMode()
{
    return g_serviceMode;
}

void setServiceMode(bool on)
{
    g_serviceMode = on;
}

} // namespace foundation
