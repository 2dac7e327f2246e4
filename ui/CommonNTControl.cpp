#include "ui/CommonNTControl.h"

#include "ui_CommonNTControl.h"

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "platform/service/InstanceLock.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"
#include "ui/NVXntSvcWatcher.h"
#include "ui/ServiceMonitorRules.h"
#include "ui/StatusPanels.h"

namespace ui {
namespace {

// Whether the manager refused because the account may not start or stop services.
bool refusedForRights(const QString& refusal)
{
    for (const char* sign :
         {"access denied", "permission denied", "authentication", "not authorized", "not permitted"}) {
        if (refusal.contains(QLatin1String(sign), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

CommonNTControl::CommonNTControl(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonNTControl>())
    , m_watcher(new NVXntSvcWatcher(this))
{
    m_ui->setupUi(this);
    m_panel1 = addStatusPanel(m_ui->SB, 1);
    m_panel2 = addStatusPanel(m_ui->SB, 2);
    // The rights sentence only once a refusal shows that rights are the cause.
    m_ui->Label2->setVisible(false);
    connectGuarded(m_ui->add, &QAction::triggered, m_watcher, &NVXntSvcWatcher::StartNTservice);
    connectGuarded(m_ui->stop, &QAction::triggered, m_watcher, &NVXntSvcWatcher::StopNTservice);
    connectGuarded(m_ui->help, &QAction::triggered, this, [] { importing::ShowHelpTopic("12047"); });
    connect(m_ui->close, &QAction::triggered, this, &QDialog::hide);
    connectGuarded(m_watcher, &NVXntSvcWatcher::controlAnswered, this, &CommonNTControl::showRefusal);
    connect(m_watcher, &NVXntSvcWatcher::folderLockShown, m_ui->UIsvcLabel, &QLabel::setText);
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
    m_watcher->Init(this);
    startWatching();
}

void CommonNTControl::reopen()
{
    const std::string name = foundation::AppConfig().item(importing::key::InstanceServiceName);
    if (m_watcher->busy() || (m_watcher->controlReady() && name == m_watchedName)) {
        return;
    }
    startWatching();
}

void CommonNTControl::startWatching()
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    m_watchedName = config.item(importing::key::InstanceServiceName);
    m_watcher->statusTimer().setEnabled(false);
    showUnknown(tr("Asking the service manager ..."));
    m_watcher->InitServiceControl(m_watchedName, m_ui->UIsvcLabel, [this](bool ok, const std::string& error) {
        if (!ok) {
            showUnknown(QString::fromStdString(error), NVXntSvcWatcher::folderLockState());
            m_watcher->FollowFolderLock(
                monitor::statusRefreshSeconds(foundation::AppConfig().item(importing::key::RefreshStatusSeconds)));
            // Without a service manager (a container, a hand-started service) the status bar says so at each
            // opening; a box would only repeat it.
            if (error != NVXntSvcWatcher::ManagerUnreachable) {
                foundation::AppMsgBox().NvxMsgBox(
                    vb::Variant("Failed to Initialize Service Control for the following reason : \n" + error));
            }
            return;
        }
        m_panel1->setFullText(QString::fromStdString(m_watcher->NTserviceNAME()));
        m_panel2->setFullText({});
        m_watcher->EnableStatusAutoRefresh(
            monitor::statusRefreshSeconds(foundation::AppConfig().item(importing::key::RefreshStatusSeconds)));
    });
}

void CommonNTControl::showUnknown(const QString& reason, const std::string& state)
{
    // The manager has reported no state: the box shows only what the folder's lock tells, the status bar why.
    m_ui->UIsvcLabel->setText(QString::fromStdString(state));
    m_ui->UIsvcLabel->setAutoFillBackground(false);
    m_panel1->setFullText(QString::fromStdString(m_watchedName));
    m_panel2->setFullText(reason);
}

void CommonNTControl::showRefusal(const QString& refusal)
{
    QString shown = refusal;
    // No manager can stop a service started by hand; its process id, which the folder's lock names, can.
    if (refusal.startsWith(QLatin1String("Unable to stop the service: "))) {
        if (const long pid = platform::service::InstanceLock::holderOf(vb::AppInfo::path()); pid > 0) {
            shown += QStringLiteral(". The service was started by hand (process %1, not under the service manager): "
                                    "stop it with \"kill %1\".")
                         .arg(pid);
        }
    }
    m_panel2->setFullText(shown);
    // The status bar cuts a long reason short: the window shows it whole.
    m_ui->Label1->setText(shown);
    m_ui->Label2->setVisible(refusedForRights(refusal));
}

} // namespace ui
