#pragma once

#include <memory>

#include "setup/ConfigFormFrame.h"

namespace Ui {
class CommonConfigNTSvc;
}

namespace setup {

// The schedule of the unattended import that the service runs: when it wakes up, where a first run
// starts, a constant shift of every start, the calculation request and the operation mode. The
// service reads these keys from the file, so they reach it only after a save.
class CommonConfigNTSvc : public ConfigFormFrame
{
    Q_OBJECT

  public:
    explicit CommonConfigNTSvc(QWidget* owner = nullptr);
    ~CommonConfigNTSvc() override;

  protected:
    bool refresh() override { return RefreshFromConfig(); }
    bool apply() override { return ApplySettings(); }
    // A date box holding no date refuses the apply, naming the format.
    bool validateBeforeApply() override;

  private:
    bool RefreshFromConfig();
    bool ApplySettings();

    std::unique_ptr<Ui::CommonConfigNTSvc> m_ui;
    double m_shownLastRun = 0; // the default last run as refresh showed it; NaN when it was unreadable
};

} // namespace setup
