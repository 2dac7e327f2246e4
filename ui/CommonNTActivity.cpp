#include "ui/CommonNTActivity.h"

#include "ui_CommonNTActivity.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"
#include "ui/LogTextView.h"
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
    connectGuarded(m_ui->refresh, &QAction::triggered, m_watcher, &NVXntSvcWatcher::RefreshLog);
    connectGuarded(m_ui->order, &QAction::triggered, this, &CommonNTActivity::openLogFile);
    connectGuarded(m_ui->help, &QAction::triggered, this, [] { importing::ShowHelpTopic("12049"); });
    connect(m_ui->close, &QAction::triggered, this, &QWidget::close);
    connectGuarded(m_watcher, &NVXntSvcWatcher::stateShown, m_panel2, &ElidedLabel::setFullText);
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
        const auto showLockState = [this, reason](const QString& state) {
            m_panel2->setFullText(state == "Unknown" ? QString::fromStdString("Unavailable: " + reason) : state);
        };
        showLockState(QString::fromStdString(NVXntSvcWatcher::folderLockState()));
        connectGuarded(m_watcher, &NVXntSvcWatcher::folderLockShown, this, showLockState);
        m_watcher->FollowFolderLock(
            monitor::statusRefreshSeconds(foundation::AppConfig().item(importing::key::RefreshStatusSeconds)));
        // Without a service manager the status bar says so; a box at each opening would only repeat it.
        if (reason != NVXntSvcWatcher::ManagerUnreachable) {
            foundation::AppMsgBox().NvxMsgBox(
                vb::Variant("Failed to Initialize Service Control for the following reason : \n" + reason));
        }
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
    const std::optional<std::string> file = m_watcher->shownLogFile();
    if (!file) {
        foundation::AppMsgBox().NvxMsgBox(
            vb::Variant("Unable to open the log: the service has not named a log file in " +
                        vb::joinPath(vb::AppInfo::path(), "log") + " (see " +
                        foundation::NVXLoggerTXT::handleFilePath() + ")."),
            foundation::NVXmsgBoxHandler::vbExclamation);
        return;
    }
    const QString launcher = QStandardPaths::findExecutable("xdg-open");
    if (launcher.isEmpty()) {
        showLogFile(*file);
        return;
    }
    // Only the launcher's exit code tells whether a program took the file (there may be none for logs, or
    // only one that needs a terminal), so it is awaited without blocking the window and the file shown here when
    // it failed. Not owned by the window: closing the window must not end the program it started.
    auto* launch = new QProcess();
    launch->setObjectName("logLauncher");
    const std::string path = *file;
    const auto failed = [this, path] { showLogFile(path); };
    connect(launch, &QProcess::finished, launch, &QObject::deleteLater);
    connectGuarded(launch, &QProcess::finished, this, [failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) {
            failed();
        }
    });
    connectGuarded(launch, &QProcess::errorOccurred, this, [launch, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            launch->deleteLater();
            failed();
        }
    });
    launch->start(launcher, {QString::fromStdString(path)});
}

void CommonNTActivity::showLogFile(const std::string& file)
{
    // No program here opened it (no desktop, no terminal): the whole file in a window of our own.
    std::string text;
    std::string error;
    if (!vb::trap([&] { text = vb::readFile(file); },
                  [&](int32_t, const std::string& description) { error = description; })) {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant("Unable to open the log " + file + ": " + error),
                                          foundation::NVXmsgBoxHandler::vbExclamation);
        return;
    }
    auto* viewer = new QDialog(this);
    viewer->setObjectName("logFileViewer");
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(QString::fromStdString(file));
    auto* view = new LogTextView(viewer); // every line whole, as in the Activity View
    view->setObjectName("logFileText");
    view->setFont(m_ui->UI_logview->font());
    view->setLogText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace("\r\n", "\n"));
    view->moveCursor(QTextCursor::End);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, viewer);
    buttons->setObjectName("logFileButtonBox");
    connect(buttons, &QDialogButtonBox::rejected, viewer, &QDialog::close);
    auto* layout = new QVBoxLayout(viewer);
    layout->addWidget(view);
    layout->addWidget(buttons);
    // As large as a log wants, within the screen it opens on.
    const QRect free = screen()->availableGeometry();
    viewer->resize(QSize(900, 600).boundedTo(QSize(free.width() * 9 / 10, free.height() * 2 / 3)));
    viewer->show();
}

} // namespace ui
