#include "ui/GuardedApplication.h"

#include <exception>
#include <string>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"

namespace ui {
namespace {

void report(const std::string& what)
{
    // A failure while it is being shown must not come back here without end.
    static bool reporting = false;
    const std::string line = "Unexpected error: " + what;
    foundation::AppLog().WriteLog(line, 0);
    if (reporting) {
        return;
    }
    reporting = true;
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(line), foundation::NVXmsgBoxHandler::vbCritical);
    reporting = false;
}

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const vb::VbError& e) {
        report(std::to_string(e.number) + " - " + e.description);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("an exception of unknown type");
    }
    return false;
}

} // namespace ui
