/*
 * Connects the hooks to process-wide services: log and activity both write to AppLog, logs asks
 * AppLog whether a level is written, and doEvents runs vb::YieldEvents.
 */
#include "source/SourceHooks.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/EventLoop.h"

namespace source {

SourceHooks SourceHooks::application()
{
    SourceHooks h;
    h.log = [](const std::string& text, int level) { foundation::AppLog().WriteLog(text, level); };
    h.logs = [](int level) { return foundation::AppLog().wouldWrite(level); };
    h.activity = h.log;
    h.doEvents = [] { vb::YieldEvents(); };
    return h;
}

} // namespace source
