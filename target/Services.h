#pragma once

#include <string>

// What this layer needs of the process: the log, the activity log, operator messages, the
// configuration and the run mode. One place, so the layer reads them the same way everywhere.
namespace target {

void writeLog(const std::string& text, int level);
// Whether a line of that level would reach the log; trace text is built only then.
bool logWouldWrite(int level);
void logActivity(const std::string& text, int level);
// An operator message with the exclamation icon (logged only in silent operation).
void showExclamation(const std::string& prompt, const std::string& title);
// The configuration value of a declared key.
std::string configText(const std::string& key);
bool serviceMode();

} // namespace target
