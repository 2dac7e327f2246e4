#include "cloud/CloudActivity.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"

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
        foundation::AppLog().WriteLog(text, level);
    }
}

} // namespace cloud
