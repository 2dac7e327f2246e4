#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// Where activity lines appear besides the log: the main window's activity list. Only the interactive
// program installs one, so service mode never touches a window.
class ActivitySink
{
  public:
    virtual ~ActivitySink() = default;
    // Appends and selects the line; the sink keeps its own size limit.
    virtual void addActivityLine(const std::string& text) = 0;
};

// Not owned; nullptr removes it.
void setActivitySink(ActivitySink* sink);

// A progress line: to the activity sink when the log's verbosity is at least the level, and always
// to the log, which writes it under the same condition.
void LogActivity(const std::string& text, int16_t level);

// True when the process runs unattended (command line "NTSERVICE"); set once at start-up.
bool ServiceMode();
void setServiceMode(bool on);

} // namespace foundation
