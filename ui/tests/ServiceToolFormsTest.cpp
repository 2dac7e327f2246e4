/*
 * Tests the service tool forms: the default service name and its packaged unit template, the
 * registration of the four service windows with FormOpener, the Source Read Test form's
 * design-time fields and input check, and the Last Run Viewer when its target cannot be reached.
 * Each test makes a guitest::AppFolder before anything reads configuration. RecordingPresenter,
 * UrlRecorder and ActivityRecorder capture message boxes, opened URLs and activity lines, so the
 * tests read them instead of seeing them. The Screenshots tests fill a window and save an image of
 * it.
 */
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/VbDate.h"
#include "import/ConfigKeys.h"
#include "platform/service/SystemctlBackend.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonTestSource.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
#include "ui/LastRunDates.h"
#include "ui/ServiceWindows.h"
#include "ui/testing/GuiTesting.h"
#include "ui/tests/ActivityRecorder.h"

using namespace ui;

// With an untouched configuration the monitor windows watch the unit the package installs.
TEST(ServiceToolForms, TheDefaultServiceNameIsThePackagedUnit)
{
    // The folder must exist before AppConfig is read, so the configuration comes from it.
    guitest::AppFolder folder;
    const std::string name = foundation::AppConfig().item(importing::key::InstanceServiceName);
    EXPECT_EQ(name, "v58237");
    // unitName turns the configured name into the systemd unit name, and the packaging template is
    // expected to carry that name plus ".in".
    const std::string unit = platform::service::SystemctlBackend::unitName(name);
    // The package configures its unit from this template.
    EXPECT_TRUE(std::filesystem::exists(std::string(V58237_SOURCE_DIR) + "/packaging/" + unit + ".in")) << unit;
}

TEST(ServiceToolForms, TheMainWindowOpensEachOfThem)
{
    FormOpener forms;
    registerServiceWindows(forms);
    // These are the names under which the main window asks FormOpener for each window.
    for (const char* name : {"CommonTestSource", "CommonNTControl", "CommonNTActivity", "CommonLastRunViewer"}) {
        EXPECT_TRUE(forms.isRegistered(name)) << name;
    }
}

TEST(ServiceToolForms, SourceReadTestOpensOnItsDesignTimeContent)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    CommonTestSource window;
    EXPECT_EQ(window.windowTitle(), "Source Read Test");
    EXPECT_EQ(window.findChild<QLineEdit*>("stag")->text(), "BIO_FIT_6001_1");
    EXPECT_EQ(window.findChild<QLineEdit*>("stat")->text(), "AVERAGE");
    // The request built from the untouched form carries the design-time start and end, one day
    // apart, and an empty high range.
    const SourceReadRequest r = window.request(false);
    EXPECT_EQ(vb::FormatDate(r.start, "yyyy-mm-dd hh:nn:ss"), "2002-01-14 00:00:00");
    EXPECT_EQ(vb::FormatDate(r.end, "yyyy-mm-dd hh:nn:ss"), "2002-01-15 00:00:00");
    EXPECT_EQ(r.highRange, "");

    // Refused before any engine or connection is made.
    window.findChild<QLineEdit*>("LowRange")->setText("1O");
    window.findChild<QPushButton*>("Command1")->click();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt, "Input Validation Failed. Try different input.");
    EXPECT_FALSE(presenter.messages[0].title.has_value());

    // The window is shown first so that Command3 hiding it can be observed.
    window.show();
    window.findChild<QPushButton*>("Command3")->click();
    EXPECT_FALSE(window.isVisible());
}

TEST(ServiceToolForms, LastRunViewerWithoutATargetListsNothingAndSaysWhy)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    guitest::UrlRecorder urls;
    guitest::ActivityRecorder activity;
    CommonLastRunViewer window;
    // Nothing is listed because the connection failed while the window was being built.
    EXPECT_EQ(window.findChild<QTableWidget*>("fpSpread")->rowCount(), 0);
    // The declared target (SQL Server through a driver this machine does not have) cannot be reached.
    ASSERT_FALSE(activity.lines.empty());
    // rfind with position 0 checks a prefix; the remainder is the driver's own error text, which
    // varies by machine.
    EXPECT_EQ(activity.lines.back().rfind("Last run dates not listed: Failed to connect to Kest DRAV: ", 0), 0u)
        << activity.lines.back();
    // Saving with no rows reports a failure rather than writing an empty list.
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt, "Unable to save last run dates");

    window.findChild<QAction*>("help")->trigger();
    ASSERT_EQ(urls.urls.size(), 1u);
    // The first help request opens the page in the application folder.
    EXPECT_NE(urls.urls[0].find("help/12213.html"), std::string::npos);
    // Without the application folder's page, a developer build shows the source tree's.
    std::filesystem::remove(folder.path() + "/help/12213.html");
    window.findChild<QAction*>("help")->trigger();
    ASSERT_EQ(urls.urls.size(), 2u);
    EXPECT_EQ(urls.urls[1], "file://" + std::string(V58237_SOURCE_DIR) + "/help/12213.html");

    window.show();
    window.findChild<QAction*>("close")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST(Screenshots, SourceReadTestWindow)
{
    guitest::AppFolder folder;
    CommonTestSource window;
    window.findChild<QLineEdit*>("HighRange")->setText("250");
    window.findChild<QLineEdit*>("LowRange")->setText("0");
    guitest::screenshot(&window, "source-read-test");
}

TEST(Screenshots, LastRunViewer)
{
    guitest::AppFolder folder;
    CommonLastRunViewer window;
    // showRows fills the grid directly, bypassing the connection. The last row has only its first
    // two columns, so the image shows empty cells too.
    window.showRows({
        {"North plant",
         "NORTH1",
         "03/05/2024 02:00:00",
         "VIA_V58237",
         "PLANT-PC",
         "operator",
         "10.0.0.5",
         "/opt/v58237/v58237"},
        {"South plant",
         "SOUTH1",
         "03/05/2024 01:45:00",
         "VIA_V58237",
         "PLANT-PC",
         "operator",
         "10.0.0.5",
         "/opt/v58237/v58237"},
        {"Water treatment", "WATER", "", "", "", "", "", ""},
    });
    // A fixed size keeps the screenshot the same from run to run.
    window.resize(960, 260);
    guitest::screenshot(&window, "last-run-viewer");
}
