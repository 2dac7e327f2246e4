#pragma once

namespace ui {
class FormOpener;
}

namespace setup {

// Registers the configuration forms with the main window's opener, by the names the main window uses.
void registerForms(ui::FormOpener& opener);

} // namespace setup
