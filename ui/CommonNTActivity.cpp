#include "ui/CommonNTActivity.h"

#include "ui_CommonNTActivity.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QUrl>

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

CommonNTActivity::CommonNTActivity(QWidget* owner)
    : QWidget(owner, Qt::Window)
    , m_ui(std::make_unique<Ui::CommonNTActivity>())
    , m_watcher(new NVXntSvcWatcher(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    // "Lucida Console" is rarely installed here: any fixed-pitch font keeps the log's columns.
    if (!QFontInfo(m_ui->UI_logview->font()).fixedPitch()) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSize(m_ui->UI_logview->font().pointSize());
        m_ui->UI_logview->setFont(fixed);
    }
    m_panel1 = addStatusPanel(m_ui->SB, 1);
    m_panel2 = addStatusPanel(m_ui->SB, 2);
    connect(m_ui->refresh, &QAction::triggered, m_watcher, &NVXntSvcWatcher::RefreshLog);
    connect(m_ui->order, &QAction::triggered, this, &CommonNTActivity::openLogFile);
    connect(m_ui->help, &QAction::triggered, this, [] { importing::ShowHelpTopic("12049"); });
    connect(m_ui->close, &QAction::triggered, this, &QWidget::close);
    connect(m_watcher, &NVXntSvcWatcher::stateShown, m_panel2, &ElidedLabel::setFullText);
    Form_Load();
}

CommonNTActivity::~CommonNTActivity() = default;

void CommonNTActivity::Form_Load()
{
    AppIcons().initToolbar(m_ui->myToolBar);
    AppIcons().InitForm(this, "kdrav");
    foundation::NVXConfiguration& config = foundation::AppConfig();
    const std::string name = config.item(importing::key::InstanceServiceName);
    setWindowTitle(QString::fromStdString("NT Service Activity View for '" + name + "'"));
    std::string error;
    m_watcher->Init(this);
    m_panel1->setFullText(QString::fromStdString(name));
    m_panel2->setFullText(tr("Asking the service manager ..."));
    m_watcher->InitServiceControl(name, m_ui->HiddenStatus, [this](bool ok, const std::string& reason) {
        if (ok) {
            m_panel1->setFullText(QString::fromStdString(m_watcher->NTserviceNAME()));
            m_panel2->setFullText(m_ui->HiddenStatus->text());
            return;
        }
        m_panel2->setFullText(QString::fromStdString("Unavailable: " + reason));
        foundation::AppMsgBox().NvxMsgBox(
            vb::Variant("Failed to Initialize Service Control for the following reason : \n" + reason));
    });
    if (m_watcher->InitLogView(m_ui->UI_logview, error)) {
        m_watcher->EnableLogAutoRefresh(monitor::logRefreshSeconds(config.item(importing::key::RefreshLogSeconds)),
                                        monitor::logTailSize(config.item(importing::key::RefreshLogSize)));
    } else {
        foundation::AppMsgBox().NvxMsgBox(
            vb::Variant("Failed to Initialize Log View for the following reason : \n" + error));
    }
}

void CommonNTActivity::openLogFile()
{
    // Only a log file of this program: the handle file could name anything.
    if (const std::optional<std::string> file = m_watcher->shownLogFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*file)));
    }
}

} // namespace ui
