/*
 * Application whose notify runs every event delivery inside runGuarded, so an escaping exception
 * is reported instead of ending the program.
 */
#include "ui/GuardedApplication.h"

#include "ui/Guarded.h"

namespace ui {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // Stays false when delivery threw, so the event counts as unhandled.
    bool handled = false;
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace ui
