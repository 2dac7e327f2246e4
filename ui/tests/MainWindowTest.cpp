/*
 * Drives the CommonUI main window through its QActions, with recording doubles in place of run
 * entries, forms, message boxes and URL opening, and checks what each command reaches. The fixture
 * wires four recording import commands and an opener for every name in Forms. Each appends to
 * calls, then invokes the optional duringRun or duringForm hook, so a test can inspect the window,
 * change state or throw while a run or form is in progress. Tests call load() first, which runs
 * Form_Load and then clears calls and messages so only the command under test is counted. Global
 * CSV state is reset in both SetUp and TearDown because cases change it between loads.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <utility>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"
#include "import/ProcessSettings.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
#include "ui/IconManager.h"
#include "ui/InteractiveProgram.h"
#include "import/RunWindows.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

namespace {

// Every form name the fixture registers with the FormOpener; an action that reaches one of these
// records that exact string in calls, so the dispatch cases name forms by these strings.
const char* const Forms[] = {"CommonConfigKestDRAV",
                             "CommonConfigCollector",
                             "CustomConfig",
                             "CommonConfigNTSvc",
                             "CommonConfigAdvanced",
                             "CommonNTActivity",
                             "CommonNTControl",
                             "CommonLastRunViewer",
                             "CommonTestSource",
                             "CommonHelpAbout",
                             "CommonDefUpload"};

// The main window over recorders: every run entry, form, message and URL it reaches is written down.
struct MainWindowFixture : ::testing::Test
{
    // Its path is where the tests expect both the configuration file v58237.xml and the help
    // pages, so expected URLs and log lines are built from it.
    guitest::AppFolder folder;
    // Records each message box shown, with its prompt, buttons and title, and answers every one
    // with its answer field.
    guitest::RecordingPresenter presenter;
    // Collects each URL the window asks to open, in order, instead of opening it.
    guitest::UrlRecorder urls;
    FormOpener forms;
    // Ordered log of what was reached: a run entry as Name(true) or Name(false) with its test
    // flag, or a form by its bare name.
    std::vector<std::string> calls;
    // Called from inside a run entry after the call is recorded; a test sets it to look at the
    // window mid-run, trigger another command or throw.
    std::function<void()> duringRun;
    // Same as duringRun, but called from inside any registered form after its name is recorded.
    std::function<void()> duringForm;
    // Return value of the CommonDefUpload form; every other registered form returns true.
    bool uploadResult = true;
    // Built last in SetUp so it receives the commands and forms registered there, and reset first
    // in TearDown.
    std::unique_ptr<CommonUI> window;

    void SetUp() override
    {
        // Start from default CSV settings, since cases set CsvInput and CsvVarListFromVey and the
        // window reads them on load.
        importing::csvGlobals() = {};
        installRunWindows();
        // Builds one recording callback per import entry; the inner lambda captures the name by
        // value, so calling record("ImportAllVariables") with true logs ImportAllVariables(true).
        const auto record = [this](const std::string& name) {
            return [this, name](bool test) {
                calls.push_back(name + "(" + (test ? "true" : "false") + ")");
                if (duringRun) {
                    duringRun();
                }
            };
        };
        // The order here is the ImportCommands order (all, selected, all from CSV, selected from
        // CSV); swapping two would make the dispatch cases record the wrong names.
        ImportCommands commands{record("ImportAllVariables"),
                                record("ImportSelectedVariables"),
                                record("ImportAllVariablesFromCsv"),
                                record("ImportSelectedVariablesFromCsv")};
        for (const char* name : Forms) {
            // The name is copied into the capture so it outlives the loop variable; the QWidget
            // argument is ignored.
            forms.registerForm(name, [this, n = std::string(name)](QWidget*) {
                calls.push_back(n);
                if (duringForm) {
                    duringForm();
                }
                // Only the upload form can report failure, and only when uploadResult is false.
                return n != "CommonDefUpload" || uploadResult;
            });
        }
        window = std::make_unique<CommonUI>(commands, forms);
    }
    void TearDown() override
    {
        // Destroy the window before the CSV globals and run-window factories are cleared.
        window.reset();
        importing::csvGlobals() = {};
        importing::setRunWindowFactories({});
    }
    // Looks up an action by object name; a missing name yields nullptr, which the dispatch test
    // asserts against.
    QAction* action(const char* name) { return window->findChild<QAction*>(name); }
    // Form_Load logs lines and may show messages; clearing calls and messages afterwards leaves
    // only the effects of the next command.
    void load()
    {
        window->Form_Load();
        calls.clear();
        presenter.messages.clear();
    }
    // Returns the activity log's text, one string per list row, top to bottom.
    std::vector<std::string> listLines()
    {
        std::vector<std::string> out;
        auto* list = window->findChild<QListWidget*>("lstActivityLog");
        for (int i = 0; i < list->count(); ++i) {
            out.push_back(list->item(i)->text().toStdString());
        }
        return out;
    }
};

} // namespace

// Each case sets CSV input, reloads, triggers one action and expects exactly one run entry or
// form, or exactly one help URL, and no message. For example, wizard with CSV input reaches
// ImportAllVariablesFromCsv(false), while mnuFileImportAll ignores the CSV flag.
TEST_F(MainWindowFixture, EveryCommandCallsItsEntryOpensItsFormOrItsHelpPage)
{
    struct Case
    {
        const char* action;
        bool csvInput;
        std::string call;     // run entry or form reached, "" for none
        std::string helpPage; // help topic opened, "" for none
    };
    const Case cases[] = {
        {"mnuFileImportAll", false, "ImportAllVariables(false)", ""},
        {"mnuFileImportAll", true, "ImportAllVariables(false)", ""},
        {"mnuFileImportVariables", false, "ImportSelectedVariables(false)", ""},
        {"mnuTestImportAll", false, "ImportAllVariables(true)", ""},
        {"mnuTestImportAll", true, "ImportAllVariables(true)", ""},
        {"mnuTestSelectedVars", false, "ImportSelectedVariables(true)", ""},
        {"wizard", false, "ImportAllVariables(false)", ""},
        {"wizard", true, "ImportAllVariablesFromCsv(false)", ""},
        {"selectvar", false, "ImportSelectedVariables(false)", ""},
        {"selectvar", true, "ImportSelectedVariablesFromCsv(false)", ""},
        {"mnuKestSettings", false, "CommonConfigKestDRAV", ""},
        {"mnuCollector", false, "CommonConfigCollector", ""},
        {"mnuSourceSettings", false, "CustomConfig", ""},
        {"mnuNtConfig", false, "CommonConfigNTSvc", ""},
        {"mnuKestOptions", false, "CommonConfigAdvanced", ""},
        {"mnuNTActLog", false, "CommonNTActivity", ""},
        {"setup", false, "CommonNTActivity", ""},
        {"mnuNTstatus", false, "CommonNTControl", ""},
        {"mnuLastRun", false, "CommonLastRunViewer", ""},
        {"mnuTestSource", false, "CommonTestSource", ""},
        {"mnuUploadDef", false, "CommonDefUpload", ""},
        {"mnuAbout", false, "CommonHelpAbout", ""},
        {"kdrav", false, "CommonHelpAbout", ""},
        {"mnuContent", false, "", "12036"},
        {"help", false, "", "12036"},
        {"mnuStepbyStep", false, "", "12069"},
        {"mnuChapIntro", false, "", "0P2M5A"},
        {"mnuHelpHowTo", false, "", "7B8T6U"},
        {"mnuHelpMain", false, "", "0J2O1P"},
        {"mnuRNinterface", false, "", "12200"},
        {"mnuRNType", false, "", "12068"},
        {"mnuRNplatform", false, "", "12033"},
        {"mnuChapInterTopics", false, "", "1I4N6A"},
    };
    for (const Case& c : cases) {
        // Names the action and CSV mode in any failure, since one test runs every case.
        SCOPED_TRACE(std::string(c.action) + (c.csvInput ? " with CSV input" : ""));
        importing::csvGlobals().CsvInput = c.csvInput;
        // Reload after setting CsvInput so the window reads the new mode before the trigger.
        load();
        // load() clears calls and messages but not URLs, so they are cleared per case here.
        urls.urls.clear();
        QAction* a = action(c.action);
        ASSERT_NE(a, nullptr);
        a->trigger();
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        if (c.helpPage.empty()) {
            EXPECT_TRUE(urls.urls.empty());
        } else {
            // Help opens as a local file under the app folder's help directory, named after the
            // case's topic code.
            EXPECT_EQ(urls.urls, std::vector<std::string>{"file://" + folder.path() + "/help/" + c.helpPage + ".html"});
        }
        EXPECT_TRUE(presenter.messages.empty());
    }
}

// Save All writes what forms applied; over a setting another process stored meanwhile it asks as a form does.
TEST_F(MainWindowFixture, SaveAllAsksBeforeItSavesOverASettingAnotherProcessStored)
{
    load();
    const char* key = importing::key::DefaultLastRun;
    foundation::AppConfig().setItem(key, "12-05-2026 00:00:00"); // applied by a form, not saved
    {
        foundation::NVXConfiguration service; // the service storing its last run meanwhile
        service.setPath(folder.path() + "/v58237.xml");
        importing::defineRunControlKeys(service, vb::Now());
        ASSERT_TRUE(service.ReadConfig());
        service.setItem(key, "12-13-2026 06:30:00");
        ASSERT_TRUE(service.SaveConfig());
    }
    // Reads the key as the file holds it now, through a fresh configuration with the same
    // run-control keys, independent of the window's in-memory copy.
    const auto stored = [&] {
        foundation::NVXConfiguration file;
        file.setPath(folder.path() + "/v58237.xml");
        importing::defineRunControlKeys(file, vb::Now());
        EXPECT_TRUE(file.ReadConfig());
        return file.item(key);
    };
    // The conflict prompt lists the changed keys between blank lines; here there is only one.
    const std::string question = std::string("Another process has changed these settings in the configuration file "
                                             "since this window showed them:\n\n") +
                                 key + "\n\nSave this window's values over them?";

    // Declining saves nothing and the program adopts the stored value, so the next Save finds no
    // conflict.
    presenter.answer = foundation::NVXmsgBoxHandler::vbNo;
    action("mnuSaveConfig")->trigger();
    ASSERT_EQ(presenter.messages.size(), 2u);
    EXPECT_EQ(presenter.messages[0].prompt, question);
    EXPECT_EQ(presenter.messages[1].prompt,
              "Nothing was saved. The settings named keep the values the other process stored, in this program "
              "too.\nSave All Configuration saves the program's other changes.")
        << "a declined save says that nothing was saved";
    EXPECT_EQ(stored(), "12-13-2026 06:30:00");
    EXPECT_EQ(foundation::AppConfig().item(key), "12-13-2026 06:30:00") << "declined: the stored value is in force";

    // Dropping the question leaves one message; a save with no conflict then adds only its success
    // message, at index 1.
    presenter.messages.erase(presenter.messages.begin());
    action("mnuSaveConfig")->trigger();
    ASSERT_EQ(presenter.messages.size(), 2u) << "nothing left to ask about";
    EXPECT_EQ(presenter.messages[1].prompt, "Saved successfully");

    // Sets up a second conflict: the window applies one value while the service stores another.
    foundation::AppConfig().setItem(key, "12-05-2026 00:00:00");
    {
        foundation::NVXConfiguration service;
        service.setPath(folder.path() + "/v58237.xml");
        importing::defineRunControlKeys(service, vb::Now());
        ASSERT_TRUE(service.ReadConfig());
        service.setItem(key, "12-14-2026 06:30:00");
        ASSERT_TRUE(service.SaveConfig());
    }
    // Accepting writes the window's value over the stored one; messages 2 and 3 are the question
    // and the success report.
    presenter.answer = foundation::NVXmsgBoxHandler::vbYes;
    action("mnuSaveConfig")->trigger();
    ASSERT_EQ(presenter.messages.size(), 4u);
    EXPECT_EQ(presenter.messages[2].prompt, question);
    EXPECT_EQ(presenter.messages[3].prompt, "Saved successfully");
    EXPECT_EQ(stored(), "12-05-2026 00:00:00");
}

TEST_F(MainWindowFixture, SaveAndUploadReportTheirOutcome)
{
    load();
    action("mnuSaveConfig")->trigger();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt, "Saved successfully");
    EXPECT_EQ(presenter.messages[0].buttons, foundation::NVXmsgBoxHandler::vbInformation);

    foundation::AppConfig().setItem(importing::key::PasswordProtectConfig, "YES"); // no password form: refused
    action("mnuSaveConfig")->trigger();
    ASSERT_EQ(presenter.messages.size(), 2u);
    EXPECT_EQ(presenter.messages[1].prompt, "Unable to save configuration\nThe configuration password was not given.");
    EXPECT_EQ(presenter.messages[1].buttons, foundation::NVXmsgBoxHandler::vbExclamation);

    // The upload form reports failure; the window shows a message with buttons 0 and adds "Upload
    // Failed." as the last activity line.
    uploadResult = false;
    action("mnuUploadDef")->trigger();
    ASSERT_EQ(presenter.messages.size(), 3u);
    EXPECT_EQ(presenter.messages[2].prompt, "Failed to upload");
    EXPECT_EQ(presenter.messages[2].buttons, 0);
    EXPECT_EQ(listLines().back(), "Upload Failed.");
}

// Cases cross CsvInput with CsvVarListFromVey: CSV input disables the target commands and renames
// selectvar, and among these cases selectvar is disabled only when both flags are set.
TEST_F(MainWindowFixture, CsvInputModeDisablesTheTargetCommandsAndRenamesSelectVar)
{
    struct Case
    {
        bool csvInput;
        bool fromCloud;
        bool targetCommands;
        bool selectVar;
        const char* caption;
    };
    const Case cases[] = {
        {false, false, true, true, "Import For Vars"},
        {false, true, true, true, "Import For Vars"},
        {true, false, false, true, "Import For Vars CSV"},
        {true, true, false, false, "Import For Vars CSV"},
    };
    // Commands tied to a target rather than CSV input; each must follow the case's targetCommands
    // flag.
    const char* const targetCommands[] = {"mnuFileImportVariables",
                                          "mnuKestSettings",
                                          "mnuCollector",
                                          "mnuTestKestDRAVCnn",
                                          "mnuTestSelectedVars",
                                          "mnuUploadDef"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.csvInput) + "/" + std::to_string(c.fromCloud));
        importing::csvGlobals().CsvInput = c.csvInput;
        importing::csvGlobals().CsvVarListFromVey = c.fromCloud;
        load();
        for (const char* name : targetCommands) {
            EXPECT_EQ(action(name)->isEnabled(), c.targetCommands) << name;
        }
        EXPECT_EQ(action("selectvar")->isEnabled(), c.selectVar);
        EXPECT_EQ(action("selectvar")->text().toStdString(), c.caption);
        // These stay enabled in every case.
        for (const char* always : {"mnuFileImportAll", "mnuTestImportAll", "wizard", "setup", "mnuNtConfig"}) {
            EXPECT_TRUE(action(always)->isEnabled()) << always;
        }
    }

    // The advanced form switching CSV input off re-enables the target commands as soon as it closes.
    duringForm = [] { importing::csvGlobals().CsvInput = false; };
    // The hook switches CSV input off while the form is open; after the form returns the window
    // applies the new mode at once.
    action("mnuKestOptions")->trigger();
    EXPECT_TRUE(action("mnuKestSettings")->isEnabled());
    EXPECT_EQ(action("selectvar")->text().toStdString(), "Import For Vars");
}

TEST_F(MainWindowFixture, LoadWarnsWhenNoCollectorIsDesignated)
{
    struct Case
    {
        const char* id;
        size_t warnings;
    };
    // Ids "0", "abc" and "" each produce two warning lines; "7" and "-1" produce none.
    const Case cases[] = {{"0", 2}, {"abc", 2}, {"", 2}, {"7", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        foundation::AppConfig().setItem(importing::key::InterfaceId, c.id);
        // Calls Form_Load directly, not load(), because the log it writes is what is checked; the
        // size check shows each load starts the list afresh.
        window->Form_Load();
        const std::vector<std::string> lines = listLines();
        ASSERT_EQ(lines.size(), 1 + c.warnings);
        // The first line always names the configuration file that was loaded.
        EXPECT_EQ(lines[0], "Configuration loaded from " + folder.path() + "/v58237.xml");
        if (c.warnings) {
            EXPECT_EQ(lines[1].rfind("WARNING : No designation has been made for this collector instance.", 0), 0u);
        }
    }
    // The wizard icon resolves in the icon manager and is set on the action.
    EXPECT_FALSE(AppIcons().icon("wizard").isNull());
    EXPECT_TRUE(action("wizard")->icon().cacheKey() != 0 && !action("wizard")->icon().isNull());
}

TEST_F(MainWindowFixture, ClickedLineGoesToTheStatusBar)
{
    load();
    auto* list = window->findChild<QListWidget*>("lstActivityLog");
    list->addItem("first");
    list->addItem("second");
    // Selecting a row copies its text into the status bar label named path.
    list->setCurrentRow(list->count() - 2);
    EXPECT_EQ(window->findChild<QLabel*>("path")->text(), "first");

    // A long line is elided, whole in the tooltip, and never widens the window.
    window->resize(900, 500);
    window->show();
    // Processing events lets the layout settle at 900 wide before the long line is added.
    QApplication::processEvents();
    // Eight repeats make a line far wider than the window, so the label must elide it.
    const QString longLine = QString("Processing a variable with a very long name ").repeated(8);
    list->addItem(longLine);
    list->setCurrentRow(list->count() - 1);
    QApplication::processEvents();
    auto* path = window->findChild<QLabel*>("path");
    EXPECT_EQ(window->width(), 900);
    EXPECT_EQ(path->toolTip(), longLine);
    // U+2026 is the ellipsis character that Qt's elision appends.
    EXPECT_TRUE(path->text().endsWith(QChar(0x2026))) << path->text().toStdString();

    // In the list itself a line cut at the right edge shows whole in its tooltip and copies whole.
    const auto tipAt = [&](int row) {
        QToolTip::hideText();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    list->scrollToBottom();
    QApplication::processEvents();
    // The tooltip holds HTML, so the long line is matched in escaped form.
    EXPECT_TRUE(tipAt(list->count() - 1).contains(longLine.toHtmlEscaped())) << tipAt(list->count() - 1).toStdString();
    EXPECT_FALSE(tipAt(list->count() - 2).contains("second")) << "a whole line needs no tooltip of its own";
    QGuiApplication::clipboard()->clear();
    // The copy action puts the selected line's full text on the clipboard, not its elided form.
    list->findChild<QAction*>("copyActivityLines")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longLine);
}

TEST_F(MainWindowFixture, SupportPagesOpenOnlyWhenConfirmed)
{
    load();
    // Cancel declines the confirmation, so no URL is recorded; the box itself is still shown once
    // with its buttons and title.
    presenter.answer = foundation::NVXmsgBoxHandler::vbCancel;
    action("mnuSupReleaseNotes")->trigger();
    EXPECT_TRUE(urls.urls.empty());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].buttons, 33);
    EXPECT_EQ(presenter.messages[0].title.value_or(""), "Online Release Notes");

    presenter.answer = foundation::NVXmsgBoxHandler::vbOK;
    action("mnuSupReleaseNotes")->trigger();
    action("mnuSupUpdates")->trigger();
    ASSERT_EQ(urls.urls.size(), 2u);
    // Each support page URL carries an id value; the URLs follow the order of the triggers.
    EXPECT_NE(urls.urls[0].find("id=12200"), std::string::npos);
    EXPECT_NE(urls.urls[1].find("id=58237"), std::string::npos);
    // Message 0 is the cancelled one, so the two accepted confirmations are messages 1 and 2.
    EXPECT_EQ(presenter.messages[2].title.value_or(""), "Check New Update Packages");
}

TEST_F(MainWindowFixture, RunCommandsAreDisabledWhileARunIsActive)
{
    load();
    std::vector<std::string> enabledDuringRun;
    // Runs inside the first run: records each listed command still enabled, clears itself so the
    // nested trigger cannot recurse, then triggers a second import that the disabled action must
    // refuse.
    duringRun = [&] {
        for (const char* name : {"wizard",
                                 "mnuFileImportAll",
                                 "mnuTestImportAll",
                                 "mnuKestOptions",
                                 "mnuSaveConfig",
                                 "mnuSourceSettings",
                                 "mnuKestSettings"}) {
            if (action(name)->isEnabled()) {
                enabledDuringRun.push_back(name);
            }
        }
        duringRun = {};
        action("mnuFileImportAll")->trigger(); // refused: no second call
    };
    action("wizard")->trigger();
    // Only one call: the nested trigger reached nothing.
    EXPECT_EQ(calls, std::vector<std::string>{"ImportAllVariables(false)"});
    EXPECT_TRUE(enabledDuringRun.empty());
    EXPECT_TRUE(action("mnuFileImportAll")->isEnabled()) << "enabled again after the run";
    EXPECT_TRUE(action("mnuAbout")->isEnabled());
}

// A run or a command that waits on a server and throws: the error is reported at the command's boundary, and
// the commands it disabled for its length come back, so the window takes the next one.
TEST_F(MainWindowFixture, ARunOrAWaitThatThrowsIsReportedAndTheCommandsComeBack)
{
    load();
    struct Case
    {
        const char* action;
        // Pointer to the hook member to set, so one loop covers both a run entry and a form.
        std::function<void()> MainWindowFixture::*during;
        std::string call;
    };
    const Case cases[] = {
        {"wizard", &MainWindowFixture::duringRun, "ImportAllVariables(false)"},
        {"mnuLastRun", &MainWindowFixture::duringForm, "CommonLastRunViewer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        calls.clear();
        presenter.messages.clear();
        bool thrown = false;
        // Raises a VB error on the first call only; exchange sets thrown, so the retry runs
        // normally.
        this->*c.during = [&thrown] {
            if (!std::exchange(thrown, true)) {
                vb::raiseError(vb::err::InvalidProcedureCall, "Invalid procedure call or argument");
            }
        };
        action(c.action)->trigger();
        ASSERT_EQ(presenter.messages.size(), 1u);
        // The error is reported at the command's boundary as one message with its number and
        // description.
        EXPECT_EQ(presenter.messages[0].prompt, "Unexpected error: 5 - Invalid procedure call or argument");
        for (const char* name : {"wizard", "mnuFileImportAll", "mnuLastRun", "mnuCollector", "mnuSaveConfig"}) {
            EXPECT_TRUE(action(name)->isEnabled()) << name;
        }
        // A second trigger proves the command was re-enabled and runs: calls then holds the entry
        // twice.
        action(c.action)->trigger();
        EXPECT_EQ(calls, (std::vector<std::string>{c.call, c.call})) << "the second one ran";
        // Clear the hook so only the next case's own hook is set.
        this->*c.during = {};
    }
}

// Renders the loaded window with sample activity lines into an image named main-window; empty
// ImportCommands are enough because no command is triggered.
TEST(Screenshots, MainWindow)
{
    guitest::AppFolder folder;
    FormOpener forms;
    CommonUI window(ImportCommands{}, forms);
    window.setWindowTitle("V58237 Plant Data Interface v1.0.0 - Interactive Mode");
    window.Form_Load();
    for (const char* line : {"Import started.",
                             "Found 3 variable(s) in 2 facility(s) that are linked to Collector 'North'",
                             "Date Range for import into NORTH1 is set to 03/05/2024 00:00:00 to 03/05/2024 06:00:00",
                             "Processing Flow (#101)",
                             "Processing Level (#102)",
                             "Processing Pressure (#201)",
                             "Import was successful."}) {
        foundation::LogActivity(line, 0);
    }
    window.resize(900, 520);
    guitest::screenshot(&window, "main-window");
}
