/*
 * Catch-all boundary for window handlers: runGuarded calls the handler, turns any exception into a
 * log line and a critical message box through reportUnexpectedError, and returns whether the
 * handler finished.
 */
#include "ui/Guarded.h"

#include <exception>
#include <string>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/ScopeExit.h"
#include "foundation/vb/Variant.h"

namespace ui {
namespace {

void reportUnexpectedError(const std::string& what)
{
    // A failure while one is being shown must not come back here without end: it is logged only.
    static bool reporting = false;
    const std::string line = "Unexpected error: " + what;
    // Logged first, so a report that is then held back still leaves its line in the log.
    foundation::AppLog().WriteLog(line, 0);
    if (reporting) {
        return;
    }
    reporting = true;
    // Clears the flag when the box closes, even if showing it throws.
    const foundation::ScopeExit shown([] { reporting = false; });
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(line), foundation::NVXmsgBoxHandler::vbCritical);
}

} // namespace

bool runGuarded(vb::CallableRef<void()> handler)
{
    try {
        handler();
        return true;
    } catch (const vb::VbError& e) {
        // VbError is caught before std::exception so that it shows as "number - description".
        reportUnexpectedError(std::to_string(e.number) + " - " + e.description);
    } catch (const std::exception& e) {
        reportUnexpectedError(e.what());
    } catch (...) {
        reportUnexpectedError("an exception of unknown type");
    }
    return false;
}

} // namespace ui
