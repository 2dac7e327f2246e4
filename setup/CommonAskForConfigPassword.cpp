/*
 * Shows the prompt for the current configuration password. It confirms only when the typed text
 * equals storedConfigPassword(). A mismatch shows a warning box and leaves the dialog open for
 * another try. Cancel goes to ChoiceDialog::cancel.
 */
#include "setup/CommonAskForConfigPassword.h"
#include "ui_CommonAskForConfigPassword.h"

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "setup/ConfigPassword.h"
#include "ui/Guarded.h"

namespace setup {

CommonAskForConfigPassword::CommonAskForConfigPassword(QWidget* owner)
    : ui::ChoiceDialog(owner)
    , m_ui(std::make_unique<Ui::CommonAskForConfigPassword>())
{
    m_ui->setupUi(this);
    ui::connectGuarded(m_ui->btnOK, &QPushButton::clicked, this, &CommonAskForConfigPassword::btnOK_Click);
    ui::connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &ui::ChoiceDialog::cancel);
    ui::connectGuarded(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { importing::ShowHelpTopic("12056"); });
}

CommonAskForConfigPassword::~CommonAskForConfigPassword() = default;

void CommonAskForConfigPassword::btnOK_Click()
{
    // The comparison is exact std::string equality, so case and surrounding spaces count and
    // nothing is trimmed.
    if (m_ui->pOld->text().toStdString() == storedConfigPassword()) {
        confirm();
        return;
    }
    // Confirm is not called here, so a wrong password leaves the dialog open and Cancelled
    // unchanged.
    foundation::AppMsgBox().NvxMsgBox(vb::Variant("Provided Current Password is invalid"),
                                      foundation::NVXmsgBoxHandler::vbExclamation,
                                      std::string("Invalid Password"));
}

} // namespace setup
