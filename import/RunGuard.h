#pragma once

#include <functional>

namespace importing {

// Asked before each run, before each facility's commit and before an upload: false when this process
// must write nothing more (a service whose application folder is no longer the one it locked). The
// guard says why itself. None is installed outside the service.
void setRunGuard(std::function<bool()> guard);

// True when no guard is installed or the installed one lets the run go on.
bool runMayGoOn();

} // namespace importing
