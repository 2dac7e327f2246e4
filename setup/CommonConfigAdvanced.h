#pragma once

#include <memory>

#include "setup/ConfigFormFrame.h"

namespace Ui {
class CommonConfigAdvanced;
}

namespace setup {

class CsvOptionsTab;

// The advanced options: logging, the service monitor, protection of the configuration, connection
// recovery, throttling and, on its last page, CSV output and the cloud upload.
class CommonConfigAdvanced : public ConfigFormFrame
{
    Q_OBJECT

  public:
    explicit CommonConfigAdvanced(QWidget* owner = nullptr);
    ~CommonConfigAdvanced() override;

    bool ApplyUIToConfig();

  protected:
    bool refresh() override { return RefreshUIFromConfig(); }
    bool apply() override { return ApplyUIToConfig(); }

  private:
    bool RefreshUIFromConfig();
    // The throttle's dependants follow its option pair.
    void setThrottleControls(bool enabled);
    void applyPollWait();
    // Asks the password forms while the box and the stored switch differ.
    void applyProtection();

    std::unique_ptr<Ui::CommonConfigAdvanced> m_ui;
    CsvOptionsTab* m_csv;
};

} // namespace setup
