#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Variant.h"
#include "import/CommonProcedures.h"
#include "import/RunWindows.h"
#include "ui/ActivityList.h"
#include "ui/ChoiceDialog.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/FormOpener.h"
#include "ui/HelpPages.h"
#include "ui/InteractiveProgram.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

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
    EXPECT_EQ(list.count(), 0) << "a list past the limit is cleared";
    sink.addActivityLine("next");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.currentItem()->text(), "next");
}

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

TEST(HelpPages, TopicsOpenTheirPageAndMissingPagesFail)
{
    guitest::AppFolder folder;
    guitest::UrlRecorder urls;
    EXPECT_TRUE(ShowHelpTopicHtml("12036"));
    EXPECT_FALSE(ShowHelpTopicHtml("99999")) << "no page";
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0], "file://" + folder.path() + "/help/12036.html");

    // Without pages of its own, a developer build shows the source tree's.
    std::filesystem::remove_all(folder.path() + "/help");
    EXPECT_TRUE(ShowHelpTopicHtml("12036"));
    ASSERT_EQ(urls.urls.size(), 2u);
    EXPECT_EQ(urls.urls[1], "file://" + std::string(V58237_SOURCE_DIR) + "/help/12036.html");
}

TEST(HelpPages, HelpThatCannotBeShownSaysWhereThePageWouldBe)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    guitest::UrlRecorder urls;
    installRunWindows();
    importing::ShowHelpTopic("99999");
    importing::setRunWindowFactories({});
    EXPECT_TRUE(urls.urls.empty());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt, "Unable to display help\n\n" + folder.path() + "/help/99999.html");
}

TEST(FormOpener, UnknownFormsSaySoAndRegisteredOnesReportTheirOutcome)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    FormOpener opener;
    EXPECT_TRUE(opener.open("CommonConfigNTSvc", nullptr));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].prompt.find("not available"), std::string::npos);

    opener.registerForm("CommonDefUpload", [](QWidget*) { return false; });
    EXPECT_FALSE(opener.open("CommonDefUpload", nullptr));
    EXPECT_EQ(presenter.messages.size(), 1u);
}

// A form whose button waits on a server: a second click meanwhile starts nothing, and the form comes back.
TEST(BusyForms, AFormWaitingOnAServerTakesNoClicksUntilTheAnswer)
{
    installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    QDialog form;
    auto* button = new QPushButton("Test", &form);
    std::atomic<bool> answered = false;
    int calls = 0;
    bool returned = false;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++calls;
        vb::RunWithEvents([&] {
            for (int i = 0; i < 5000 && !answered; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        returned = true;
    });
    bool enabledDuring = true;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 5) {
            enabledDuring = form.isEnabled();
            QTest::mouseClick(button, Qt::LeftButton);
            answered = true;
        } else if (returned) {
            form.accept();
        }
    });
    ticker.start();
    QTimer::singleShot(0, button, &QPushButton::click);
    form.exec();
    vb::setWaitScope({});
    vb::setDoEvents({});

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(form.isEnabled());
}
