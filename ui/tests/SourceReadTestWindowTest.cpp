/*
 * Drives the source read test window end to end against a scratch database, the way an operator
 * would. The fixture seeds a history table and a text table, registers the text table as a second
 * source table, and builds a recording presenter that captures every message box. A helper fills
 * the window's boxes, clicks one of its two read buttons and hands back the one message shown. The
 * tests check the answers for each statistic family, that a failed connection does not carry over,
 * and that time-outs, cancelled openings, server errors and connection failures show different
 * boxes and log lines.
 */
#include <QApplication>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/ProgramEntryPoint.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/SilentPort.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/tests/ActivityRecorder.h"
#include "ui/NVXdtPicker.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;
using Box = foundation::NVXmsgBoxHandler;

namespace {

// The source read test against the MySQL-dialect source of the road fixture, with a few more tags:
// FT101 (2 before 10:00, then 6, 4 and 8 inside 10:00-11:00, 100 after), LVL (a level falling from
// 100 to 90) and a text table with MSG.
class SourceReadWindow : public CsvTargetRoadFixture
{
  protected:
    SourceReadWindow()
        : CsvTargetRoadFixture("UISRC")
    {
    }

    void SetUp() override
    {
        CsvTargetRoadFixture::SetUp();
        // The base fixture can skip the test, and then there is no source database to seed.
        if (IsSkipped()) {
            return;
        }
        // With a step hold from the 2 at 09:30, the expected answers add up: TWA is (10·2 + 20·6 +
        // 20·4 + 10·8) / 60 = 5 and TIMEGT(5) is the 20 minutes at 6 plus the 10 at 8 = 30.
        sql("INSERT INTO " + m_sourceDb +
            ".hist (ts, tag, val) VALUES ('2024-03-05 09:30:00','FT101',2), ('2024-03-05 10:10:00','FT101',6), "
            "('2024-03-05 10:30:00','FT101',4), ('2024-03-05 10:50:00','FT101',8), ('2024-03-05 "
            "11:10:00','FT101',100), "
            "('2024-03-05 10:00:00','LVL',100), ('2024-03-05 10:01:00','LVL',97), ('2024-03-05 10:02:00','LVL',97.5), "
            "('2024-03-05 10:03:00','LVL',90)");
        sql("CREATE TABLE " + m_sourceDb + ".notes (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val VARCHAR(64))");
        sql("INSERT INTO " + m_sourceDb +
            ".notes (ts, tag, val) VALUES ('2024-03-05 10:05:00','MSG','first'), ('2024-03-05 10:45:00','MSG','last "
            "one')");
        // Start-up runs before the settings below are written, and the presenter is built only
        // after both.
        ASSERT_TRUE(importing::startUp(""));
        // Raises the table count to 2 and maps the notes table's columns, so a tag written as
        // notes@@MSG can be read.
        for (const auto& [key, value] : std::map<std::string, std::string>{{"V58237\\TABLE_COUNT", "2"},
                                                                           {"V58237\\TABLE2\\NAME", "notes"},
                                                                           {"V58237\\TABLE2\\DATE_COL", "ts"},
                                                                           {"V58237\\TABLE2\\TAG_COL", "tag"},
                                                                           {"V58237\\TABLE2\\VALUE_COL", "val"}}) {
            foundation::AppConfig().setItem(key, value);
        }
        presenter.emplace();
    }
    void TearDown() override
    {
        // The presenter is dropped before the base fixture tears down.
        presenter.reset();
        CsvTargetRoadFixture::TearDown();
    }

    // One operator read: the button to click and the text of each box, with the times as HH:mm on
    // the day of the seeded rows.
    struct Read
    {
        const char* button;
        const char* tag;
        const char* statistic;
        const char* from;
        const char* to;
        const char* high;
        const char* deadBand;
    };

    // Fills the boxes as an operator would, clicks and returns the message shown.
    foundation::MsgBoxRequest read(CommonTestSource& window, const Read& r)
    {
        // Turns "10:00" into 10:00 on the day of the seeded rows.
        const auto at = [](const char* time) {
            const QTime t = QTime::fromString(time, "HH:mm");
            return vb::makeDate(2024, 3, 5, t.hour(), t.minute());
        };
        window.findChild<QLineEdit*>("stag")->setText(r.tag);
        window.findChild<QLineEdit*>("stat")->setText(r.statistic);
        window.findChild<NVXdtPicker*>("dateS")->setDateValue(at(r.from));
        window.findChild<NVXdtPicker*>("dateE")->setDateValue(at(r.to));
        window.findChild<QLineEdit*>("HighRange")->setText(r.high);
        window.findChild<QLineEdit*>("DeadBand")->setText(r.deadBand);
        // Cleared first, so only the box raised by this click is counted.
        presenter->messages.clear();
        window.findChild<QPushButton*>(r.button)->click();
        EXPECT_EQ(presenter->messages.size(), 1u);
        // Gives back an empty request, not back() of an empty list, when no box was shown. The
        // count check above has already failed the test in that case.
        return presenter->messages.empty() ? foundation::MsgBoxRequest{} : presenter->messages.back();
    }

    std::optional<guitest::RecordingPresenter> presenter;
};

} // namespace

TEST_F(SourceReadWindow, ReadsEveryStatisticFamilyFromTheSource)
{
    CommonTestSource window;
    struct Case
    {
        const char* name;
        Read read;
        const char* answer;
        std::optional<std::string> title;
    };
    const char* invalid = "Input Validation Failed. Try different input.";
    // Averages only count rows inside the window, (6 + 4 + 8) / 3 = 6, and FIRSTHOLD takes the
    // first of them, 6. INVENTORY sums the falls of LVL, 3 + 7.5 = 10.5, and with a dead band of 5
    // only the 7.5 step is counted. A high range of 5 leaves only the 4.
    const Case cases[] = {
        {"average", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"hold", {"Command1", "FT101", "FIRSTHOLD", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"time-weighted average", {"Command1", "FT101", "TWA", "10:00", "11:00", "", ""}, "5", "Double Result"},
        {"time in state", {"Command1", "FT101", "TIMEGT(5)", "10:00", "11:00", "", ""}, "30", "Double Result"},
        {"inventory", {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", ""}, "10.5", "Double Result"},
        {"inventory with a dead band",
         {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", "5"},
         "7.5",
         "Double Result"},
        {"text", {"Command2", "hist@@FT101", "LAST", "10:00", "11:00", "", ""}, "8", "Text Result"},
        {"text of a text table",
         {"Command2", "notes@@MSG", "LAST", "10:00", "11:00", "", ""},
         "last one",
         "Text Result"},
        {"a high range filter", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "5", ""}, "4", "Double Result"},
        // A fresh engine per click: the filter of the last read is gone, and an empty box is no bound, not 0.
        {"an empty high range box", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"an empty window", {"Command1", "FT101", "AVERAGE", "13:00", "14:00", "", ""}, "[NULL]", "Double Result"},
        {"an empty window of text",
         {"Command2", "notes@@MSG", "LAST", "13:00", "14:00", "", ""},
         "[NULL]",
         "Text Result"},
        {"no statistic", {"Command1", "FT101", "", "10:00", "11:00", "", ""}, invalid, std::nullopt},
        {"no tag", {"Command2", "", "LAST", "10:00", "11:00", "", ""}, invalid, std::nullopt},
        {"a range that is not a number",
         {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "abc", ""},
         invalid,
         std::nullopt},
        {"a dead band that is not a number",
         {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", "x5"},
         invalid,
         std::nullopt},
    };
    // The same window serves every case, so the cases also check that nothing from one click leaks
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const foundation::MsgBoxRequest shown = read(window, c.read);
        EXPECT_EQ(shown.prompt, c.answer);
        EXPECT_EQ(shown.title, c.title);
    }
}

TEST_F(SourceReadWindow, AFailedConnectionDoesNotStick)
{
    CommonTestSource window;
    const std::string dsn = foundation::AppConfig().item("V58237\\DB_CONN_OLE_DB_PROVIDER");
    foundation::AppConfig().setItem("V58237\\DB_CONN_OLE_DB_PROVIDER", "nvx_no_such_dsn");
    const Read average{"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""};
    // rfind(prefix, 0) == 0 is a starts-with test, because the connection error follows the
    // prefix.
    EXPECT_EQ(read(window, average).prompt.rfind("Unable to Connect To Source\n", 0), 0u) << "then why";
    // With the DSN restored, the same window must read 6 again.
    foundation::AppConfig().setItem("V58237\\DB_CONN_OLE_DB_PROVIDER", dsn);
    EXPECT_EQ(read(window, average).prompt, "6");
}

// A read that waits on a locked table past its command time-out, an opening the operator called off with the
// form's Cancel, a read the server refuses, and a connection that cannot be made are told apart, in the box
// and in the log.
TEST_F(SourceReadWindow, ATimedOutReadACalledOffOpeningAndAFailedConnectionAreToldApart)
{
    // Captures the log lines, so each case can check for exactly one line with its prefix.
    guitest::ActivityRecorder activity;
    installBusyForms();
    // Lets waits inside the read pump Qt events, so the canceller timer can fire while the read
    // blocks.
    vb::setDoEvents([] { QApplication::processEvents(); });
    const platform::db::testing::SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    const platform::db::testing::TestServer server = *platform::db::testing::TestServer::fromEnvironment();
    platform::db::Connection locker;
    locker.open("DSN=" + server.dsn + ";Initial Catalog=" + m_sourceDb);
    // This session keeps a write lock on hist until the end, so reads of hist block until their
    // command time-out stops them.
    locker.execute("LOCK TABLES hist WRITE");
    CommonTestSource window;
    // The window is shown so that btnStopWait can report isVisible once a wait puts it up.
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    const Read average{"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""};
    auto& config = foundation::AppConfig();
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> settings;
        bool cancel; // the form's Cancel once its wait says how to stop it
        const char* said;
        const char* logged;
        int32_t icon;
        const char* message = ""; // the server's, in the box
    };
    // For the cancelled opening, the source points at the silent port on this host with a 60 s
    // connect time-out, so only the Stop click ends the wait.
    const Case cases[] = {
        {"a read on a locked table",
         {{"V58237\\DB_CONN_COMMAND_TIMEOUT", "1"}},
         false,
         "The read ran past its command time-out of 1 s and was stopped",
         "Source Read Test: the read ran past its command time-out of 1 s: ",
         Box::vbExclamation},
        {"an opening called off",
         {{"V58237\\DB_CONN_DBMS_TYPE", "2"},
          {"V58237\\DB_CONN_OLE_DB_PROVIDER", server.driver},
          {"V58237\\DB_CONN_SOURCE", "127.0.0.1:" + std::to_string(silent.port())},
          {"V58237\\DB_CONN_TIMEOUT", "60"}},
         true,
         "Opening the connection to the source was cancelled.",
         "Source Read Test: Opening the connection to the source was cancelled.",
         Box::vbOKOnly},
        // The connection check reads the first table too: the server's answer about it is no lost connection.
        {"a table that does not exist",
         {{"V58237\\TABLE1\\NAME", "nosuchtable"}},
         false,
         "The source was reached, but the read failed:\n",
         "Source Read Test: the read failed: ",
         Box::vbExclamation,
         "nosuchtable' doesn't exist"},
        {"a connection that fails",
         {{"V58237\\DB_CONN_OLE_DB_PROVIDER", "nvx_no_such_dsn"}},
         false,
         "Unable to Connect To Source\n",
         "Source Read Test: unable to connect to the source: ",
         Box::vbExclamation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the previous values, so the settings of one case are undone before the next one
        // starts.
        std::map<std::string, std::string> before;
        for (const auto& [key, value] : c.settings) {
            before[key] = config.item(key);
            config.setItem(key, value);
        }
        activity.lines.clear();
        // Every 20 ms it clicks the form's Stop button while that button is visible. It runs only
        // for the case that needs a cancel.
        QTimer canceller;
        canceller.setInterval(20);
        QObject::connect(&canceller, &QTimer::timeout, [&] {
            if (auto* stop = window.findChild<QPushButton*>("btnStopWait"); stop && stop->isVisible()) {
                QTest::mouseClick(stop, Qt::LeftButton);
            }
        });
        if (c.cancel) {
            canceller.start();
        }
        const foundation::MsgBoxRequest shown = read(window, average);
        // Stopped right after the read, so it cannot click a wait that belongs to a later case.
        canceller.stop();
        EXPECT_EQ(shown.prompt.rfind(c.said, 0), 0u) << shown.prompt;
        // When message is empty, find returns 0, so this check only matters for the case that
        // carries the server's text.
        EXPECT_NE(shown.prompt.find(c.message), std::string::npos) << shown.prompt;
        EXPECT_EQ(shown.buttons, c.icon);
        EXPECT_EQ(activity.startingWith(c.logged).size(), 1u) << testing::PrintToString(activity.lines);
        for (const auto& [key, value] : before) {
            config.setItem(key, value);
        }
    }
    // With the lock released and every setting restored, the same window must read the plain
    // average again.
    locker.execute("UNLOCK TABLES");
    EXPECT_EQ(read(window, average).prompt, "6") << "nothing of a failed read carries over";
    window.hide();
    // Clears the wait scope and the DoEvents hook set above, so later tests start without them.
    vb::setWaitScope({});
    vb::setDoEvents({});
}
