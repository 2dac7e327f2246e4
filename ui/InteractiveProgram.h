#pragma once

#include <memory>

namespace ui {

class CommonUI;

// Whether a window can be shown at all: a display (X11 or Wayland) or a chosen Qt platform.
bool displayAvailable();

// Operator messages in message boxes; before start-up, so its own failures are shown too.
void installMessagePresenter();

// The windows the runs show (login, pickers, password forms, help pages), behind the run seams.
void installRunWindows();

// Installs the windows behind the run seams (messages, activity list, help, connection progress, the run
// windows) and shows the main window with its interactive caption. The program lives while it does.
std::unique_ptr<CommonUI> StartInteractive();

} // namespace ui
