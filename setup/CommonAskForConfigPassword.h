#pragma once

#include <memory>

#include "ui/ChoiceDialog.h"

namespace Ui {
class CommonAskForConfigPassword;
}

namespace setup {

// Asks for the configuration-protection password before a protected save or before protection is
// switched off. Confirms only when the typed password equals the stored one; any other way out
// (Cancel, Escape, the close box) leaves Cancelled true. Changes nothing in the configuration.
class CommonAskForConfigPassword : public ui::ChoiceDialog
{
    Q_OBJECT

  public:
    explicit CommonAskForConfigPassword(QWidget* owner = nullptr);
    ~CommonAskForConfigPassword() override;

    void btnOK_Click();

  private:
    std::unique_ptr<Ui::CommonAskForConfigPassword> m_ui;
};

} // namespace setup
