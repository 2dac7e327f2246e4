/*
 * Tests the setup forms that reach the target database: the connection form, the collector
 * chooser, and how several forms react when the operator cancels in the connection progress
 * window. Each test runs on SetupDbFixture, whose item and store read and write stored settings by
 * key, whose presenter records every message box, and whose sql runs statements against the test
 * database. The first tests swap the connection progress factory for RecordingProgress, which
 * opens the connection with no window and records the owner it was given. The last test installs
 * the real progress window, points the target at a port that never answers, and clicks its cancel
 * button.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/SilentPort.h"
#include "setup/CommonConfigCollector.h"
#include "setup/CommonConfigKestDRAV.h"
#include "setup/SetupForms.h"
#include "setup/tests/ActivityLines.h"
#include "setup/tests/SetupDbFixture.h"
#include "setup/tests/SetupTesting.h"
#include "target/CommonGlobals.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/FormOpener.h"

using namespace setup;
using namespace setup::testing;

namespace {

// Setting key for the designated collector; the tests compare its stored value with collector ids,
// and "0" stands for the unassigned row.
constexpr const char* InterfaceId = "KESTDRAV\\G2_SERVER_INTERFACE_ID";

// The reference target, whose provider and data source the fixture has configured.
class TargetForms : public setup::testing::SetupDbFixture
{
  protected:
    // When the fixture skips the test, the method returns before reading the reference settings,
    // so good stays empty.
    void SetUp() override
    {
        SetupDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The reference settings are captured before any test overwrites them, so later assertions
        // can check that a failed or cancelled action left them in place.
        good = {item("KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER"), item("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE")};
    }

    std::pair<std::string, std::string> good; // provider and data source of the reference target
};

// Opens the connection as the modal progress window would and notes for which owner it was shown.
struct RecordingProgress : target::ConnectionProgress
{
    // Not owned: it points at the test's vector, which outlives every progress object the factory
    // makes. A modeless show appends nullptr and a modal open appends its owner, so a test can
    // count modal windows and see which form owned each one.
    std::vector<void*>* owners;
    explicit RecordingProgress(std::vector<void*>* o)
        : owners(o)
    {
    }
    void showModeless() override { owners->push_back(nullptr); }
    void hide() override {}
    // Opens the connection synchronously. On a VbError it fills errText through
    // ConnectionErrorText and returns false, so the form follows the same failure path it would
    // take after the real window.
    bool openModal(platform::db::Connection& cnn, std::string& errText, void* owner) override
    {
        owners->push_back(owner);
        try {
            cnn.open();
            return true;
        } catch (const vb::VbError& e) {
            errText = target::ConnectionErrorText(e, cnn);
        }
        return false;
    }
};

// Sets the text of the form's QLineEdit with the given object name, as if the operator had typed
// it.
void typeInto(QWidget* form, const char* box, const std::string& text)
{
    child<QLineEdit>(form, box)->setText(QString::fromStdString(text));
}

} // namespace

// The stored data source points at port 1 while the typed one is the reference target. Saving can
// only succeed if the form tests the values it shows, not the values already stored.
TEST_F(TargetForms, TheConnectionFormTestsWhatItShowsAndStoresItAfterwards)
{
    std::vector<void*> owners;
    // The factory builds a new RecordingProgress for each connection attempt, and every one
    // appends to the same owners vector.
    target::setConnectionProgressFactory([&] { return std::make_unique<RecordingProgress>(&owners); });
    // The stored settings lead nowhere; the form's values reach the reference target.
    store("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:1");
    CommonConfigKestDRAV form;
    // The surrounding spaces are typed on purpose; the stored value is expected to be trimmed.
    typeInto(&form, "datasource", " " + good.second + " ");
    typeInto(&form, "customization", "  Charset=utf8mb4 ");
    typeInto(&form, "connection_timeout", "0");
    typeInto(&form, "command_timeout", "250");
    // Save tests the connection first and stores the settings only if that test passes.
    form.toolAction("save")->trigger();

    EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"}) << "one save, one message";
    // Exactly one modal open took place, and its owner is the form itself.
    EXPECT_EQ(owners, std::vector<void*>{&form}) << "one modal progress window over the form";
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE"), "2");
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER"), good.first);
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE"), good.second);
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS"), "Charset=utf8mb4");
    // The typed connection timeout of 0 is stored as 1, and the command timeout of 250 is stored
    // as 99. Both values are held to these bounds.
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT"), "1");
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT"), "99");
    // ChangeWasMade being false after the save shows that the settings were written out, not just
    // held in memory.
    EXPECT_FALSE(foundation::AppConfig().ChangeWasMade()) << "saved to the file";

    // Apply alone says that the test connection opened.
    presenter.messages.clear();
    // The messages are cleared first, so prompts() reports only what the check action shows.
    form.toolAction("check")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Connection to Kest DRAV was successful."});
    EXPECT_EQ(presenter.messages[0].title, "Connection successful");
    EXPECT_EQ(presenter.messages[0].buttons, foundation::NVXmsgBoxHandler::vbInformation);
}

// A check against a dead data source must report the error and leave every stored setting
// unchanged.
TEST_F(TargetForms, AFailedTestConnectionStoresNothing)
{
    std::vector<void*> owners;
    target::setConnectionProgressFactory([&] { return std::make_unique<RecordingProgress>(&owners); });
    CommonConfigKestDRAV form;
    typeInto(&form, "datasource", "127.0.0.1:1");
    typeInto(&form, "connection_timeout", "2");
    form.toolAction("check")->trigger();
    // A failed check shows two boxes: the connection error, then "Unable to apply settings".
    ASSERT_EQ(presenter.messages.size(), 2u);
    const std::string prompt = presenter.messages[0].prompt;
    // rfind with a start position of 0 matches only at the beginning, so this is a prefix test.
    EXPECT_EQ(prompt.rfind("Connection Error :\n", 0), 0u) << prompt;
    const std::string pwdFile = appFolder() + "/nvxdba.pwd";
    EXPECT_NE(prompt.find("The target database password was read from '" + pwdFile + "'."), std::string::npos)
        << prompt;
    // The file name is removed from the prompt first. Only the password appearing somewhere else
    // in the prompt can then fail this check.
    EXPECT_EQ(vb::Replace(prompt, "nvxdba.pwd", "").find(Password), std::string::npos) << "never the password";
    EXPECT_EQ(presenter.messages[0].title, "Connection test failed");
    EXPECT_EQ(presenter.messages[1].prompt, "Unable to apply settings");
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE"), good.second);
    // The typed timeout of 2 was not stored; the setting still holds its earlier value.
    EXPECT_EQ(item("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT"), "15");

    // Without a password file the failure says so and how to write one.
    std::filesystem::remove(pwdFile);
    presenter.messages.clear();
    typeInto(&form, "datasource", good.second);
    form.toolAction("check")->trigger();
    ASSERT_FALSE(presenter.messages.empty());
    EXPECT_NE(presenter.messages[0].prompt.find("No password file 'nvxdba.pwd' was found in " + appFolder()),
              std::string::npos)
        << presenter.messages[0].prompt;
    // The prompt must quote, in double quotes, the command line that writes the password file at
    // its expected path.
    EXPECT_NE(presenter.messages[0].prompt.find("\"v58237-pwd write " + pwdFile + "\""), std::string::npos);
}

TEST_F(TargetForms, TheCollectorFormListsThisProgramsCollectorsAndStoresTheChoice)
{
    setup::testing::ActivityLines activity;
    const int32_t base = collectorId(); // beyond 16 bits
    // Every collector name carries this run's tag, so ours() can ignore rows that other runs left
    // in the shared table.
    const std::string tag = std::to_string(testTag());
    const std::string running = vb::AppInfo::versionText();
    // A product number that differs from this program's, used for the foreign row that the form
    // must not list.
    const int32_t other = vb::AppInfo::productNumber() + 1;
    for (int32_t k = 0; k < 4; ++k) {
        ownCollector(base + k);
    }
    // Names sort without regard to case; the fourth row belongs to another product.
    sql("INSERT INTO NVXROOT.g2_server (interface_id, name, lu_id, lu_version) VALUES (" + std::to_string(base) +
        ", 'zz" + tag + " current', 58237, '" + running + "'), (" + std::to_string(base + 1) + ", 'ZZ" + tag +
        " another version', 58237, '0.0.1'), (" + std::to_string(base + 2) + ", 'zz" + tag +
        " no version', 58237, NULL), (" + std::to_string(base + 3) + ", 'zz" + tag + " foreign', " +
        std::to_string(other) + ", '" + running + "')");
    // The stored collector is the one whose version differs from the running program's.
    store(InterfaceId, std::to_string(base + 1));

    // Keeps the combo entries that contain this run's tag, in their displayed order.
    auto ours = [&](QComboBox* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i) {
            const std::string name = list->itemText(i).toStdString();
            if (name.find(tag) != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    };
    {
        CommonConfigCollector form;
        auto* list = child<QComboBox>(&form, "dbCollector");
        EXPECT_TRUE(presenter.messages.empty()) << prompts().front();
        EXPECT_EQ(list->itemText(0).toStdString(), CommonConfigCollector::NotAssigned);
        // The names sort without regard to case, so "ZZ… another version" comes before "zz…
        // current". The foreign row is absent.
        const std::vector<std::string> expected = {
            "ZZ" + tag + " another version", "zz" + tag + " current", "zz" + tag + " no version"};
        EXPECT_EQ(ours(list), expected);
        EXPECT_EQ(list->currentText().toStdString(), expected[0]) << "the stored collector is selected";

        // A version mismatch still stores the choice, but it raises a warning that quotes the
        // collector's version.
        form.toolAction("check")->trigger();
        EXPECT_EQ(item(InterfaceId), std::to_string(base + 1));
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(presenter.messages[0].title, "Version Validation Failed");
        EXPECT_NE(presenter.messages[0].prompt.find("(0.0.1)"), std::string::npos) << presenter.messages[0].prompt;
        EXPECT_EQ(activity.lines().back(), "This Collector is now designated as : " + expected[0]);

        struct Case
        {
            std::string row;
            std::string stored;
        };
        // A matching version, a NULL version and the unassigned row each store their id ("0" for
        // unassigned) and show no box.
        const Case quiet[] = {
            {"zz" + tag + " current", std::to_string(base)},
            {"zz" + tag + " no version", std::to_string(base + 2)},
            {CommonConfigCollector::NotAssigned, "0"},
        };
        for (const Case& c : quiet) {
            SCOPED_TRACE(c.row);
            presenter.messages.clear();
            list->setCurrentIndex(list->findText(QString::fromStdString(c.row)));
            form.toolAction("check")->trigger();
            EXPECT_EQ(item(InterfaceId), c.stored);
            EXPECT_TRUE(presenter.messages.empty()) << "no version warning";
            EXPECT_EQ(activity.lines().back(), "This Collector is now designated as : " + c.row);
        }
    }

    // A collector disabled in the target is marked; choosing it asks, and only Yes designates it.
    sql("UPDATE NVXROOT.g2_server SET enabled = 0 WHERE interface_id = " + std::to_string(base + 2));
    {
        // The stored id is reset to base so that a No answer visibly leaves it unchanged.
        store(InterfaceId, std::to_string(base));
        CommonConfigCollector form;
        auto* list = child<QComboBox>(&form, "dbCollector");
        const std::string disabled = "zz" + tag + " no version" + CommonConfigCollector::DisabledMark;
        ASSERT_GE(list->findText(QString::fromStdString(disabled)), 0);
        list->setCurrentIndex(list->findText(QString::fromStdString(disabled)));
        using Box = foundation::NVXmsgBoxHandler;
        // No is answered before Yes. No must leave base in place, and only the later Yes stores
        // base + 2.
        for (int32_t answer : {Box::vbNo, Box::vbYes}) {
            SCOPED_TRACE(answer);
            presenter.messages.clear();
            presenter.answer = answer;
            form.toolAction("check")->trigger();
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_EQ(presenter.messages[0].prompt,
                      "Collector 'zz" + tag +
                          " no version' is marked as DISABLED in Kest DRAV: imports stop until it is enabled there.\n"
                          "Designate it anyway?");
            EXPECT_EQ(presenter.messages[0].buttons, Box::vbYesNo | Box::vbQuestion);
            EXPECT_EQ(item(InterfaceId), std::to_string(answer == Box::vbYes ? base + 2 : base));
        }
        // The activity line names the collector without the disabled mark.
        EXPECT_EQ(activity.lines().back(), "This Collector is now designated as : zz" + tag + " no version");
        // The default answer is restored for any prompt that follows.
        presenter.answer = Box::vbOK;
    }

    // A collector that is gone opens on the unassigned row.
    store(InterfaceId, std::to_string(base + 3));
    CommonConfigCollector form;
    EXPECT_EQ(child<QComboBox>(&form, "dbCollector")->currentIndex(), 0);
}

// Cancel in the progress window while the target's opening waits on a server that never answers, where a form
// opens it without a modal window of its own: the call-off reads as one (a box where a failure would have
// had one, else the progress window's line alone), nothing is reported as failed, and nothing is stored.
TEST_F(TargetForms, ACallOffInTheProgressWindowOfAnOpeningWithoutOwnerReadsAsOneAndStoresNothing)
{
    using Box = foundation::NVXmsgBoxHandler;
    setup::testing::ActivityLines activity;
    // Installs the real progress window, whose Cancel button this test clicks.
    ui::installConnectionProgress();
    // A facility of this collector with a stored last run, listed while the target still answers.
    const std::string plant = facility("CALLOFF");
    createFacilities({plant});
    const std::string id = std::to_string(collectorId());
    ownCollector(collectorId());
    store(InterfaceId, id);
    sql("INSERT INTO " + plant +
        ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, INTERFACETYPE, "
        "G2_Interface_ID, G2_Enabled) VALUES (1, 101, 'Flow', 'H', 'm3/h', 2, 'FLOW', 'AVERAGE', 1, 'SAME', " +
        id + ", -1)");
    sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + id + ", '" + plant +
        "', '2024-03-01 06:00:00')");
    // Reads the stored last run back as text, or an empty string when no row exists.
    const auto storedLastRun = [&] {
        platform::db::Recordset rs;
        rs.open("SELECT LASTRUN FROM NVXROOT.g2_server_run WHERE interface_id = " + id, admin());
        return rs.eof() ? std::string() : vb::FormatDate(vb::CDate(rs.value(0)), "yyyy-mm-dd hh:nn:ss");
    };
    // The viewer is built while the target still answers, so it lists the single last-run row
    // before the data source is pointed at the silent port.
    ui::CommonLastRunViewer viewer;
    auto* grid = viewer.findChild<QTableWidget*>("fpSpread");
    ASSERT_EQ(grid->rowCount(), 1);
    // Edits the grid cell without saving, so a cancelled save can be checked for leaving the edit
    // unsaved.
    grid->item(0, ui::CommonLastRunViewer::LastRun)->setText("03/02/2024 06:00:00");

    const platform::db::testing::SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    // The target's data source now points at a port that never answers. With the 60 second
    // timeout, only Cancel ends each wait.
    store("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:" + std::to_string(silent.port()));
    store("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "60");
    int chooserAsked = 0;
    FileChoosers choosers;
    // Counts every file dialog request and answers with an empty path; the end of the test
    // requires that none was asked for.
    choosers.openFile = [&](const std::string&, const std::string&) {
        ++chooserAsked;
        return std::string();
    };
    setFileChoosers(choosers);
    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> said;
    };
    // said lists the exact prompts each case must show. The upload case expects no box at all,
    // only the progress window's activity line.
    const Case cases[] = {
        {"collector form's list",
         [] {
             CommonConfigCollector form;
             form.toolAction("check")->trigger();
         },
         {"Listing the collectors was cancelled. The stored collector is kept."}},
        {"last-run grid's save",
         [&] { viewer.findChild<QAction*>("save")->trigger(); },
         {"Saving the last run dates was cancelled. Nothing was saved."}},
        {"last-run grid's listing",
         [] {
             ui::CommonLastRunViewer listing;
             // A cancelled listing leaves the new viewer's grid with no rows.
             EXPECT_EQ(listing.findChild<QTableWidget*>("fpSpread")->rowCount(), 0);
         },
         {"Listing the last run dates was cancelled. Nothing is shown."}},
        {"definition upload (the main window's command)",
         [] {
             ui::FormOpener opener;
             registerForms(opener);
             // open returns true because the cancel is not counted as a failed upload.
             EXPECT_TRUE(opener.open("CommonDefUpload", nullptr)) << "no failed upload to report";
         },
         {}},
    };
    // The code's DoEvents calls now run Qt event processing, which lets the progress window appear
    // and receive the click while the connection is opening.
    vb::setDoEvents([] { QApplication::processEvents(); });
    size_t cancelled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        // Once the progress dialog is up, clicks its btnCancel button; the watcher lives for one
        // iteration only.
        ui::guitest::WhenProgressIsUp cancel([](QDialog* progress) {
            QTest::mouseClick(progress->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        c.run();
        EXPECT_EQ(prompts(), c.said);
        for (const auto& m : presenter.messages) {
            EXPECT_EQ(m.buttons, Box::vbOKOnly) << "no warning icon";
        }
        const std::vector<std::string> lines = activity.lines();
        // Each case adds exactly one CancelledLine, so the running count after each case equals
        // the number of cases run so far.
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), target::CancelledLine)), ++cancelled);
        for (const std::string& line : lines) {
            // No activity line may use the failure wording for a cancel.
            EXPECT_EQ(line.find("Cancelled by the operator"), std::string::npos) << "reported as a failure: " << line;
        }
    }
    // After all four cases, the designated collector, the stored last run and the unsaved grid
    // edit are all unchanged.
    EXPECT_EQ(item(InterfaceId), id);
    EXPECT_EQ(storedLastRun(), "2024-03-01 06:00:00");
    EXPECT_TRUE(viewer.hasUnsavedEdits()) << "the grid keeps the edit, unsaved";
    EXPECT_EQ(chooserAsked, 0);
    // Clears the DoEvents hook so that later tests do not process Qt events through it.
    vb::setDoEvents({});
}
