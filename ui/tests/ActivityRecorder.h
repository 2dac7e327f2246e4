/*
 * Installs itself as the activity sink while it lives and keeps every line written, so a test can
 * check what was logged. startingWith picks out the lines that begin with a given prefix.
 */
#pragma once

#include <string>
#include <vector>

#include "foundation/ActivityLog.h"

namespace ui::guitest {

// Keeps the activity lines written while it lives.
struct ActivityRecorder : foundation::ActivitySink
{
    ActivityRecorder() { foundation::setActivitySink(this); }
    ~ActivityRecorder() override { foundation::setActivitySink(nullptr); }
    void addActivityLine(const std::string& text) override { lines.push_back(text); }

    std::vector<std::string> startingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            // rfind from position 0 can match only at the start, so this is a prefix test. An
            // empty prefix matches every line.
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::vector<std::string> lines;
};

} // namespace ui::guitest
