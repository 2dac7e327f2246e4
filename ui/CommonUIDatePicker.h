#pragma once

#include <memory>
#include <string>

#include "foundation/vb/VbDate.h"
#include "ui/ChoiceDialog.h"

namespace Ui {
class CommonUIDatePicker;
}

namespace ui {

class NVXdtPicker;

// The range of an interactive run: a shortcut fills start and end from the clock, the operator may
// change both by hand, and Import confirms unless the start lies after the end.
class CommonUIDatePicker : public ChoiceDialog
{
    Q_OBJECT

  public:
    explicit CommonUIDatePicker(QWidget* parent = nullptr);
    ~CommonUIDatePicker() override;

    NVXdtPicker* dtStart() const;
    NVXdtPicker* dtEnd() const;

  private:
    // The chosen shortcut measured from the clock now.
    void applyShortcut();
    void onKey(const std::string& key);

    std::unique_ptr<Ui::CommonUIDatePicker> m_ui;
};

} // namespace ui
