#pragma once

#include <memory>

#include "setup/ConfigFormFrame.h"

namespace Ui {
class CommonConfigKestDRAV;
}

namespace setup {

// The connection to the target database: type, provider, data source, customizations and the two
// time-outs. Settings are stored only after a test connection, built from what the form shows, opened.
class CommonConfigKestDRAV : public ConfigFormFrame
{
    Q_OBJECT

  public:
    explicit CommonConfigKestDRAV(QWidget* owner = nullptr);
    ~CommonConfigKestDRAV() override;

    // Key "connect" (any letter case) runs the connection test; other keys do nothing.
    void Toolbar1_ButtonClick(const QString& key);
    // The test with its success or failure message; true when the connection opened.
    bool TestConnection();

  protected:
    bool refresh() override { return RefreshUIFromConfig(); }
    bool apply() override { return ApplyUIToConfig(); }

  private:
    bool RefreshUIFromConfig();
    bool ApplyUIToConfig();
    bool TryConnect();
    void dbType_Click();
    bool isOracle() const;
    // The box's number for the test, clamped to 1..99; false after the frame's message when it holds none.
    bool testTimeout(QLineEdit* box, const char* key, int32_t& seconds);

    std::unique_ptr<Ui::CommonConfigKestDRAV> m_ui;
    bool m_testCancelled = false; // the last TryConnect was called off in the progress window
};

} // namespace setup
