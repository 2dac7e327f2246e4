/*
 * Ends the process at once through std::_Exit, unless a test has installed a replacement through
 * setProgramEnd.
 */
#include "ui/ProgramEnd.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ui {
namespace {

std::function<void(int)>& endHook()
{
    static std::function<void(int)> hook;
    return hook;
}

} // namespace

void endProgramNow(int exitCode)
{
    foundation::AppLog().closeLog();
    // std::_Exit runs no atexit handlers and need not flush open streams, so the log is closed and
    // every C stream flushed first.
    std::fflush(nullptr);
    if (const auto& hook = endHook()) {
        hook(exitCode);
        return;
    }
    std::_Exit(exitCode);
}

void setProgramEnd(std::function<void(int)> end)
{
    endHook() = std::move(end);
}

} // namespace ui
