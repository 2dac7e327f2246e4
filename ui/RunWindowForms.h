#pragma once

namespace importing {
struct RunWindowFactories;
}

namespace ui {

// Puts the date-range pickers and the variable pickers behind the run seams: each run request shows a
// new window modally over the active window and hands the operator's choice back.
void addPickerWindows(importing::RunWindowFactories& factories);

} // namespace ui
