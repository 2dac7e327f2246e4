#pragma once

#include <functional>
#include <string>

namespace cloud {

// Activity lines of the cloud exchange. The run control installs its activity log (log file and, in
// interactive mode, the main window's list); until then lines go to the process log.
using ActivitySink = std::function<void(const std::string& text, int level)>;
void setActivitySink(ActivitySink sink); // empty restores the default
void LogActivity(const std::string& text, int level);

} // namespace cloud
