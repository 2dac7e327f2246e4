#pragma once

#include <functional>

class QObject;

namespace ui {

// Runs call on the one thread that talks to the service manager, so that a manager that does not
// answer never blocks a window, and then runs what call returns on the window thread, unless
// receiver is gone by then. Calls run one after another, in the order they were made. settled runs
// there first, however call ended; what call threw is then reported there as a handler's error is.
void callServiceManager(QObject* receiver,
                        std::function<std::function<void()>()> call,
                        std::function<void()> settled = {});

// True while a call is with the service manager: a program that ends now does not wait for it.
bool serviceManagerCallRunning();

} // namespace ui
