#include "ui/CommonNTControl.h"

#include "ui_CommonNTControl.h"

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "ui/IconManager.h"
#include "ui/NVXntSvcWatcher.h"
#include "ui/ServiceMonitorRules.h"
#include "ui/StatusPanels.h"

namespace ui {

CommonNTControl::CommonNTControl(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonNTControl>())
    , m_watcher(new NVXntSvcWatcher(this))
{
    m_ui->setupUi(this);
    m_panel1 = addStatusPanel(m_ui->SB, 1);
    m_panel2 = addStatusPanel(m_ui->SB, 2);
    connect(m_ui->add, &QAction::triggered, m_watcher, &NVXntSvcWatcher::StartNTservice);
    connect(m_ui->stop, &QAction::triggered, m_watcher, &NVXntSvcWatcher::StopNTservice);
    connect(m_ui->help, &QAction::triggered, this, [] { importing::ShowHelpTopic("12047"); });
    connect(m_ui->close, &QAction::triggered, this, &QDialog::hide);
    connect(m_watcher, &NVXntSvcWatcher::controlAnswered, this, &CommonNTControl::showRefusal);
    Form_Load();
}

CommonNTControl::~CommonNTControl() = default;

CommonNTControl* CommonNTControl::of(QWidget* owner)
{
    if (auto* existing = owner ? owner->findChild<CommonNTControl*>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
        return existing;
    }
    return new CommonNTControl(owner);
}

void CommonNTControl::Form_Load()
{
    AppIcons().initToolbar(m_ui->myToolBar);
    foundation::NVXConfiguration& config = foundation::AppConfig();
    std::string error;
    if (m_watcher->Init(this) &&
        m_watcher->InitServiceControl(config.item(importing::key::InstanceServiceName), m_ui->UIsvcLabel, error)) {
        m_panel1->setText(QString::fromStdString(m_watcher->NTserviceNAME()));
    } else {
        foundation::AppMsgBox().NvxMsgBox(
            vb::Variant("Failed to Initialize Service Control for the following reason : \n" + error));
    }
    m_watcher->EnableStatusAutoRefresh(
        monitor::statusRefreshSeconds(config.item(importing::key::RefreshStatusSeconds)));
}

void CommonNTControl::showRefusal(const QString& refusal)
{
    m_panel2->setText(refusal);
    m_panel2->setToolTip(refusal);
}

} // namespace ui
