/*
 * Exercises the UI seams in process: the activity list, the choice dialog's cancel flag, message
 * box width, help page lookup and launching, the form opener, busy forms while a button's handler
 * waits, and guarded handlers. Several tests install process-wide hooks (run-window factories, a
 * page launcher, a wait scope, DoEvents) and reset them at their end, so each test installs,
 * exercises and then resets. Busy-form tests run a modal QDialog, and because exec() blocks, a 10
 * ms QTimer acts at its 40th tick while the clicked handler is still waiting.
 * guitest::RecordingPresenter collects the messages a test would otherwise see on screen.
 */
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "platform/http/HttpExchange.h"
#include "platform/db/testing/SilentPort.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "import/RunWindows.h"
#include "ui/ActivityList.h"
#include "ui/ChoiceDialog.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/FormOpener.h"
#include "ui/Guarded.h"
#include "ui/HelpPages.h"
#include "ui/InteractiveProgram.h"
#include "ui/MessagePresenter.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

// The list fills exactly to MaxLines with the newest line selected. One more line clears it rather
// than dropping the oldest, and the line after that starts a fresh list.
TEST(ActivityList, SelectsTheNewLineAndStartsAgainPastTheLimit)
{
    QListWidget list;
    ActivityList sink(&list);
    for (int i = 1; i <= ActivityList::MaxLines; ++i) {
        sink.addActivityLine("line " + std::to_string(i));
    }
    EXPECT_EQ(list.count(), ActivityList::MaxLines);
    EXPECT_EQ(list.currentRow(), ActivityList::MaxLines - 1);
    EXPECT_TRUE(list.uniformItemSizes());
    sink.addActivityLine("one too many");
    // The line that overflows is not kept: with MaxLines lines present, the next add leaves a
    // count of 0.
    EXPECT_EQ(list.count(), 0) << "a list past the limit is cleared";
    sink.addActivityLine("next");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.currentItem()->text(), "next");
}

// Because the list is shown, the selection is checked only after pending events have been
// processed.
TEST(ActivityList, ShownListSelectsTheLastLineWhenEventsRun)
{
    QListWidget list;
    list.show();
    ActivityList sink(&list);
    for (const char* line : {"one", "two", "three"}) {
        sink.addActivityLine(line);
    }
    QApplication::processEvents();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.currentRow(), 2);
}

// Cancelled starts true and only confirm clears it; cancel, Escape and close all leave it true and
// hide the dialog.
TEST(ChoiceDialog, OnlyConfirmClearsCancelled)
{
    struct Case
    {
        const char* name;
        std::function<void(ChoiceDialog&)> close;
        bool cancelled;
    };
    const Case cases[] = {
        {"confirm", [](ChoiceDialog& d) { d.confirm(); }, false},
        {"cancel", [](ChoiceDialog& d) { d.cancel(); }, true},
        {"escape", [](ChoiceDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
        {"frame close box", [](ChoiceDialog& d) { d.close(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChoiceDialog dialog;
        EXPECT_TRUE(dialog.Cancelled()) << "nothing confirmed yet";
        dialog.show();
        c.close(dialog);
        EXPECT_EQ(dialog.Cancelled(), c.cancelled);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(MessagePresenter, ABoxWithAShortTextIsWideEnoughForItsTitle)
{
    // A source read's answer is often a few characters under a longer title.
    for (const char* title : {"Double Result", "Text Result", "Connection test failed"}) {
        SCOPED_TRACE(title);
        int width = 0;
        int needed = 0;
        // The callback runs when the box appears. It measures the box and dismisses it with Escape
        // so that showPlatformMessage returns. For example, a title 150 pixels wide in bold needs
        // a box at least 250 wide.
        guitest::whenModalShown([&](QWidget* modal) {
            QFont bold = modal->font();
            bold.setBold(true);
            needed = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(title)) + 100;
            width = modal->width();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        showPlatformMessage(nullptr, "52.3", foundation::NVXmsgBoxHandler::vbOKOnly, title);
        EXPECT_GE(width, needed) << "room for the title beside the window's own buttons";
    }
}

TEST(HelpPages, TopicsOpenTheirPageAndMissingPagesSayEveryFolderLookedIn)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    guitest::UrlRecorder urls;
    // Routes ShowHelpTopic to the real help windows, while UrlRecorder captures the URLs that
    // would be opened.
    installRunWindows();
    importing::ShowHelpTopic("12036");
    importing::ShowHelpTopic("99999");
    // Reset before the assertions, so a failing ASSERT cannot leave the factories installed.
    importing::setRunWindowFactories({});
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0], "file://" + folder.path() + "/help/12036.html");
    ASSERT_EQ(presenter.messages.size(), 1u);
    std::string looked;
    // Builds the expected list the way the message shows it, each folder on its own line after a
    // newline.
    for (const std::string& f : helpFolders()) {
        looked += "\n" + f;
    }
    EXPECT_EQ(presenter.messages[0].prompt,
              "Unable to display help\n\n" + folder.path() +
                  "/help/99999.html\n\nNo folder holds the page 99999.html. Looked in:" + looked);
    EXPECT_NE(looked.find(std::string(V58237_SOURCE_DIR) + "/help"), std::string::npos)
        << "a test runs in its build tree";

    // Without pages of its own, a program run from its build tree shows the source tree's.
    std::filesystem::remove_all(folder.path() + "/help");
    // With the folder's own pages gone, the lookup falls back to V58237_SOURCE_DIR/help.
    showHelpOrSay("12036");
    ASSERT_EQ(urls.urls.size(), 2u);
    EXPECT_EQ(urls.urls[1], "file://" + std::string(V58237_SOURCE_DIR) + "/help/12036.html");
}

TEST(HelpPages, AnInstalledProgramLooksOnlyInItsOwnFolders)
{
    guitest::AppFolder folder;
    // An executable at /opt/v58237/v58237 adds the help folder beside its parent,
    // /opt/v58237/help. One inside the application folder yields that folder's help only once.
    EXPECT_EQ(helpFolders("/opt/v58237/v58237"),
              (std::vector<std::string>{folder.path() + "/help", "/opt/v58237/help"}));
    EXPECT_EQ(helpFolders(folder.path() + "/v58237"), std::vector<std::string>{folder.path() + "/help"})
        << "the application folder is the executable's";
}

// The launcher is a real program: one that ends with an error is reported with what it said.
TEST(HelpPages, ALauncherThatFailsIsReportedWithThePage)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    // The launcher is a shell script written for each case; the success script writes its first
    // argument to opened.
    const std::string launcher = folder.path() + "/launcher";
    const std::string opened = folder.path() + "/opened";
    const std::string page = folder.path() + "/help/12036.html";
    struct Case
    {
        const char* name;
        std::string script;
        std::string message; // "" when the page opens
    };
    // The failing script writes two stderr lines and exits with 3; only its last line appears in
    // the expected message.
    const Case cases[] = {
        {"exits with an error",
         "echo 'firefox: not found' >&2; echo 'no method available for opening' >&2; exit 3",
         "Unable to display help\n\n" + page + "\n\n" + launcher +
             " could not open it (exit code 3: no method available for opening)."},
        {"opens the page", "printf '%s' \"$1\" > " + std::string("'") + opened + "'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        std::filesystem::remove(opened);
        std::ofstream(launcher) << "#!/bin/sh\n" << c.script << "\n";
        // owner_all replaces the file's permissions and makes the script executable.
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
        setPageLauncher(launcher);
        showHelpOrSay("12036");
        // An empty message marks the case where the page opens. The wait allows up to 10 s because
        // the launcher runs as a separate process.
        if (c.message.empty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 10000));
            std::ifstream in(opened);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), page);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.messages.empty(); }, 10000));
            EXPECT_EQ(presenter.messages[0].prompt, c.message);
        }
    }
    // Clears the launcher so later tests use the default again.
    setPageLauncher({});
}

TEST(FormOpener, UnknownFormsSaySoAndRegisteredOnesReportTheirOutcome)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    FormOpener opener;
    // An unregistered form still returns true but shows one message containing "not available".
    EXPECT_TRUE(opener.open("CommonConfigNTSvc", nullptr));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].prompt.find("not available"), std::string::npos);

    // A registered opener that returns false makes open return false without adding a message.
    opener.registerForm("CommonDefUpload", [](QWidget*) { return false; });
    EXPECT_FALSE(opener.open("CommonDefUpload", nullptr));
    EXPECT_EQ(presenter.messages.size(), 1u);
}

namespace {

// Work that waits until answered is set, five seconds at most.
void waitUntil(const std::atomic<bool>& answered)
{
    // 5000 sleeps of 1 ms cap the wait at about 5 s, so a test that never sets answered still
    // ends.
    for (int i = 0; i < 5000 && !answered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the form, clicks the button as it comes up, calls during about 400 ms later (past the moment after
// which a wait that can be called off says so) and closes the form once the click has returned.
void clickAndLook(QDialog& form, QPushButton* button, const bool& returned, const std::function<void()>& during)
{
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The 40th tick, about 400 ms in, runs during once. Every later tick closes the form as
        // soon as the click handler has returned.
        if (++ticks == 40) {
            during();
        } else if (returned) {
            form.accept();
        }
    });
    ticker.start();
    // A zero timer clicks only once exec's event loop is running.
    QTimer::singleShot(0, button, &QPushButton::click);
    form.exec();
    // Clears the hooks the calling test installed.
    vb::setWaitScope({});
    vb::setDoEvents({});
}

} // namespace

// A form whose button waits on a server: a second click meanwhile starts nothing, and the form comes back.
TEST(BusyForms, AFormWaitingOnAServerTakesNoClicksUntilTheAnswer)
{
    installBusyForms();
    // DoEvents pumps Qt's events so the waiting handler keeps the loop and the ticker alive.
    vb::setDoEvents([] { QApplication::processEvents(); });
    QDialog form;
    auto* button = new QPushButton("Test", &form);
    std::atomic<bool> answered = false;
    int calls = 0;
    bool returned = false;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++calls;
        // RunWithEvents waits while letting events through, so the second click reaches the button
        // during the wait.
        vb::RunWithEvents([&] { waitUntil(answered); });
        returned = true;
    });
    bool enabledDuring = true;
    bool hintedDuring = true;
    clickAndLook(form, button, returned, [&] {
        enabledDuring = button->isEnabled();
        hintedDuring = form.findChild<QLabel*>("escToStopLabel") != nullptr;
        // A click while the button is disabled must not run the handler again; calls stays 1.
        QTest::mouseClick(button, Qt::LeftButton);
        answered = true;
    });

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(enabledDuring);
    // RunWithEvents cannot be called off, so no escToStopLabel appears.
    EXPECT_FALSE(hintedDuring) << "a wait that cannot be called off promises no Escape";
    EXPECT_TRUE(button->isEnabled());
}

// A short wait that can be called off, then one that cannot: the first wait's promise of Escape is not kept
// past its end, so the second shows no strip and the form keeps its size.
TEST(BusyForms, AShortWaitThatCouldBeCalledOffLeavesNoStripToTheWaitAfterIt)
{
    installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    QDialog form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new QPushButton("Test", &form);
    layout->addWidget(button);
    form.resize(300, 120);
    const QMargins margins = layout->contentsMargins();
    std::atomic<bool> answered = false;
    bool returned = false;
    QObject::connect(button, &QPushButton::clicked, [&] {
        // This 20 ms cancellable wait ends long before the 400 ms mark, so the strip seen then
        // could only come from the non-cancellable wait.
        vb::RunCancellable([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        vb::RunWithEvents([&] { waitUntil(answered); });
        returned = true;
    });
    bool stripDuring = true;
    clickAndLook(form, button, returned, [&] {
        stripDuring = form.findChild<QWidget*>("waitBar") != nullptr;
        answered = true;
    });

    EXPECT_FALSE(stripDuring);
    EXPECT_EQ(form.findChild<QWidget*>("waitBar"), nullptr);
    // Unchanged margins show that no room for a strip was kept after the cancellable wait.
    EXPECT_EQ(layout->contentsMargins(), margins);
}

// The close box, Escape or the Cancel of a form whose button waits: an opening or an HTTP exchange to a
// server that never answers is called off at once, and the form stays open until its wait has ended (hidden
// under it, the main window would take commands meanwhile). Meanwhile a strip at the form's foot, over none
// of its controls and not greyed with them, says so.
TEST(BusyForms, WhileWaitingTheCloseBoxAndEscapeCallTheWaitOffAndTheFormStays)
{
    installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    // The port accepts but never answers, so the HTTPS request to it waits until it is called off.
    const platform::db::testing::SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";

    struct Call
    {
        const char* name;
        std::function<void()> wait;
        int calledOff; // the error number it then fails with
    };
    // The worker of an opening owns its flag: a called-off opening leaves it running.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared so the worker of a called-off opening, which keeps running, can still
    // read it; it is released at the end of the test.
    const Call calls[] = {
        {"an opening",
         [answer] {
             vb::RunCancellable([answer] {
                 for (int i = 0; i < 5000 && !*answer; ++i) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 }
             });
         },
         vb::err::UserInterrupt},
        {"an HTTP exchange",
         [url] {
             platform::http::HttpRequest request;
             request.url = url;
             platform::http::perform(request);
         },
         vb::err::UserInterrupt},
    };
    // Each way of leaving is tried against each kind of wait: the frame's close, Escape, and the
    // btnStopWait button.
    const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
        {"close box", [](QDialog& form) { form.close(); }},
        {"Escape", [](QDialog& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"Cancel",
         [](QDialog& form) { QTest::mouseClick(form.findChild<QPushButton*>("btnStopWait"), Qt::LeftButton); }},
    };
    for (const Call& call : calls) {
        for (const auto& [way, leave] : ways) {
            SCOPED_TRACE(std::string(call.name) + ", " + way);
            QDialog form;
            auto* layout = new QVBoxLayout(&form);
            auto* button = new QPushButton("Test", &form);
            layout->addWidget(button);
            form.resize(300, 120);
            int error = 0;
            std::string description;
            bool visibleAfterTheWait = false;
            // The handler records the error of the called-off wait, notes whether the form was
            // still visible after it, and then accepts to end exec.
            QObject::connect(button, &QPushButton::clicked, [&] {
                try {
                    call.wait();
                } catch (const vb::VbError& e) {
                    error = e.number;
                    description = e.description;
                }
                visibleAfterTheWait = form.isVisible();
                form.accept();
            });
            int ticks = 0;
            bool hinted = false;
            QString over;
            QTimer ticker;
            ticker.setInterval(10);
            // leave is copied by an init-capture rather than captured as a structured binding.
            QObject::connect(&ticker, &QTimer::timeout, [&, leave = leave] {
                if (++ticks == 40) {
                    const auto* hint = form.findChild<QLabel*>("escToStopLabel");
                    const auto* bar = form.findChild<QWidget*>("waitBar");
                    const auto* stop = form.findChild<QPushButton*>("btnStopWait");
                    // Requires a visible, enabled label reading "Esc to stop", a visible, enabled
                    // stop button, and the Test button greyed out.
                    hinted = hint && hint->isVisible() && hint->isEnabled() && hint->text() == "Esc to stop" && stop &&
                             stop->isVisible() && stop->isEnabled() && !button->isEnabled();
                    if (bar) {
                        // The strip is mapped to form coordinates and must lie inside the form
                        // without overlapping the button.
                        const QRect strip(bar->mapTo(&form, QPoint(0, 0)), bar->size());
                        if (!form.rect().contains(strip)) {
                            over = "outside the form";
                        } else if (strip.intersects(button->geometry())) {
                            over = "over the form's button";
                        }
                    }
                    leave(form);
                }
            });
            ticker.start();
            QTimer::singleShot(0, button, &QPushButton::click);
            form.exec();
            // Every route of calling off fails the wait with UserInterrupt and "Cancelled by the
            // operator".
            EXPECT_EQ(error, call.calledOff) << description;
            EXPECT_EQ(description, "Cancelled by the operator");
            EXPECT_TRUE(visibleAfterTheWait);
            EXPECT_TRUE(hinted) << "the waiting form says how to end the wait, legibly, with a button that does";
            EXPECT_TRUE(over.isEmpty()) << over.toStdString();
            EXPECT_EQ(form.findChild<QLabel*>("escToStopLabel"), nullptr) << "and no more once it has ended";
            EXPECT_TRUE(button->isEnabled());
            // Back at 120 shows the strip's room was given back.
            EXPECT_EQ(form.height(), 120) << "the form is as it was";
        }
    }
    *answer = true;
    vb::setWaitScope({});
    vb::setDoEvents({});
}

// A window whose handlers are reached each way the windows hand their code to Qt.
struct HandlerForm : QWidget
{
    // Called by every route; each test case sets it before firing.
    std::function<void()> handler;
    QPushButton* button = new QPushButton("Go", this);

    // Reached by connectGuarded as a member function.
    void onClick() { handler(); }

  protected:
    void keyPressEvent(QKeyEvent*) override
    {
        // The overridden event handler wraps its own body with runGuarded.
        runGuarded([this] { handler(); });
    }
};

// An exception out of a handler of the windows stops at the handler's own boundary, before any of Qt's frames:
// it is logged at level 0 and shown once, the same click's other handlers still run, and the window goes on
// taking events. (Under -fsanitize=leak nothing of Qt's is left behind, as it is when an exception unwinds
// through Qt's frames to GuardedApplication.)
TEST(Guarded, AnExceptionOutOfAHandlerIsLoggedShownOnceAndTheWindowGoesOn)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    foundation::NVXLoggerTXT& log = foundation::AppLog();
    // Logs into the test folder at verbosity 0; with a zero buffer each line reaches the file at
    // once.
    log.setLogPath(folder.path() + "/log");
    log.setVerbosity(0);
    log.setBufferLength(0);
    log.setEnabled(true);
    struct Case
    {
        const char* name;
        std::function<void(HandlerForm&)> hookUp; // connects form.handler, if it must be
        std::function<void(HandlerForm&)> fire;
        bool click = false; // fired by a click, which has another handler too
    };
    const auto click = [](HandlerForm& form) { QTest::mouseClick(form.button, Qt::LeftButton); };
    const Case cases[] = {
        {"a connected lambda",
         [](HandlerForm& form) {
             connectGuarded(form.button, &QPushButton::clicked, &form, [&form] { form.handler(); });
         },
         click,
         true},
        {"a connected member function",
         [](HandlerForm& form) { connectGuarded(form.button, &QPushButton::clicked, &form, &HandlerForm::onClick); },
         click,
         true},
        {"a queued callback",
         [](HandlerForm&) {},
         [](HandlerForm& form) {
             // guarded wraps the queued lambda, and sendPostedEvents delivers the call immediately
             // so the counts can be checked at once.
             QMetaObject::invokeMethod(&form, guarded([&form] { form.handler(); }), Qt::QueuedConnection);
             QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
         }},
        {"an overridden event handler",
         [](HandlerForm&) {},
         [](HandlerForm& form) { QTest::keyClick(&form, Qt::Key_Up); }},
    };
    const std::string line = "Unexpected error: 5 - Invalid procedure call or argument";
    size_t reported = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        HandlerForm form;
        int calls = 0;
        // Only the first call raises, so each case must show exactly one message even though it
        // fires twice.
        form.handler = [&calls] {
            if (++calls == 1) {
                vb::raiseError(vb::err::InvalidProcedureCall, "Invalid procedure call or argument");
            }
        };
        c.hookUp(form);
        int clicks = 0;
        // A second connection on the same click shows that the other handlers still run after the
        // guarded one throws.
        QObject::connect(form.button, &QPushButton::clicked, &form, [&clicks] { ++clicks; });
        form.show();
        c.fire(form);
        // Firing again checks that the window goes on taking events after the exception.
        c.fire(form);
        EXPECT_EQ(calls, 2) << "the window went on taking events";
        if (c.click) {
            EXPECT_EQ(clicks, 2) << "the click's other handlers ran too";
        }
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(presenter.messages[0].prompt, line);
        // The message is shown with vbCritical.
        EXPECT_EQ(presenter.messages[0].buttons, foundation::NVXmsgBoxHandler::vbCritical);
        ++reported;
    }
    std::string written;
    for (const auto& file : std::filesystem::directory_iterator(log.LogPath())) {
        std::ifstream in(file.path());
        written.append(std::istreambuf_iterator<char>(in), {});
    }
    size_t lines = 0;
    // Counts the occurrences of " : " followed by the message across all log files; each case
    // writes one, so the total equals reported, here 4.
    for (size_t at = written.find(" : " + line); at != std::string::npos; at = written.find(" : " + line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, reported) << written;
    // Closes and disables the log so later tests write nothing into this folder.
    log.closeLog();
    log.setEnabled(false);
}
