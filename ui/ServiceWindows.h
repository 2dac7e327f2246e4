#pragma once

namespace ui {

class FormOpener;

// Registers the source read test, the service status and service log windows and the last-run viewer
// under the names the main window opens them by.
void registerServiceWindows(FormOpener& forms);

} // namespace ui
