#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui::monitor {

// How a service state answer is shown in the status label.
enum class StatusColour
{
    Unchanged,
    Green,
    Red
};

struct StatusDisplay
{
    std::string caption;
    StatusColour colour = StatusColour::Unchanged;
};

// "Running" green; the other six states red with their own text; any "ERROR:" answer "N/A" on red;
// anything else shown as it is, the colour left alone.
StatusDisplay statusDisplay(const std::string& answer);

// The refresh settings as the monitor windows use them. A number is taken whole and held to its range;
// anything that is not a number (hand-edited text) gives the declared default.
int statusRefreshSeconds(const std::string& setting); // 1 to 99, default 1
int logRefreshSeconds(const std::string& setting);    // 0 to 99 (0: no automatic refresh), default 2
int logTailSize(const std::string& setting);          // 1 to 99999 bytes, default 4096

// The log path the handle file names: its whole first line, trimmed (a path may hold commas).
std::string handleFileLogPath(const std::string& handleFileText);

// The path itself, resolved, when it names an existing regular ".log" file inside the program's log
// folder; nothing otherwise. The handle file can be written by others, so nothing else is shown or
// opened on its word.
std::optional<std::string> confinedLogPath(const std::string& path, const std::string& appFolder);

// The last size bytes of the file (all of it when shorter); nothing when it cannot be read.
std::optional<std::string> readTail(const std::string& path, int64_t size);

// The lines of a log tail newest first, each followed by a line break: the partial line where the cut
// fell comes last, and a tail that ends in a line break starts with an empty line. CR LF and LF both
// end a line.
std::string reversedLines(const std::string& tail);

} // namespace ui::monitor
