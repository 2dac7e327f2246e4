#pragma once

#include <functional>
#include <string>

#include "foundation/vb/VbDate.h"

class QComboBox;
class QToolBar;

// What the picker windows share: their toolbars, the shortcut list of the date pickers and the check
// of a confirmed range.
namespace ui::pickers {

// Pictures from the icon manager, text under each; every button reports its key (lower case).
void setUpToolbar(QToolBar* myToolBar, std::function<void(const std::string& key)> onKey);
// The date shortcuts, the default one selected without notifying anyone.
void fillRelativeDates(QComboBox* cboRelDateSetting);
// True when the start is not after the end; otherwise the operator is told so.
bool rangeAccepted(vb::VbDate start, vb::VbDate end);
// A date as the pickers and the run's log show it: "mm/dd/yyyy HH:nn:ss".
std::string dateText(vb::VbDate d);

} // namespace ui::pickers
