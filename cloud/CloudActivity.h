#pragma once

#include <functional>
#include <string>

namespace cloud {

// Activity lines of the cloud exchange: by default the program's activity log (foundation::LogActivity:
// the log file and, in interactive mode, the main window's list); tests install a sink of their own.
using ActivitySink = std::function<void(const std::string& text, int level)>;
void setActivitySink(ActivitySink sink); // empty restores the default
void LogActivity(const std::string& text, int level);

} // namespace cloud
