/*
 * Dialog that picks an import range from a relative-date shortcut list, lets the operator edit
 * start and end by hand, and confirms only a range that is accepted. The constructor fills the
 * shortcut list before wiring its signals. applyShortcut writes the shortcut's start and end into
 * both boxes, and onKey sends the toolbar keys to confirm, cancel or help.
 */
#include "ui/CommonUIDatePicker.h"

#include "ui_CommonUIDatePicker.h"

#include "import/CommonProcedures.h"
#include "import/DateRanges.h"
#include "ui/Guarded.h"
#include "ui/NVXdtPicker.h"
#include "ui/PickerSupport.h"

namespace ui {

CommonUIDatePicker::CommonUIDatePicker(QWidget* parent)
    : ChoiceDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIDatePicker>())
{
    m_ui->setupUi(this);
    // Toolbar buttons arrive as string keys; onKey handles "wizard", "cancel" and "help" and does
    // nothing for any other key.
    pickers::setUpToolbar(m_ui->myToolBar, [this](const std::string& key) { onKey(key); });
    pickers::fillRelativeDates(m_ui->cboRelDateSetting);
    // This first run is made by hand because the list is filled before the signals are connected,
    // so filling it never reaches applyShortcut.
    applyShortcut();
    // Choosing the entry already chosen measures it again from a newer clock.
    connectGuarded(m_ui->cboRelDateSetting, &QComboBox::activated, this, [this] { applyShortcut(); });
    // A new selection raises both signals, so applyShortcut may run twice; each run only rewrites
    // the boxes from the clock.
    connectGuarded(m_ui->cboRelDateSetting, &QComboBox::currentIndexChanged, this, [this] { applyShortcut(); });
}

CommonUIDatePicker::~CommonUIDatePicker() = default;

NVXdtPicker* CommonUIDatePicker::dtStart() const
{
    return m_ui->dtStart;
}

NVXdtPicker* CommonUIDatePicker::dtEnd() const
{
    return m_ui->dtEnd;
}

void CommonUIDatePicker::applyShortcut()
{
    vb::VbDate start;
    vb::VbDate end;
    // When the setting yields no range (the call returns false), the boxes keep whatever they
    // held.
    if (importing::RelativeDates::ApplyRelativeDateSetting(
            m_ui->cboRelDateSetting->currentText().toStdString(), vb::Now(), start, end)) {
        m_ui->dtStart->setDateValue(start);
        m_ui->dtEnd->setDateValue(end);
    }
}

void CommonUIDatePicker::onKey(const std::string& key)
{
    if (key == "wizard") {
        // Typed text is committed first; if the start refuses its text, the end is not tried and
        // the dialog stays open.
        if (!m_ui->dtStart->acceptTyped() || !m_ui->dtEnd->acceptTyped()) {
            return;
        }
        // rangeAccepted judges the committed values; a refusal leaves the dialog open.
        if (pickers::rangeAccepted(m_ui->dtStart->DateValue(), m_ui->dtEnd->DateValue())) {
            confirm();
        }
    } else if (key == "cancel") {
        cancel();
    } else if (key == "help") {
        importing::ShowHelpTopic("12058");
    }
}

} // namespace ui
