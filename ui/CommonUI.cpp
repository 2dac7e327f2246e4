/*
 * Builds the interactive main window and routes each action to an import run, a form, a help
 * topic, a web page or a connection test. Two counters feed busy(): m_running for import runs and
 * m_waits for commands that wait on a server. busy() refuses a new run or wait and drives
 * ApplyModeToMenus, which disables the commands that could start one or change settings under it.
 * Form_Load must follow construction: it hooks the activity list into the log sink, which the
 * destructor unhooks. Exit during a run only asks for an abort, and the program quits once
 * runImport unwinds.
 */
#include "ui/CommonUI.h"

#include "ui_CommonUI.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QStatusBar>
#include <QUrl>

#include <cstdint>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/ScopeExit.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Variant.h"
#include "import/CommonAINFOnavigator.h"
#include "import/CommonGlobals.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "import/ProcessSettings.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "ui/Branding.h"
#include "ui/ElidedLabel.h"
#include "ui/FormOpener.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"
#include "ui/ProgramEnd.h"

namespace ui {
namespace {

using Box = foundation::NVXmsgBoxHandler;

// Shows the text through the application's message box handler and returns the button pressed;
// with no title argument none is passed.
int32_t message(const std::string& text, int32_t buttons, std::optional<std::string> title = std::nullopt)
{
    return foundation::AppMsgBox().NvxMsgBox(vb::Variant(text), buttons, std::move(title));
}

} // namespace

// Binds the import engine's four run entries, in the order the struct declares its members.
ImportCommands ImportCommands::engine()
{
    return {importing::ImportAllVariables,
            importing::ImportSelectedVariables,
            importing::ImportAllVariablesFromCsv,
            importing::ImportSelectedVariablesFromCsv};
}

// Without CSV input every command stays open. With CSV input the target commands are off, and
// selectvar is on only when csvVarListFromVey is false; e.g. menuModeFor(true, true) gives {false,
// false, "Import For Vars CSV"}.
MenuMode menuModeFor(bool csvInput, bool csvVarListFromVey)
{
    if (!csvInput) {
        return {true, true, "Import For Vars"};
    }
    return {false, !csvVarListFromVey, "Import For Vars CSV"};
}

// m_activity needs lstActivityLog, which exists only after setupUi, so the comma expression runs
// setupUi inside its initializer; this works because m_ui is declared, and so built, before
// m_activity.
CommonUI::CommonUI(ImportCommands commands, const FormOpener& forms, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::CommonUI>())
    , m_commands(std::move(commands))
    , m_forms(forms)
    , m_activity((m_ui->setupUi(this), m_ui->lstActivityLog))
    , m_path(new ElidedLabel(this))
{
    m_path->setObjectName("path");
    m_path->setFullText(tr("Most Recent Activity"));
    m_ui->StatusBar1->addWidget(m_path, 1);
    QFont mono(QStringLiteral("Lucida Console"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFamilies(
        {QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    m_ui->lstActivityLog->setFont(mono);
    const std::string host = branding::WebHost;
    m_ui->mnuSupReleaseNotes->setText(m_ui->mnuSupReleaseNotes->text() + " " + QString::fromStdString(host));
    m_ui->mnuSupUpdates->setText(m_ui->mnuSupUpdates->text() + " " + QString::fromStdString(host));
    // Choosing a line in the activity list shows its full text in the status line.
    connectGuarded(m_ui->lstActivityLog, &QListWidget::currentTextChanged, m_path, &ElidedLabel::setFullText);
    connectCommands();
}

CommonUI::~CommonUI()
{
    // The list and sink are unhooked only if this window's list is still the installed one, so a
    // window that never ran Form_Load leaves another's in place.
    if (activityList() == &m_activity) {
        setActivityList(nullptr);
        foundation::setActivitySink(nullptr);
    }
}

void CommonUI::Form_Load()
{
    AppIcons().initToolbar(m_ui->myToolBar);
    AppIcons().InitForm(this, "kdrav");
    setActivityList(&m_activity);
    foundation::setActivitySink(&m_activity);
    m_ui->lstActivityLog->clear();
    foundation::NVXConfiguration& config = foundation::AppConfig();
    foundation::LogActivity("Configuration loaded from " + config.Path(), 0);
    // Anything that is not a whole number counts as no designation, like the declared "0".
    if (vb::ToWholeClamped(config.item(importing::key::InterfaceId), INT32_MIN, INT32_MAX, 0) == 0) {
        m_activity.addDirect("WARNING : No designation has been made for this collector instance. Use "
                             "'Configuration\\Collector Configuration' to set it.");
        m_activity.addDirect("Go to 'Help\\Chapters\\Step-by-step Configuration Instructions' for configuration help");
    }
    ApplyModeToMenus();
}

void CommonUI::ApplyModeToMenus()
{
    const importing::CsvGlobals& csv = importing::csvGlobals();
    const MenuMode mode = menuModeFor(csv.CsvInput, csv.CsvVarListFromVey);
    // Each command below also depends on idle, so ApplyModeToMenus must run again whenever
    // m_running or m_waits changes; setRunning and whileWaiting do that.
    const bool idle = !busy();
    const Ui::CommonUI& u = *m_ui;
    u.selectvar->setText(QString::fromStdString(mode.selectVarCaption));
    u.selectvar->setEnabled(mode.selectVar && idle);
    // These need the target database, so CSV input disables them on top of the busy rule.
    for (QAction* target : {u.mnuFileImportVariables,
                            u.mnuKestSettings,
                            u.mnuCollector,
                            u.mnuTestKestDRAVCnn,
                            u.mnuTestSelectedVars,
                            u.mnuUploadDef}) {
        target->setEnabled(mode.targetCommands && idle);
    }
    // A run or a wait lets events through: nothing may start a second run or wait inside it, nor change
    // the settings under it.
    for (QAction* busy : {u.wizard,
                          u.mnuFileImportAll,
                          u.mnuTestImportAll,
                          u.mnuSourceSettings,
                          u.mnuNtConfig,
                          u.mnuKestOptions,
                          u.mnuSaveConfig,
                          u.mnuLastRun,
                          u.mnuTestSource}) {
        busy->setEnabled(idle);
    }
}

void CommonUI::setRunning(bool running)
{
    m_running = running;
    ApplyModeToMenus();
}

bool CommonUI::busy() const
{
    // Since whileWaiting and runImport both refuse while busy, m_waits stays at 0 or 1 and a run
    // and a wait never overlap.
    return m_running || m_waits > 0;
}

void CommonUI::whileWaiting(const std::function<void()>& command)
{
    if (busy()) {
        return;
    }
    // Raised before the refresh, so the command runs with the other commands already disabled.
    ++m_waits;
    ApplyModeToMenus();
    // However the command ends: a command that threw must not leave the window refusing every other one.
    const foundation::ScopeExit waited([this] {
        --m_waits;
        ApplyModeToMenus();
    });
    command();
}

void CommonUI::onCommand(QAction* action, std::function<void()> command)
{
    connectGuarded(action, &QAction::triggered, this, [command = std::move(command)] { command(); });
}

void CommonUI::connectCommands()
{
    const Ui::CommonUI& u = *m_ui;
    // Makes an action handler from a pointer to an ImportCommands member and a test flag; e.g.
    // run(&ImportCommands::importAll, true) calls m_commands.importAll(true) inside runImport.
    const auto run = [this](std::function<void(bool)> ImportCommands::*entry, bool testMode) {
        return [this, entry, testMode] { runImport([this, entry, testMode] { (m_commands.*entry)(testMode); }); };
    };
    onCommand(u.mnuFileImportAll, run(&ImportCommands::importAll, false));
    onCommand(u.mnuFileImportVariables, run(&ImportCommands::importSelected, false));
    onCommand(u.mnuTestImportAll, run(&ImportCommands::importAll, true));
    onCommand(u.mnuTestSelectedVars, run(&ImportCommands::importSelected, true));
    onCommand(u.wizard, [this] {
        // The CSV mode is read when the action fires, not when it was connected, so a mode change
        // made in a form counts on the next click.
        const bool csv = importing::csvGlobals().CsvInput;
        runImport([this, csv] { csv ? m_commands.importAllFromCsv(false) : m_commands.importAll(false); });
    });
    onCommand(u.selectvar, [this] {
        const bool csv = importing::csvGlobals().CsvInput;
        runImport([this, csv] { csv ? m_commands.importSelectedFromCsv(false) : m_commands.importSelected(false); });
    });
    onCommand(u.mnuExit, [this] { exitProgram(); });
    onCommand(u.exit, [this] { exitProgram(); });

    onCommand(u.mnuKestSettings, [this] { openForm("CommonConfigKestDRAV"); });
    // After the forms opened with reapplyMode set, the menus are recomputed from the CSV settings.
    onCommand(u.mnuSourceSettings, [this] { openForm("CustomConfig", true); });
    onCommand(u.mnuNtConfig, [this] { openForm("CommonConfigNTSvc"); });
    onCommand(u.mnuKestOptions, [this] { openForm("CommonConfigAdvanced", true); });
    onCommand(u.mnuSaveConfig, [this] { saveConfiguration(); });
    onCommand(u.mnuNTActLog, [this] { openForm("CommonNTActivity"); });
    onCommand(u.setup, [this] { openForm("CommonNTActivity"); });
    onCommand(u.mnuNTstatus, [this] { openForm("CommonNTControl"); });
    // Commands that wait on a server (the viewer and the collector list load before they show).
    onCommand(u.mnuCollector, [this] { whileWaiting([this] { openForm("CommonConfigCollector"); }); });
    onCommand(u.mnuLastRun, [this] { whileWaiting([this] { openForm("CommonLastRunViewer"); }); });
    onCommand(u.mnuTestSource, [this] {
        whileWaiting([this] {
            importing::AInfoNavigator().LoadMap();
            openForm("CommonTestSource");
        });
    });
    onCommand(u.mnuTestKestDRAVCnn, [this] { whileWaiting([this] { testTargetConnection(); }); });
    onCommand(u.mnuUploadDef, [this] { whileWaiting([this] { uploadDefinition(); }); });
    onCommand(u.mnuAbout, [this] { openForm("CommonHelpAbout"); });
    onCommand(u.kdrav, [this] { openForm("CommonHelpAbout"); });

    onCommand(u.mnuSupReleaseNotes, [this] {
        openWebPage("Online Release Notes",
                    "After clicking OK, you will be redirected to online Kest DRAV Knowledgebase \n(" +
                        std::string(branding::WebHost) + ") where the latest release notes article resides.\n",
                    branding::releaseNotesUrl());
    });
    onCommand(u.mnuSupUpdates, [this] {
        openWebPage("Check New Update Packages",
                    "After clicking OK, you will be redirected to the support area of " +
                        std::string(branding::WebHost) + "\nto check for new update packages for this interface\n",
                    branding::updatesUrl(vb::AppInfo::productName()));
    });

    // Each help action maps to a topic passed to ShowHelpTopic as it stands; some topics are
    // shared by two actions.
    const std::pair<QAction*, const char*> topics[] = {
        {u.mnuContent, "12036"},
        {u.help, "12036"},
        {u.mnuStepbyStep, "12069"},
        {u.mnuChapIntro, "0P2M5A"},
        {u.mnuHelpHowTo, "7B8T6U"},
        {u.mnuHelpMain, "0J2O1P"},
        {u.mnuRNinterface, "12200"},
        {u.mnuRNType, "12068"},
        {u.mnuRNplatform, "12033"},
        {u.mnuChapInterTopics, "1I4N6A"},
    };
    for (const auto& [action, topic] : topics) {
        onCommand(action, [this, t = std::string(topic)] { openHelp(t); });
    }
}

void CommonUI::runImport(const std::function<void()>& run)
{
    if (busy()) {
        return;
    }
    // setRunning refreshes the menus too, so the run and wait commands are already disabled when
    // run() starts.
    setRunning(true);
    // However the run ends, the commands come back, and an Exit asked for during the run ends the program.
    const foundation::ScopeExit ran([this] {
        setRunning(false);
        // Set by exitProgram while the run was on the stack, so quitting waits until the run has
        // unwound.
        if (m_quitAfterRun) {
            QCoreApplication::quit();
        }
    });
    run();
}

void CommonUI::openForm(const std::string& name, bool reapplyMode)
{
    m_forms.open(name, this);
    if (reapplyMode) {
        ApplyModeToMenus();
    }
}

void CommonUI::openHelp(const std::string& topic)
{
    importing::ShowHelpTopic(topic);
}

void CommonUI::testTargetConnection()
{
    target::ConnectionManager manager;
    bool ready = false;
    // The empty handler discards any error raised during initialisation, so a thrown error and a
    // false result both leave ready false and end in the same message.
    vb::trap([&] { ready = target::InitTargetConnectionManager(manager); }, [](int32_t, const std::string&) {});
    if (!ready) {
        message("Unable to init Kest DRAV Connection Manager", Box::vbExclamation);
        return;
    }
    platform::db::Connection connection;
    manager.ConfigCnn4NVXROOT(connection);
    std::string errText;
    // A connection the operator called off shows nothing; a successful one is just closed, as the
    // test reports only failures.
    if (!target::OpenTargetConnection(connection, errText, false, nullptr)) {
        if (target::ConnectionCancelled(errText)) {
            return;
        }
        message(target::TargetConnectionFailureText(errText, manager),
                Box::vbExclamation,
                "Failed to connect to Kest DRAV");
        return;
    }
    connection.close();
}

void CommonUI::saveConfiguration()
{
    // Edits a form applied may meet settings another process stored meanwhile, as a form's save would.
    if (!importing::OverwriteConfirmed()) {
        message("Nothing was saved. The settings named keep the values the other process stored, in this program "
                "too.\nSave All Configuration saves the program's other changes.",
                Box::vbInformation);
        return;
    }
    importing::ShowSaveOutcome(importing::SaveConfigurationProtected());
}

void CommonUI::uploadDefinition()
{
    // A false return from opening the upload form counts as a failed upload, which is both shown
    // and logged.
    if (!m_forms.open("CommonDefUpload", this)) {
        message("Failed to upload", Box::vbOKOnly);
        foundation::LogActivity("Upload Failed.", 0);
    }
}

void CommonUI::openWebPage(const std::string& title, const std::string& lines, const std::string& url)
{
    const std::string prompt = lines + "\nNote : No information will be transmitted to or from KEST Company\n\n";
    // Only an explicit Cancel stops here; any other answer opens the page.
    if (message(prompt, Box::vbOKCancel | Box::vbQuestion, title) == Box::vbCancel) {
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void CommonUI::exitProgram()
{
    if (vb::WaitingOnAbandonableWorker()) {
        // An opening or a read in flight cannot be called off and its thread writes into objects on this
        // stack, so nothing can return early; it writes nothing that matters, so the process ends here.
        if (m_running) {
            // The abort is still requested and its closing line logged before the process ends.
            importing::requestRunAbort();
            foundation::LogActivity(importing::closingLine(), 0);
        }
        endProgramNow(0);
        return;
    }
    if (m_running) {
        // The run is on this thread's stack: it stops at its next yield point, then the program ends.
        importing::requestRunAbort();
        m_quitAfterRun = true;
        return;
    }
    // No run and no worker wait are pending, so a normal quit is enough.
    QCoreApplication::quit();
}

void CommonUI::closeEvent(QCloseEvent* event)
{
    runGuarded([this] { exitProgram(); });
    // The window's close is always accepted; exitProgram decides whether the program ends now or
    // after the run unwinds.
    event->accept();
}

} // namespace ui
