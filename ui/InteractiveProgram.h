#pragma once

#include <memory>
#include <string>

namespace ui {

class CommonUI;

// Why no window can be shown: no display is set, or the display Qt would use cannot be opened (Qt would
// abort on it): an X display nobody serves, a Wayland display without Qt's Wayland plugin or without
// a compositor. Empty when a display or another chosen Qt platform is there; a Wayland display that
// is the only one is then chosen for Qt (QT_QPA_PLATFORM=wayland).
std::string displayProblem();

// Operator messages in message boxes; before start-up, so its own failures are shown too.
void installMessagePresenter();

// The windows the runs show (login, pickers, password forms, help pages), behind the run seams.
void installRunWindows();

// Installs the windows behind the run seams (messages, activity list, help, connection progress, the run
// windows) and shows the main window with its interactive caption. The program lives while it does.
std::unique_ptr<CommonUI> StartInteractive();

// The end of the session once the event loop has returned: exitCode, unless a question to the service
// manager still hangs or a called-off connection opening is still in its driver; then the process ends
// at once rather than wait for their threads.
int endInteractive(int exitCode);

} // namespace ui
