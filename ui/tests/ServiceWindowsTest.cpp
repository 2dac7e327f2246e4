/*
 * Tests the service status window (CommonNTControl), the activity log window (CommonNTActivity)
 * and the NVXntSvcWatcher each of them owns. Most tests run against a FakeServiceBackend installed
 * by the fixture; a few install the real SystemctlBackend driving a shell script named systemctl.
 * The watcher asks the service manager away from the window thread, so tests call settle() until
 * busy() is false before they read labels or status bar panels, and they fire the watcher's timers
 * by hand with RaiseTimer. Other tests fork a process holding the folder's instance lock to stand
 * for a service started by hand, replace xdg-open with a script, check the cascade placement and
 * wrapping of activity views, and run the real program as a service.
 */
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"
#include "import/RunWindows.h"
#include "platform/service/InstanceLock.h"
#include "platform/service/SystemctlBackend.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/ElidedLabel.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
#include "ui/LogTextView.h"
#include "ui/NVXntSvcWatcher.h"
#include "ui/ProgramEnd.h"
#include "ui/ServiceCalls.h"
#include "ui/ServiceMonitorRules.h"
#include "ui/ServiceWindows.h"
#include "ui/tests/FakeServiceBackend.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;
using guitest::FakeServiceBackend;
namespace fs = std::filesystem;
namespace State = foundation::ServiceState;

namespace {

// Expected label backgrounds; they are compared through background(), which yields an invalid
// QColor when the label paints none.
const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

// Fixture for window tests: a fresh application folder, recorders for boxes and URLs, and a fake
// backend that reports Running unless a test changes it.
struct ServiceWindows : ::testing::Test
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    guitest::UrlRecorder urls;
    std::shared_ptr<FakeServiceBackend> backend = std::make_shared<FakeServiceBackend>();

    // Run windows and the backend are installed before any window is built, since a window starts
    // asking the manager as soon as it is constructed.
    void SetUp() override
    {
        installRunWindows();
        setServiceBackend(backend);
        backend->state(State::Running);
    }
    // Clearing the backend and the run window factories keeps this test's fake from reaching the
    // windows of a later test.
    void TearDown() override
    {
        setServiceBackend(nullptr);
        importing::setRunWindowFactories({});
    }

    // Writes into the folder's configuration; only windows created afterwards read the new value.
    static void set(const char* key, const std::string& value) { foundation::AppConfig().setItem(key, value); }
    std::string logFolder() const { return folder.path() + "/log"; }
    // A service log of our own and the handle file naming it.
    std::string serviceLog(const std::string& text)
    {
        fs::create_directories(logFolder());
        const std::string path = logFolder() + "/03_05_2024__10_00_00_ntservice.log";
        std::ofstream(path, std::ios::binary) << text;
        handleFileNames(path);
        return path;
    }
    static void handleFileNames(const std::string& path)
    {
        // The path is written with CR LF after it, which handleFileLogPath trims off.
        vb::writeFileAtomic(foundation::NVXLoggerTXT::handleFilePath(), path + "\r\n");
    }
    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : presenter.messages) {
            texts.push_back(m.prompt);
        }
        return texts;
    }
};

// Uses EXPECT rather than ASSERT so the test goes on; when the child is absent the caller receives
// nullptr.
template <class T> T* child(QWidget& w, const char* name)
{
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Lets the window thread run until the watcher's question to the manager has been answered.
void settle(NVXntSvcWatcher& watcher)
{
    // At most 2000 waits of 5 ms (about 10 seconds). qWait processes events, so an answer posted
    // back to the window thread is delivered.
    for (int i = 0; i < 2000 && watcher.busy(); ++i) {
        QTest::qWait(5);
    }
    // Fails the test if the watcher is still waiting when the loop gives up.
    EXPECT_FALSE(watcher.busy());
}

std::pair<bool, std::string> init(NVXntSvcWatcher& watcher, const std::string& name, QLabel* label)
{
    // "no answer" is left in place if the callback never runs, which tells that case apart from a
    // reported error.
    std::pair<bool, std::string> outcome{false, "no answer"};
    watcher.InitServiceControl(name, label, [&](bool ok, const std::string& error) { outcome = {ok, error}; });
    settle(watcher);
    return outcome;
}

// The whole text of status bar panel n.
std::string panel(QWidget& w, int n)
{
    // Panels are named SB_panel1, SB_panel2 and so on. fullText returns the text before eliding,
    // so long messages compare whole.
    auto* found = w.findChild<ElidedLabel*>(QStringLiteral("SB_panel%1").arg(n));
    EXPECT_NE(found, nullptr) << n;
    return found ? found->fullText().toStdString() : std::string();
}

QColor background(QLabel* label)
{
    // A label that does not fill its background shows no colour, whatever its palette holds.
    return label->autoFillBackground() ? label->palette().color(QPalette::Window) : QColor();
}

} // namespace

// Checks the order the watcher needs: InitServiceControl and InitLogView both refuse until Init
// has run. Then a blank name, an unknown service and an unreachable manager each make
// initialisation fail with its own reason. The name is trimmed before it is used, as the "  v58237
// " case shows.
TEST_F(ServiceWindows, WatcherRefusesWhatItCannotWatch)
{
    using Result = std::pair<bool, std::string>;
    NVXntSvcWatcher watcher;
    QLabel label;
    LogTextView box;
    std::string error;
    EXPECT_EQ(init(watcher, "v58237", &label),
              Result(false, "General Init must be performed before calling InitServiceControl()"));
    EXPECT_FALSE(watcher.InitLogView(&box, error));
    EXPECT_EQ(error, "General Init must be performed before calling InitServiceControl()");

    ASSERT_TRUE(watcher.Init(nullptr));
    EXPECT_EQ(init(watcher, "   ", &label), Result(false, "Empty service name provided"));
    backend->answer = {FakeServiceBackend::Outcome::NotFound, 0};
    EXPECT_EQ(init(watcher, "  v58237 ", &label), Result(false, "Service not found (v58237)"));
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    EXPECT_EQ(init(watcher, "v58237", &label), Result(false, "Unable to connect to service manager"));
    // After a failed initialisation there is no service, so asking for auto-refresh leaves the
    // timer disarmed.
    watcher.EnableStatusAutoRefresh(1);
    EXPECT_FALSE(watcher.statusTimer().isArmed()) << "no service to watch";
    QString said;
    QObject::connect(&watcher, &NVXntSvcWatcher::controlAnswered, [&](const QString& why) { said = why; });
    // Start is refused without calling the backend, and the reason arrives through controlAnswered
    // with "Unable to start the service: " in front.
    watcher.StartNTservice();
    EXPECT_TRUE(backend->calls.empty());
    EXPECT_EQ(said, "Unable to start the service: Unable to connect to service manager");

    // A service whose state cannot be read is still watched.
    backend->answer = {FakeServiceBackend::Outcome::QueryFailed, 0};
    EXPECT_EQ(init(watcher, "v58237", &label), Result(true, ""));
    EXPECT_EQ(watcher.NTserviceNAME(), "v58237");
    EXPECT_EQ(label.text(), "N/A");
    EXPECT_EQ(background(&label), Red);
    watcher.EnableStatusAutoRefresh(2);
    EXPECT_TRUE(watcher.statusTimer().isArmed());
    // The refresh argument is in seconds and the timer interval in milliseconds: 2 becomes 2000.
    EXPECT_EQ(watcher.statusTimer().Interval(), 2000);
    EXPECT_EQ(watcher.statusTimer().objectName(), "SVCCOM_Status_Timer");
    EXPECT_EQ(watcher.logTimer().objectName(), "SVCCOM_Log_Timer");
}

// A question to the service manager that throws off the window thread: what it threw is reported on the window
// thread, and the watcher, no longer waiting for an answer, asks again.
TEST_F(ServiceWindows, AManagerCallThatThrowsIsReportedAndTheWatcherAsksAgain)
{
    NVXntSvcWatcher watcher;
    QLabel label;
    ASSERT_TRUE(watcher.Init(nullptr));
    // failNext makes only the next backend call throw, so the second init below reaches the fake
    // normally.
    backend->failNext = "the manager's library failed";
    init(watcher, "v58237", &label);
    // The throw, which happens off the window thread, surfaces on the window thread as one box
    // prefixed "Unexpected error: ".
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Unexpected error: the manager's library failed"});
    EXPECT_EQ(init(watcher, "v58237", &label), std::make_pair(true, std::string()));
    EXPECT_EQ(label.text(), "Running");
    // Two queries show that the failed one was counted and the watcher did not stay busy waiting
    // for it.
    EXPECT_EQ(backend->queries, 2);
}

TEST_F(ServiceWindows, StatusWindowShowsTheStateOfTheService)
{
    using Outcome = FakeServiceBackend::Outcome;
    // A null caption marks the cases where initialisation fails; reason is then the text expected
    // in panel 2.
    struct Case
    {
        const char* name;
        foundation::ServiceQuery answer;
        const char* caption; // nullptr: the window says why it cannot watch
        QColor colour;
        const char* reason;
    };
    const Case cases[] = {
        {"running", {Outcome::Ok, State::Running}, "Running", Green, nullptr},
        {"stopped", {Outcome::Ok, State::Stopped}, "Stopped", Red, nullptr},
        {"start pending", {Outcome::Ok, State::StartPending}, "Start Pending", Red, nullptr},
        {"not found", {Outcome::NotFound, 0}, nullptr, QColor(), "Service not found (v58237)"},
        {"manager unreachable",
         {Outcome::ManagerUnavailable, 0},
         nullptr,
         QColor(),
         "Unable to connect to service manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        backend->answer = c.answer;
        // Each case builds a new window, so the backend answer set just before is the first one it
        // receives.
        CommonNTControl window;
        EXPECT_EQ(window.windowTitle(), "NT Service Status and Control");
        QLabel* label = child<QLabel>(window, "UIsvcLabel");
        // The question is asked off the window thread, so the label still shows its starting text
        // right after construction.
        EXPECT_EQ(label->text(), "Unknown") << "until the manager answers";
        // Wait for the question to be answered before any state is read.
        settle(window.watcher());
        if (c.caption) {
            EXPECT_TRUE(presenter.messages.empty());
            EXPECT_EQ(label->text(), c.caption);
            EXPECT_EQ(background(label), c.colour);
            EXPECT_EQ(panel(window, 1), "v58237");
            EXPECT_TRUE(window.watcher().statusTimer().isArmed());
        } else {
            // Without a manager the status bar says why; a box at each opening would only repeat it.
            const bool boxed = c.answer.outcome != Outcome::ManagerUnavailable;
            // Only a missing service gets a box, its reason after a fixed heading; an unreachable
            // manager shows no box.
            EXPECT_EQ(messageTexts(),
                      boxed ? std::vector<std::string>{std::string("Failed to Initialize Service Control for the "
                                                                   "following reason : \n") +
                                                       c.reason}
                            : std::vector<std::string>{});
            EXPECT_EQ(label->text(), "Unknown") << "never a state nobody reported";
            // Panel 1 holds the service name and panel 2 the reason initialisation failed.
            EXPECT_EQ(panel(window, 2), c.reason);
            EXPECT_FALSE(window.watcher().statusTimer().isArmed()) << "nothing to refresh";
        }
    }
}

TEST_F(ServiceWindows, StartAndStopGoToTheManagerAndARefusalIsShown)
{
    // The service starts out stopped, so "add" has something to start.
    backend->state(State::Stopped);
    CommonNTControl window;
    NVXntSvcWatcher& watcher = window.watcher();
    settle(watcher);
    QLabel* label = child<QLabel>(window, "UIsvcLabel");
    EXPECT_EQ(label->text(), "Stopped");
    // Label2 is the hint about rights, expected only after the manager refuses a request.
    QLabel* rights = child<QLabel>(window, "Label2");
    EXPECT_FALSE(rights->isVisibleTo(&window)) << "rights are not the cause of anything yet";
    // click fires a menu action and waits for the manager to answer; tick fires the status timer
    // once and waits for the answer.
    const auto click = [&](const char* key) {
        child<QAction>(window, key)->trigger();
        settle(watcher);
    };
    const auto tick = [&] {
        watcher.statusTimer().RaiseTimer();
        settle(watcher);
    };

    // "add" is the start action: the backend records "start v58237", and until the next query the
    // label reads Start Pending.
    click("add");
    EXPECT_EQ(backend->calls, std::vector<std::string>{"start v58237"});
    EXPECT_EQ(label->text(), "Start Pending");
    // Only the timer's next query moves the label from Start Pending to the running state with a
    // green background.
    tick();
    EXPECT_EQ(label->text(), "Running");
    EXPECT_EQ(background(label), Green);
    EXPECT_EQ(panel(window, 2), "");

    // "stop" mirrors start: Stop Pending until the next tick reads Stopped on red.
    click("stop");
    EXPECT_EQ(label->text(), "Stop Pending");
    tick();
    EXPECT_EQ(label->text(), "Stopped");
    EXPECT_EQ(background(label), Red);

    // Without the right to act, systemctl refuses: the operator reads why.
    backend->refusal = "Failed to start v58237.service: Access denied";
    click("add");
    // A refused request still reaches the backend, so it is recorded; the label keeps the last
    // state read, Stopped.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"start v58237", "stop v58237", "start v58237"}));
    EXPECT_EQ(panel(window, 2), "Failed to start v58237.service: Access denied");
    EXPECT_TRUE(rights->isVisibleTo(&window));
    EXPECT_EQ(label->text(), "Stopped");
    // Once the refusal is cleared, the next request is accepted, which empties panel 2 and hides
    // the rights hint again.
    backend->refusal.clear();
    click("stop");
    EXPECT_EQ(panel(window, 2), "") << "an accepted request clears the refusal";
    EXPECT_FALSE(rights->isVisibleTo(&window));

    // The status window's help opens its own page.
    child<QAction>(window, "help")->trigger();
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_NE(urls.urls[0].find("help/12047.html"), std::string::npos) << urls.urls[0];
}

TEST_F(ServiceWindows, StatusRefreshIntervalFollowsTheSetting)
{
    // Pairs of setting text and expected interval in milliseconds, following statusRefreshSeconds:
    // "0" is raised to 1 second, "500" is held to 99, and "abc" falls back to 1.
    const std::pair<const char*, int> cases[] = {{"0", 1000}, {"1", 1000}, {"7", 7000}, {"500", 99000}, {"abc", 1000}};
    for (const auto& [setting, interval] : cases) {
        SCOPED_TRACE(setting);
        set(importing::key::RefreshStatusSeconds, setting);
        CommonNTControl window;
        settle(window.watcher());
        EXPECT_EQ(window.watcher().statusTimer().Interval(), interval);
        EXPECT_TRUE(window.watcher().statusTimer().isArmed());
    }
}

// Opens the status window through FormOpener as the main window would. whenModalShown runs its
// callback once the modal window appears; here the callback closes the window, and the window is
// then hidden, not deleted.
TEST_F(ServiceWindows, StatusWindowClosedAndOpenedAgainShowsTheCurrentState)
{
    FormOpener forms;
    registerServiceWindows(forms);
    QWidget owner;
    backend->state(State::Stopped);
    QPointer<QWidget> first;
    // Settling inside the callback lets the first answer arrive while the window is modal, before
    // it is closed.
    guitest::whenModalShown([&](QWidget* modal) {
        first = modal;
        settle(static_cast<CommonNTControl*>(modal)->watcher());
        modal->findChild<QAction*>("close")->trigger();
    });
    EXPECT_TRUE(forms.open("CommonNTControl", &owner));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    auto* window = qobject_cast<CommonNTControl*>(first.data());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->watcher().statusTimer().isArmed()) << "the state timer runs while the window is hidden";

    // The state changes while the window is hidden, and the timer, still armed, is fired by hand
    // to read it.
    backend->state(State::Running);
    window->watcher().statusTimer().RaiseTimer();
    settle(window->watcher());
    QString shown;
    QWidget* second = nullptr;
    // The second opening's callback records the label as first shown and then closes the window.
    guitest::whenModalShown([&](QWidget* modal) {
        second = modal;
        shown = modal->findChild<QLabel*>("UIsvcLabel")->text();
        modal->close();
    });
    EXPECT_TRUE(forms.open("CommonNTControl", &owner));
    // FormOpener hands back the same window object, and it shows the state read while it was
    // hidden.
    EXPECT_EQ(second, first.data()) << "the same window again";
    EXPECT_EQ(shown, "Running");
}

// An opening after the manager could not be asked asks again, under the name configured now.
TEST_F(ServiceWindows, StatusWindowOpenedAgainRetriesWithTheCurrentName)
{
    FormOpener forms;
    registerServiceWindows(forms);
    QWidget owner;
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    std::vector<std::string> seen;
    const auto look = [&](QWidget* modal) {
        auto* window = static_cast<CommonNTControl*>(modal);
        settle(window->watcher());
        seen.push_back(modal->findChild<QLabel*>("UIsvcLabel")->text().toStdString() + " | " + panel(*window, 1) +
                       " | " + panel(*window, 2));
        modal->close();
    };
    guitest::whenModalShown(look);
    // Between the openings the manager becomes reachable and the configured name changes.
    forms.open("CommonNTControl", &owner);
    backend->state(State::Running);
    set(importing::key::InstanceServiceName, "v58237-north");
    guitest::whenModalShown(look);
    forms.open("CommonNTControl", &owner);
    // The second opening reads the new name and the running state, and panel 2 is empty again.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Unknown | v58237 | Unable to connect to service manager",
                                        "Running | v58237-north | "}));
    EXPECT_TRUE(messageTexts().empty()) << "the status bar says why, no box";
}

TEST_F(ServiceWindows, LogWindowShowsTheServiceLogNewestLineFirst)
{
    set(importing::key::RefreshLogSeconds, "1");
    set(importing::key::RefreshLogSize, "4096");
    const std::string log = serviceLog("10:00:01 : Service started\r\n10:00:02 : Import started.\r\n");
    // Held by QPointer because the window deletes itself on close; the pointer shows when that has
    // happened.
    QPointer<CommonNTActivity> window = new CommonNTActivity;
    settle(window->watcher());
    EXPECT_EQ(window->windowTitle(), "NT Service Activity View for 'v58237'");
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(panel(*window, 1), "v58237");
    EXPECT_EQ(panel(*window, 2), "Running");
    EXPECT_FALSE(child<QLabel>(*window, "HiddenStatus")->isVisibleTo(window));
    LogTextView* view = child<LogTextView>(*window, "UI_logview");
    EXPECT_TRUE(view->isReadOnly());
    // The log ends in CR LF, so the newest line shown is empty, followed by the two entries newest
    // first.
    EXPECT_EQ(view->toPlainText(), "\n10:00:02 : Import started.\n10:00:01 : Service started\n");
    EXPECT_TRUE(window->watcher().logTimer().isArmed());
    EXPECT_EQ(window->watcher().logTimer().Interval(), 1000);
    EXPECT_EQ(window->watcher().tailSize(), 4096);
    // The log window asks the state once on opening and arms only its log timer.
    EXPECT_FALSE(window->watcher().statusTimer().isArmed()) << "the log window reads the state once";

    // A line appended to the file appears at the top after the log timer's next firing.
    std::ofstream(log, std::ios::binary | std::ios::app) << "10:00:03 : Import was successful.\r\n";
    window->watcher().logTimer().RaiseTimer();
    EXPECT_TRUE(view->toPlainText().startsWith("\n10:00:03 : Import was successful.\n10:00:02"))
        << view->toPlainText().toStdString();

    child<QAction>(*window, "help")->trigger();
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_NE(urls.urls[0].find("help/12049.html"), std::string::npos) << urls.urls[0];

    // The handle file may name anything: only a log in the log folder is shown or opened.
    const std::string outside = folder.path() + "/v58237.xml";
    handleFileNames(outside);
    // With the handle file pointing outside the log folder, a refresh empties the view.
    child<QAction>(*window, "refresh")->trigger();
    EXPECT_EQ(view->toPlainText(), "");
    child<QAction>(*window, "order")->trigger();
    EXPECT_EQ(window->findChild<QDialog*>("logFileViewer"), nullptr) << "nothing opened";

    // Pointing the handle file back at the log restores the view on the next tick. Deleting the
    // file then empties the view.
    handleFileNames(log);
    window->watcher().logTimer().RaiseTimer();
    EXPECT_FALSE(view->toPlainText().isEmpty());
    fs::remove(log);
    window->watcher().logTimer().RaiseTimer();
    EXPECT_EQ(view->toPlainText(), "") << "a deleted log empties the view";

    child<QAction>(*window, "close")->trigger();
    // WA_DeleteOnClose deletes through deleteLater, so the posted deferred deletes must run before
    // the QPointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing deletes the window and its timers";
}

TEST_F(ServiceWindows, LogWindowWithoutAutomaticRefreshStillRefreshesOnRequest)
{
    set(importing::key::RefreshLogSeconds, "0");
    set(importing::key::RefreshLogSize, "40");
    const std::string log = serviceLog("10:00:01 : Service started\r\n");
    CommonNTActivity window;
    EXPECT_FALSE(window.watcher().logTimer().isArmed());
    std::ofstream(log, std::ios::binary | std::ios::app) << "10:00:02 : Import started.\r\n";
    // A manual refresh reads the file even though no timer is armed.
    child<QAction>(window, "refresh")->trigger();
    // The last 40 bytes: the newest line whole, the line the tail cut into last.
    EXPECT_EQ(child<LogTextView>(window, "UI_logview")->toPlainText(), "\n10:00:02 : Import started.\nce started\n");
}

// The log needs nothing from the manager: it is shown whatever the manager answers.
TEST_F(ServiceWindows, LogWindowShowsTheLogWhenTheServiceCannotBeWatched)
{
    using Outcome = FakeServiceBackend::Outcome;
    // Each outcome is paired with the reason it should produce. The configured name is upper case,
    // so the not-found reason carries the name as configured.
    const std::pair<Outcome, const char*> cases[] = {
        {Outcome::NotFound, "Service not found (V58237)"},
        {Outcome::ManagerUnavailable, "Unable to connect to service manager"},
    };
    serviceLog("10:00:01 : Service started\r\n");
    set(importing::key::InstanceServiceName, "V58237");
    for (const auto& [outcome, reason] : cases) {
        SCOPED_TRACE(reason);
        presenter.messages.clear();
        // A fresh window per case, built after the answer is set, so each window meets only that
        // answer.
        backend->answer = {outcome, 0};
        CommonNTActivity window;
        settle(window.watcher());
        // As in the status window, only a missing service gets a box.
        EXPECT_EQ(messageTexts(),
                  outcome == Outcome::NotFound
                      ? std::vector<std::string>{std::string("Failed to Initialize Service Control for the following "
                                                             "reason : \n") +
                                                 reason}
                      : std::vector<std::string>{});
        // Panel 2 of the log window puts "Unavailable: " in front of the reason, and the log below
        // is shown regardless.
        EXPECT_EQ(panel(window, 2), std::string("Unavailable: ") + reason);
        EXPECT_EQ(child<LogTextView>(window, "UI_logview")->toPlainText(), "\n10:00:01 : Service started\n");
        EXPECT_TRUE(window.watcher().logTimer().isArmed());
    }
}

// A service on the folder that no manager started: a process holding the folder's lock.
class HandStartedService
{
  public:
    // Forks a child that tries to take the instance lock on the folder, writes '1' or '0' through
    // the pipe, and then waits. The parent blocks on the pipe until the child has answered. If the
    // pipe cannot be made, m_pid stays -1 and held() stays false.
    explicit HandStartedService(const std::string& folder)
    {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            std::string holder;
            // The lock file lies in the folder itself, named after the program.
            const bool held = platform::service::InstanceLock::acquire(folder, folder + "/v58237.lock", holder) ==
                              platform::service::InstanceLock::Outcome::Held;
            (void)!::write(ready[1], held ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        // The lock counts as held only if exactly one byte arrived and it is '1'.
        m_held = ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~HandStartedService()
    {
        // The child is killed and then reaped, so the tests that follow find the folder no longer
        // held.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    bool held() const { return m_held; }

  private:
    pid_t m_pid = -1;
    bool m_held = false;
};

TEST_F(ServiceWindows, WithoutAManagerTheWindowsShowTheServiceHoldingTheFolder)
{
    // With no manager, the windows fall back to the folder's lock to tell whether a service is
    // running.
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    serviceLog("10:00:01 : Service started\r\n");
    // Opens a status window and a log window and checks what each shows for the expected state.
    // The log window shows the same running text, or its "Unavailable: " reason when nothing holds
    // the lock.
    const auto look = [&](const std::string& expected) {
        CommonNTControl status;
        settle(status.watcher());
        EXPECT_EQ(child<QLabel>(status, "UIsvcLabel")->text().toStdString(), expected);
        EXPECT_EQ(panel(status, 2), "Unable to connect to service manager");
        EXPECT_FALSE(child<QLabel>(status, "Label2")->isVisibleTo(&status)) << "rights are not the cause";
        CommonNTActivity log;
        settle(log.watcher());
        EXPECT_EQ(panel(log, 2),
                  expected == "Unknown" ? "Unavailable: Unable to connect to service manager" : expected);
    };
    {
        SCOPED_TRACE("none running");
        look("Unknown");
    }
    {
        SCOPED_TRACE("one running");
        // While this object lives, another process holds the folder's lock and the windows report
        // its process number.
        HandStartedService service(folder.path());
        ASSERT_TRUE(service.held());
        look("Running, process " + std::to_string(service.pid()) + ", not under the service manager");
    }
    EXPECT_TRUE(messageTexts().empty()) << "no box at any opening";
}

// Stop without a manager, with a process holding the lock: the backend is never called.
TEST_F(ServiceWindows, StopOfAServiceStartedByHandSaysHowToStopItInFull)
{
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    HandStartedService service(folder.path());
    ASSERT_TRUE(service.held());
    CommonNTControl status;
    settle(status.watcher());
    child<QAction>(status, "stop")->trigger();
    settle(status.watcher());
    const std::string pid = std::to_string(service.pid());
    // The expected message names the process and the kill command for it.
    const std::string said = "Unable to stop the service: Unable to connect to service manager. The service was "
                             "started by hand (process " +
                             pid + ", not under the service manager): stop it with \"kill " + pid + "\".";
    EXPECT_EQ(panel(status, 2), said);
    auto* whole = child<QLabel>(status, "Label1");
    // Label1 repeats the message in full with word wrap, while the status bar panel may elide it.
    EXPECT_EQ(whole->text().toStdString(), said) << "the status bar cuts it short; the window shows it whole";
    EXPECT_TRUE(whole->wordWrap());
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(ServiceWindows, ActivityViewsOpenOverTheMainWindowEachAStepFurther)
{
    FormOpener forms;
    registerServiceWindows(forms);
    QWidget owner;
    // The owner covers the whole available screen, so the views must be placed within it.
    const QRect screen = owner.screen()->availableGeometry();
    owner.setGeometry(screen);
    owner.show();
    forms.open("CommonNTActivity", &owner);
    forms.open("CommonNTActivity", &owner);
    // FindDirectChildrenOnly counts just the views parented to the owner, which is one per open
    // request.
    const QList<CommonNTActivity*> views = owner.findChildren<CommonNTActivity*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(views.size(), 2);
    for (const CommonNTActivity* view : views) {
        // This screen is narrower than the window: its left edge is kept on the screen.
        EXPECT_GE(view->frameGeometry().left(), screen.left());
        EXPECT_GE(view->frameGeometry().top(), screen.top());
        EXPECT_LE(view->frameGeometry().bottom(), screen.bottom()) << "off the screen's bottom edge";
    }
    // Within 4 pixels of vertical centring, allowing for frame rounding.
    EXPECT_NEAR(views[0]->frameGeometry().center().y(), owner.frameGeometry().center().y(), 4)
        << "centred on its owner";
    // The second view is offset downward from the first so that it does not cover it.
    EXPECT_GT(views[1]->y(), views[0]->y()) << "the next one a step lower, not on top of it";
    EXPECT_EQ(views[0]->findChild<LogTextView*>("UI_logview")->lineWrapMode(), QTextEdit::WidgetWidth)
        << "a long line wraps instead of being cut at the right edge";
    // The views are deleted here before owner goes out of scope.
    for (CommonNTActivity* view : views) {
        delete view;
    }
}

// A wrapped log line goes on indented, so that a tail that begins with a time does not read as an entry;
// every entry, wrapped or not, starts at the margin.
TEST(LogTextView, AWrappedLineGoesOnIndentedAndEveryLineStartsAtTheMargin)
{
    // Shown at a fixed width so the long entry is certain to wrap.
    LogTextView view;
    view.resize(320, 240);
    view.show();
    // The long line contains a time-like tail, which must read as a continuation rather than a new
    // entry.
    const QString wrapped = "10:00:01 : Gave up the retry point of V1 in F1 " + QString("0123456789 ").repeated(12) +
                            "10:00:02 : not an entry";
    view.setLogText(wrapped + "\n10:00:03 : Import was successful.\n");
    // The indent expected is the width of four spaces in the view's font.
    const qreal indent = view.fontMetrics().horizontalAdvance("    ");
    // Returns the x position of each laid-out line within a block.
    const auto linesOf = [&view](const QTextBlock& block) {
        view.document()->documentLayout()->blockBoundingRect(block); // lays the block out
        std::vector<qreal> starts;
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            starts.push_back(block.layout()->lineAt(i).x());
        }
        return starts;
    };
    const std::vector<qreal> first = linesOf(view.document()->firstBlock());
    ASSERT_GE(first.size(), 3u) << "the long line wraps";
    // Every continuation line starts one indent to the right of the block's first line.
    for (size_t i = 1; i < first.size(); ++i) {
        EXPECT_NEAR(first[i] - first[0], indent, 0.5) << "continuation " << i;
    }
    const std::vector<qreal> second = linesOf(view.document()->firstBlock().next());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0], first[0], 0.5) << "the next entry starts where the first did";
    // The indent exists only in the layout; the plain text is unchanged.
    EXPECT_EQ(view.toPlainText(), wrapped + "\n10:00:03 : Import was successful.\n") << "the text itself unchanged";
}

// On a 900-pixel-high screen with a panel, under a window manager that adds a title bar: every Activity
// View stays whole on the screen with its frame, off its edges, and the next one does not cover the last.
TEST(ActivityViewPlacement, EveryViewFitsTheScreenWithItsFrameAndTheNextOneMoves)
{
    // The free area and frame margins model a window manager that adds a 30-pixel title bar and
    // 4-pixel borders.
    const QRect free(0, 0, 1440, 868); // a 900-pixel screen less a 32-pixel panel
    const QMargins frame(4, 30, 4, 4);
    struct Case
    {
        const char* name;
        QRect ownerFrame;
        QSize size;
    };
    const Case cases[] = {
        {"over a main window in the middle", QRect(270, 154, 900, 560), QSize(820, 480)},
        {"over a main window low on the screen", QRect(100, 500, 900, 368), QSize(820, 480)},
        {"over a maximised main window", free, QSize(820, 480)},
        {"larger than the screen", QRect(270, 154, 900, 560), QSize(1600, 1000)},
        {"no main window shown", QRect(), QSize(820, 480)},
    };
    // For each owner, ten views are placed in turn. Each framed rect must lie at least 8 pixels
    // inside the free area, and each must start at a new top-left. In the large case, 1600x1000
    // must shrink until its frame fits 1424x852, so the client area is at most 1416x818.
    for (const Case& c : cases) {
        // An empty QRect has top-left (0,0), so the first view is also checked against that
        // corner.
        QRect last;
        for (int earlier = 0; earlier < 10; ++earlier) {
            SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(earlier + 1));
            // earlier is the number of views already open, which decides how far this one is
            // stepped.
            const QRect placed = cascadeGeometry(free, c.ownerFrame, c.size, frame, earlier);
            const QRect outer = placed.marginsAdded(frame);
            EXPECT_TRUE(free.marginsRemoved(QMargins(8, 8, 8, 8)).contains(outer))
                << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
            EXPECT_NE(placed.topLeft(), last.topLeft()) << "on top of the one before";
            last = placed;
        }
    }
    // The first view's frame, not its client area, is centred on the owner's frame.
    const QRect first = cascadeGeometry(free, cases[0].ownerFrame, cases[0].size, frame, 0);
    EXPECT_EQ(first.marginsAdded(frame).center(), cases[0].ownerFrame.center()) << "centred on the main window";
}

TEST_F(ServiceWindows, WithoutAManagerOpenWindowsFollowAServiceStartedAndStoppedByHand)
{
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    set(importing::key::RefreshStatusSeconds, "3");
    CommonNTControl status;
    settle(status.watcher());
    CommonNTActivity log;
    settle(log.watcher());
    EXPECT_EQ(status.watcher().lockTimer().Interval(), 3000);
    EXPECT_TRUE(status.watcher().lockTimer().isArmed());
    // Fires the lock timer of both windows once, with no settle, so the lock is read on the window
    // thread.
    const auto tick = [&] {
        status.watcher().lockTimer().RaiseTimer();
        log.watcher().lockTimer().RaiseTimer();
    };
    const auto shown = [&] {
        return std::make_pair(child<QLabel>(status, "UIsvcLabel")->text().toStdString(), panel(log, 2));
    };
    EXPECT_EQ(shown(),
              std::make_pair(std::string("Unknown"), std::string("Unavailable: Unable to connect to service manager")));
    {
        HandStartedService service(folder.path());
        ASSERT_TRUE(service.held());
        // With the lock held, both windows report the hand-started process with the same text.
        tick();
        const std::string running =
            "Running, process " + std::to_string(service.pid()) + ", not under the service manager";
        EXPECT_EQ(shown(), std::make_pair(running, running));
    }
    // After the service object is destroyed its process has been reaped, and the next tick returns
    // both windows to the no-manager view.
    tick();
    EXPECT_EQ(shown(),
              std::make_pair(std::string("Unknown"), std::string("Unavailable: Unable to connect to service manager")));

    backend->answer = {FakeServiceBackend::Outcome::Ok, State::Running};
    set(importing::key::InstanceServiceName, "v58237b");
    // reopen asks the manager again under the name configured now; with a real answer the lock no
    // longer decides the state.
    status.reopen();
    settle(status.watcher());
    EXPECT_FALSE(status.watcher().lockTimer().isArmed()) << "the manager answers again: its state counts";
}

// xdg-open as a script of our own, alone on PATH: it records what it was given and exits with code.
class FakeLauncher
{
  public:
    // PATH is replaced entirely with the launcher folder, so the only xdg-open that can be found
    // is this script, or none when code is empty. The script writes its first argument to the
    // record file and exits with code. The destructor restores the saved PATH.
    FakeLauncher(const std::string& folder, std::optional<int> code)
        : m_path(std::getenv("PATH") ? std::getenv("PATH") : "")
        , m_record(folder + "/launched")
    {
        const std::string bin = folder + "/launcher-bin";
        fs::create_directories(bin);
        if (code) {
            std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" > " << m_record << "\nexit " << *code << "\n";
            ::chmod((bin + "/xdg-open").c_str(), 0755);
        }
        setenv("PATH", bin.c_str(), 1);
    }
    ~FakeLauncher() { setenv("PATH", m_path.c_str(), 1); }
    // Returns the recorded argument, or "" while nothing has been recorded.
    std::string launched() const
    {
        std::ifstream in(m_record);
        std::string line;
        std::getline(in, line);
        return line;
    }

  private:
    std::string m_path;
    std::string m_record;
};

TEST_F(ServiceWindows, OpenLogShowsTheFileItselfWhenNoProgramOpensItOrSaysWhy)
{
    // Canonical, because the launcher and the viewer title receive the resolved path.
    const std::string log = fs::canonical(serviceLog("10:00:01 : Service started\r\n10:00:02 : Import started.\r\n"));
    struct Case
    {
        const char* name;
        std::optional<int> launcherExit; // none: no launcher at all
        bool shownHere;
    };
    const Case cases[] = {
        {"the launcher opens it", 0, false},
        {"the launcher finds no program (no terminal)", 3, true},
        {"no launcher", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record from the previous case is removed, so only this case's launcher can satisfy
        // the wait.
        fs::remove(folder.path() + "/launched");
        FakeLauncher launcher(folder.path(), c.launcherExit);
        CommonNTActivity window;
        settle(window.watcher());
        // "order" is the Open Log action.
        child<QAction>(window, "order")->trigger();
        // The launcher runs beside the window: its end, or its record of the file, is awaited.
        QDialog* viewer = nullptr;
        // Waits up to 2000 times 5 ms. It stops when a viewer appears or, for a launcher that
        // opens the file, when the launcher has written its record.
        for (int i = 0; i < 2000 && !viewer && (c.shownHere || launcher.launched().empty()); ++i) {
            QTest::qWait(5);
            viewer = window.findChild<QDialog*>("logFileViewer");
        }
        if (c.launcherExit) {
            // When a launcher exists, it always receives the log path, even when it then fails.
            EXPECT_EQ(launcher.launched(), log);
        }
        if (!c.shownHere) {
            QTest::qWait(200); // the launcher's exit reaches the window
            EXPECT_EQ(window.findChild<QDialog*>("logFileViewer"), nullptr);
            continue;
        }
        // A failing or absent launcher leaves the window to show the file itself, titled with its
        // path. The text is in file order, not reversed.
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->windowTitle().toStdString(), log);
        EXPECT_EQ(child<LogTextView>(*viewer, "logFileText")->toPlainText(),
                  "10:00:01 : Service started\n10:00:02 : Import started.\n");
    }
    // Neither outcome is reported with a box.
    EXPECT_TRUE(messageTexts().empty());

    handleFileNames(folder.path() + "/v58237.xml"); // not a log of this program
    CommonNTActivity window;
    settle(window.watcher());
    child<QAction>(window, "order")->trigger();
    // With no log named inside the log folder, Open Log explains where it looked and which handle
    // file it read.
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"Unable to open the log: the service has not named a log file in " +
                                       folder.path() + "/log (see " + foundation::NVXLoggerTXT::handleFilePath() +
                                       ")."});
}

// systemctl as a script of our own, first on PATH, asked through the real backend with a short cut-off.
class FakeSystemctl
{
  public:
    // The script folder goes in front of the existing PATH, so the shell still finds its usual
    // tools. The destructor restores PATH, but the backend stays installed until the fixture's
    // TearDown clears it.
    FakeSystemctl(const std::string& folder, const std::string& script)
        : m_path(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        fs::create_directories(folder + "/bin");
        const std::string exe = folder + "/bin/systemctl";
        std::ofstream(exe) << "#!/bin/sh\n" << script;
        ::chmod(exe.c_str(), 0755);
        setenv("PATH", (folder + "/bin:" + m_path).c_str(), 1);
        setServiceBackend(std::make_shared<platform::service::SystemctlBackend>(300));
    }
    ~FakeSystemctl() { setenv("PATH", m_path.c_str(), 1); }

  private:
    std::string m_path;
};

// Counts the turns of the window thread's event loop, 10 ms apart while it answers.
struct TickCounter
{
    // ticks rises only when the event loop runs, so a blocked window thread shows as a shortfall.
    int ticks = 0;
    QTimer timer;
    TickCounter()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
};

TEST_F(ServiceWindows, WhileWaitingOnAManagerThatNeverAnswersTheWindowThreadKeepsAnswering)
{
    // Each question hangs until the cut-off; the file counts them.
    const std::string asked = folder.path() + "/asked";
    // Each call appends an x to the file and then sleeps, so every question lasts until the
    // backend's cut-off.
    FakeSystemctl systemctl(folder.path(), "echo x >> '" + asked + "'\nexec sleep 30\n");
    const auto questions = [&] {
        std::ifstream in(asked);
        // Counts the x characters, one per question asked.
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, 'x'));
    };
    set(importing::key::RefreshStatusSeconds, "1");
    FormOpener forms;
    registerServiceWindows(forms);
    QWidget owner;
    TickCounter counter;
    bool busyWhenShown = false;
    QString shownFirst;
    QPointer<CommonNTControl> window;
    // The callback records whether the watcher was still busy and what the label showed when the
    // window appeared. It then waits out the first question, fires the status timer to start
    // another, and closes the window.
    guitest::whenModalShown([&](QWidget* modal) {
        window = static_cast<CommonNTControl*>(modal);
        busyWhenShown = window->watcher().busy();
        shownFirst = modal->findChild<QLabel*>("UIsvcLabel")->text();
        settle(window->watcher());
        window->watcher().statusTimer().RaiseTimer();
        modal->findChild<QAction*>("close")->trigger();
    });
    forms.open("CommonNTControl", &owner);
    ASSERT_TRUE(window);
    EXPECT_TRUE(busyWhenShown) << "the window opens before the manager answers";
    EXPECT_EQ(shownFirst, "Unknown");

    // Closed, its timer keeps asking the hung manager; the thread answers all the while.
    const int ticksBefore = counter.ticks;
    // Waits for four questions in all, up to about 10 seconds, while the closed window's timer
    // goes on asking.
    for (int i = 0; i < 1000 && questions() < 4; ++i) {
        QTest::qWait(10);
    }
    EXPECT_GE(questions(), 4);
    // At least 30 ticks of 10 ms means the event loop kept running for about 300 ms while the
    // manager hung.
    EXPECT_GE(counter.ticks - ticksBefore, 30) << "ticks while three questions hung";
    // A question cut off at the deadline leaves the label at "N/A".
    EXPECT_EQ(window->findChild<QLabel*>("UIsvcLabel")->text(), "N/A");
    delete window.data();

    // The program closed now does not wait for the hung question's thread.
    for (int i = 0; i < 1000 && !serviceManagerCallRunning(); ++i) {
        QTest::qWait(5);
    }
    std::vector<int> ends;
    // setProgramEnd replaces the real process exit with a recorder, and it is reset right after.
    setProgramEnd([&](int code) { ends.push_back(code); });
    // endInteractive hands its code through at once, rather than blocking until the hung thread
    // finishes.
    EXPECT_EQ(endInteractive(3), 3);
    setProgramEnd({});
    EXPECT_EQ(ends, std::vector<int>{3});
}

TEST_F(ServiceWindows, WhileWaitingOnNoServiceManagerTheWindowsSayWhyAndTheLogIsShown)
{
    // A script that prints on stderr what systemctl says on a machine not booted with systemd,
    // then exits 1; the backend reads that as an unreachable manager.
    FakeSystemctl systemctl(
        folder.path(),
        "echo \"System has not been booted with systemd as init system (PID 1). Can't operate.\" >&2\n"
        "echo \"Failed to connect to bus: Host is down\" >&2\nexit 1\n");
    serviceLog("10:00:01 : Service started\r\n10:00:02 : Import started.\r\n");
    CommonNTControl status;
    settle(status.watcher());
    EXPECT_EQ(child<QLabel>(status, "UIsvcLabel")->text(), "Unknown");
    EXPECT_EQ(panel(status, 2), "Unable to connect to service manager");
    // "add" is reported as "start" and "stop" as "stop", each with the same reason.
    for (const char* verb : {"add", "stop"}) {
        child<QAction>(status, verb)->trigger();
        settle(status.watcher());
        EXPECT_EQ(panel(status, 2),
                  std::string("Unable to ") + (verb == std::string("add") ? "start" : "stop") +
                      " the service: Unable to connect to service manager");
    }

    CommonNTActivity log;
    settle(log.watcher());
    EXPECT_EQ(panel(log, 2), "Unavailable: Unable to connect to service manager");
    // The log window still reads the log through the handle file.
    EXPECT_EQ(child<LogTextView>(log, "UI_logview")->toPlainText(),
              "\n10:00:02 : Import started.\n10:00:01 : Service started\n");
    EXPECT_TRUE(presenter.messages.empty()) << "the status bars say why, no box";
}

// The real program as the service: the open log window finds the log it starts writing through its
// handle file, and follows it on the log timer until the service goes to sleep.
TEST_F(ServiceWindows, LogWindowFollowsTheRunningService)
{
    set(importing::key::RefreshLogSeconds, "1");
    // The window is open before the service starts, so it must find the log once the handle file
    // names it.
    CommonNTActivity window;
    auto* view = window.findChild<LogTextView*>("UI_logview");
    EXPECT_EQ(view->toPlainText(), "") << "no service has written a log yet";

    const pid_t service = ::fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
        ::execl(V58237_PROGRAM, V58237_PROGRAM, "NTSERVICE", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stop's destructor sends SIGTERM and reaps the service on every way out of the test,
    // including a failed ASSERT.
    struct Stop
    {
        pid_t pid;
        ~Stop()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{service};

    const std::string sleeping = "Going to Sleep mode.";
    // Waits up to 600 times 50 ms, that is 30 seconds, for the sleep line to reach the view on the
    // log timer.
    for (int i = 0; i < 600 && !view->toPlainText().contains(QString::fromStdString(sleeping)); ++i) {
        QTest::qWait(50);
    }
    std::string log;
    // The log is read the same way the window reads it, through the handle file. Errors are
    // swallowed, leaving log empty so that the ASSERT below reports the failure.
    vb::trap(
        [&] {
            log = vb::readFile(monitor::handleFileLogPath(vb::readFile(foundation::NVXLoggerTXT::handleFilePath())));
        },
        [](int32_t, const std::string&) {});
    ASSERT_NE(log.find(sleeping), std::string::npos) << log;
    // Under the default 4096-byte tail the view holds the whole log, so it must equal
    // reversedLines of the file.
    ASSERT_LT(log.size(), 4096u);
    EXPECT_EQ(view->toPlainText().toStdString(), monitor::reversedLines(log));
    // Section 1 is the line after the empty one that the trailing break produces: the newest
    // entry.
    EXPECT_NE(view->toPlainText().section('\n', 1, 1).toStdString().find(sleeping), std::string::npos)
        << "the newest line first";
}

// Without the fixture, this test installs its own backend and clears it at the end. Each window
// lives in its own block, so it is gone before the backend's answer changes.
TEST(Screenshots, ServiceStatusWindow)
{
    guitest::AppFolder folder;
    auto backend = std::make_shared<FakeServiceBackend>();
    backend->state(State::Running);
    setServiceBackend(backend);
    {
        CommonNTControl window;
        settle(window.watcher());
        guitest::screenshot(&window, "service-status");
        // A refused stop, for the image of the status bar and rights hint after a refusal.
        backend->refusal = "Failed to stop v58237.service: Access denied";
        window.findChild<QAction*>("stop")->trigger();
        settle(window.watcher());
        guitest::screenshot(&window, "service-status-refused");
    }
    // From here the manager is unreachable and a forked process holds the lock, so the window
    // shows the hand-started service and then the kill advice.
    backend->answer = {FakeServiceBackend::Outcome::ManagerUnavailable, 0};
    {
        HandStartedService service(folder.path());
        CommonNTControl window;
        settle(window.watcher());
        guitest::screenshot(&window, "service-status-no-manager");
        window.findChild<QAction*>("stop")->trigger();
        settle(window.watcher());
        guitest::screenshot(&window, "service-status-stop-started-by-hand");
    }
    setServiceBackend(nullptr);
}

TEST(Screenshots, ServiceLogWindow)
{
    guitest::AppFolder folder;
    auto backend = std::make_shared<FakeServiceBackend>();
    backend->state(State::Running);
    setServiceBackend(backend);
    fs::create_directories(folder.path() + "/log");
    const std::string log = folder.path() + "/log/03_05_2024__02_00_00_ntservice.log";
    std::ofstream(log, std::ios::binary)
        << "02:00:00 : V58237 Plant Data Interface v1.0.0 started (NTSERVICE)\n"
           "02:00:00 : Logs in '/opt/v58237/log' will be removed after they are older than 30 days.\n"
           "02:00:01 : Import started.\n"
           "02:00:01 : Found 3 variable(s) in 2 facility(s) that are linked to Collector 'North'\n"
           "02:00:02 : Date Range for import into NORTH1 is set to 03/05/2024 01:00:00 to 03/05/2024 02:00:00\n"
           "02:00:03 : Flow North Header (#11) owes the slots from 03/05/2024 01:00:00 to 03/05/2024 02:00:00 "
           "(variable type 'W' has no value table to import into); they are imported once that is fixed.\n"
           "02:00:04 : Import terminated with error(s).\n"
           "02:00:04 : Going to Sleep mode. Will next wake up at : 03/06/2024 00:01:00\n";
    // The handle file names the log with a bare LF after it, which handleFileLogPath also trims.
    vb::writeFileAtomic(foundation::NVXLoggerTXT::handleFilePath(), log + "\n");
    {
        CommonNTActivity window;
        settle(window.watcher());
        window.resize(820, 360);
        guitest::screenshot(&window, "service-log");
        // Without a program for log files, Open Log shows the file itself.
        FakeLauncher none(folder.path(), std::nullopt);
        window.findChild<QAction*>("order")->trigger();
        // The viewer is captured only if it appeared, which happens when no launcher is found.
        if (auto* viewer = window.findChild<QDialog*>("logFileViewer")) {
            viewer->resize(820, 300);
            guitest::screenshot(viewer, "service-log-file");
        }
    }
    setServiceBackend(nullptr);
}
