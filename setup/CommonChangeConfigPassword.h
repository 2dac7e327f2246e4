#pragma once

#include <memory>
#include <string>

#include "ui/ChoiceDialog.h"

namespace Ui {
class CommonChangeConfigPassword;
}

namespace setup {

// Takes a new configuration-protection password: the current one, then the new one twice. Confirms
// only when all three pass the checks; the caller stores newPassword(). Any other way out (Cancel,
// Escape, the close box) leaves Cancelled true, so an unchecked password is never stored.
class CommonChangeConfigPassword : public ui::ChoiceDialog
{
    Q_OBJECT

  public:
    explicit CommonChangeConfigPassword(QWidget* owner = nullptr);
    ~CommonChangeConfigPassword() override;

    void btnOK_Click();
    // The text of pNew1.
    std::string newPassword() const;

  private:
    std::unique_ptr<Ui::CommonChangeConfigPassword> m_ui;
};

} // namespace setup
