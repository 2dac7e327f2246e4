#pragma once

#include <functional>

namespace ui {

// Ends the process now, after the log and the standard streams are flushed, without unwinding: for a
// program closed while a call that cannot be called off (a connection being opened, a service manager
// that does not answer) still runs on a worker thread that would otherwise be waited for.
// With a test's hook installed, the hook is called instead and this returns.
void endProgramNow(int exitCode);
void setProgramEnd(std::function<void(int)> end); // empty restores the real end

} // namespace ui
