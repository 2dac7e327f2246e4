/*
 * Shared helpers for the picker windows: they wire the toolbars from the icon manager, fill the
 * relative-date list from importing::RelativeDates, and check a range's order, warning the
 * operator when the start is after the end.
 */
#include "ui/PickerSupport.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QToolBar>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/DateRanges.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"

namespace ui::pickers {

void setUpToolbar(QToolBar* myToolBar, std::function<void(const std::string& key)> onKey)
{
    AppIcons().initToolbar(myToolBar);
    // Separators are skipped; each other action reports its object name in lower case, so an
    // action named "OK" reports "ok".
    for (QAction* action : myToolBar->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        connectGuarded(action, &QAction::triggered, myToolBar, [action, onKey] {
            onKey(action->objectName().toLower().toStdString());
        });
    }
}

void fillRelativeDates(QComboBox* cboRelDateSetting)
{
    // The box's signals stay blocked through the clear, the refill and the selection, so no
    // connected handler sees the interim index changes.
    const QSignalBlocker quiet(cboRelDateSetting);
    cboRelDateSetting->clear();
    for (const std::string& name : importing::RelativeDates::Names()) {
        cboRelDateSetting->addItem(QString::fromStdString(name));
    }
    cboRelDateSetting->setCurrentIndex(importing::RelativeDates::DefaultIndex);
}

bool rangeAccepted(vb::VbDate start, vb::VbDate end)
{
    // An accepted range returns without a message; a refused one names both dates in dateText
    // form.
    if (importing::RelativeDates::InOrder(start, end)) {
        return true;
    }
    foundation::AppMsgBox().NvxMsgBox(vb::Variant("The start date and time (" + dateText(start) +
                                                  ") is after the end date and time (" + dateText(end) +
                                                  "). Choose a start that is not after the end."),
                                      foundation::NVXmsgBoxHandler::vbExclamation,
                                      std::string(foundation::NVXmsgBoxHandler::RefusalTitle));
    return false;
}

std::string dateText(vb::VbDate d)
{
    return vb::LogDateText(d);
}

} // namespace ui::pickers
