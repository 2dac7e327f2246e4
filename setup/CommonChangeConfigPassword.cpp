/*
 * Collects the current password and a new one typed twice. It confirms only when
 * newPasswordProblem finds nothing wrong with the three texts. Otherwise the problem text is shown
 * in a warning box and the dialog stays open. Storing the password is left to the caller, which
 * reads newPassword() after a confirmed exec.
 */
#include "setup/CommonChangeConfigPassword.h"
#include "ui_CommonChangeConfigPassword.h"

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "setup/ConfigPassword.h"
#include "ui/Guarded.h"

namespace setup {

CommonChangeConfigPassword::CommonChangeConfigPassword(QWidget* owner)
    : ui::ChoiceDialog(owner)
    , m_ui(std::make_unique<Ui::CommonChangeConfigPassword>())
{
    m_ui->setupUi(this);
    ui::connectGuarded(m_ui->btnOK, &QPushButton::clicked, this, &CommonChangeConfigPassword::btnOK_Click);
    ui::connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &ui::ChoiceDialog::cancel);
    ui::connectGuarded(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { importing::ShowHelpTopic("12055"); });
}

CommonChangeConfigPassword::~CommonChangeConfigPassword() = default;

void CommonChangeConfigPassword::btnOK_Click()
{
    // An empty string means every check passed. Any other text is the very message the operator
    // sees in the box.
    const std::string problem =
        newPasswordProblem(m_ui->pOld->text().toStdString(), newPassword(), m_ui->pnew2->text().toStdString());
    if (problem.empty()) {
        confirm();
        return;
    }
    foundation::AppMsgBox().NvxMsgBox(
        vb::Variant(problem), foundation::NVXmsgBoxHandler::vbExclamation, std::string("Unable to change password"));
}

std::string CommonChangeConfigPassword::newPassword() const
{
    return m_ui->pNew1->text().toStdString();
}

} // namespace setup
