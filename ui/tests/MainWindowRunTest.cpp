/*
 * GUI tests of the main window, driving real imports and connections. MainWindowRun starts the
 * road fixture and installs the source engine, the CSV runs and the run windows, with a stub date
 * picker. It also adds an event-pumping DoEvents hook, so timers fire while a run loops, and then
 * builds and loads CommonUI. Tests trigger menu actions, act during a run through zero-delay
 * timers, and answer modal windows as they appear. They then check the activity list and the count
 * of values in each facility's DATADDF. MainWindowWhileWaiting adds recovery settings and uses
 * silent servers to hold a connect open. With that it checks painting, cancel, commands refused
 * during a wait, and how Exit ends the program through a replaceable program-end hook.
 */
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "import/CommonGlobals.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/RunWindows.h"
#include "import/SourceEngines.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/db/testing/SilentPort.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "ui/BlockedCloseBox.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
#include "ui/NVXdtPicker.h"
#include "ui/ProgramEnd.h"
#include "ui/ServiceWindows.h"
#include "ui/VariablePickerWindow.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

namespace {

// Import All from the main window, through the real engine, from the MySQL-dialect source into the
// reference target; the operator picks 00:00 to 00:45 of 5 March 2024.
class MainWindowRun : public CsvTargetRoadFixture
{
  protected:
    MainWindowRun()
        : CsvTargetRoadFixture("UIRUN")
    {
    }
    // CSV output is turned off for these runs.
    std::map<std::string, std::string> extraKeys() const override { return {{"CSV\\CSV_OUTPUT", "NO"}}; }

    // The stub picker shows nothing and returns a fixed, uncancelled range. The tests expect three
    // values per facility from it: 00:00, 00:15 and 00:30.
    struct Picker : importing::DateRangePicker
    {
        void showModal() override
        {
            dtStart = vb::makeDate(2024, 3, 5, 0, 0);
            dtEnd = vb::makeDate(2024, 3, 5, 0, 45);
            Cancelled = false;
        }
    };

    void SetUp() override
    {
        CsvTargetRoadFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Engines and CSV runs are installed before start-up; the run-window factories are
        // installed after it.
        importing::installSourceEngine();
        importing::installCsvRuns();
        ASSERT_TRUE(importing::startUp(""));
        installRunWindows();
        // The factories are copied and only the date picker is swapped, so every other run window
        // stays the program's own.
        importing::RunWindowFactories factories = importing::runWindowFactories();
        factories.datePicker = [] { return std::make_unique<Picker>(); };
        importing::setRunWindowFactories(factories);
        // Without pumping Qt events inside the run, the timers queued by duringTheRun and by the
        // tests would fire only after the run ends.
        vb::setDoEvents([] { QApplication::processEvents(); });
        window = std::make_unique<CommonUI>(ImportCommands::engine(), forms);
        window->Form_Load();
    }
    void TearDown() override
    {
        // The window goes before the hooks it may call are cleared.
        window.reset();
        vb::setDoEvents({});
        importing::setRunWindowFactories({});
        CsvTargetRoadFixture::TearDown();
    }

    // Runs once the run lets events through.
    void duringTheRun(std::function<void()> action) { QTimer::singleShot(0, window.get(), std::move(action)); }
    // These are the texts of the activity list, in the order shown.
    std::vector<std::string> listLines() const
    {
        std::vector<std::string> out;
        auto* list = window->findChild<QListWidget*>("lstActivityLog");
        for (int i = 0; i < list->count(); ++i) {
            out.push_back(list->item(i)->text().toStdString());
        }
        return out;
    }
    // The line must match exactly; prefixes do not count.
    bool listed(const std::string& line) const
    {
        const std::vector<std::string> lines = listLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Counts all of variable 1's values in the facility's DATADDF.
    int valuesIn(const std::string& facility)
    {
        platform::db::Recordset rs;
        rs.open("SELECT COUNT(*) FROM " + facility + ".DATADDF WHERE VARID = 1", admin());
        return vb::CLng(rs.value(0));
    }

    // Counts the values stored before the given date; the default date lies past every slot, so by
    // default every value is counted.
    int valuesOf(const std::string& facility, int varid, const char* before = "2100-01-01")
    {
        platform::db::Recordset rs;
        rs.open("SELECT COUNT(*) FROM " + facility + ".DATADDF WHERE VARID = " + std::to_string(varid) +
                    " AND DATESTAMP < '" + before + "'",
                admin());
        return vb::CLng(rs.value(0));
    }

    // Members are destroyed in reverse order, so the window is destroyed before the form registry
    // it was given.
    FormOpener forms;
    std::unique_ptr<CommonUI> window;
};

// Answers the modal window of that name once it is up, as the operator would.
void answer(const QString& name, std::function<void(QWidget*)> action)
{
    // When a different modal comes up first, the handler arms itself again for the next one, so
    // earlier windows are passed over until the named one appears.
    guitest::whenModalShown([name, action](QWidget* modal) {
        if (modal->objectName() == name) {
            action(modal);
        } else {
            answer(name, action);
        }
    });
}

// Clicks the picker's rows whose cells in the two columns hold one of the pairs.
void clickRows(QWidget* picker,
               const char* first,
               const char* second,
               const std::set<std::pair<std::string, std::string>>& wanted)
{
    // The cast assumes the modal is a VariablePickerWindow; columnOf finds a column by its header
    // name.
    auto* window = static_cast<VariablePickerWindow*>(picker);
    auto* list = picker->findChild<QTableView*>("lpVars");
    const QAbstractItemModel& rows = *list->model();
    int clicked = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const std::pair<std::string, std::string> row{
            rows.index(r, window->columnOf(first)).data().toString().toStdString(),
            rows.index(r, window->columnOf(second)).data().toString().toStdString()};
        if (wanted.count(row)) {
            // A click lands at the centre of the row's cell in column 2, through the viewport, as
            // a mouse would.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows.index(r, 2)).center());
            ++clicked;
        }
    }
    // Each wanted pair must match exactly one row. An unmatched pair lowers the count, and a row
    // listed twice raises it.
    EXPECT_EQ(clicked, static_cast<int>(wanted.size()));
}

// The operator's range: 00:00 to 00:45 of 5 March 2024, typed over whatever the shortcut gave.
void pickMorningRange(QWidget* dates)
{
    // The dates overwrite whatever the picker preset, and then "wizard" goes on with the run.
    dates->findChild<NVXdtPicker*>("dtStart")->setDateValue(vb::makeDate(2024, 3, 5, 0, 0));
    dates->findChild<NVXdtPicker*>("dtEnd")->setDateValue(vb::makeDate(2024, 3, 5, 0, 45));
    dates->findChild<QAction*>("wizard")->trigger();
}

// The CSV-listed road from the main window: the list names the source's two tags, the output is one file.
class MainWindowCsvListRun : public MainWindowRun
{
  protected:
    // This map replaces the base class's map, so CSV output is not turned off here. The run reads
    // its list from list.csv in the application folder.
    std::map<std::string, std::string> extraKeys() const override
    {
        return {{"CSV\\CSV_INPUT", "YES"},
                {"CSV\\CSV_IN_PATH", appFolder()},
                {"CSV\\CSV_IN_FILENAME", "list.csv"},
                {"CSV\\CSV_OUT_MAXROWS", "1000"}};
    }
    std::vector<std::string> outputLines() const
    {
        std::vector<std::string> lines;
        // Every file in the output folder is read. The CRLF endings lose their '\r', so lines
        // compare as plain text.
        for (const auto& file : std::filesystem::directory_iterator(m_out)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                lines.push_back(line);
            }
        }
        return lines;
    }
};

} // namespace

TEST_F(MainWindowRun, ImportAllWritesTheTargetAndRefusesASecondRunMeanwhile)
{
    size_t linesWhenAsked = 0;
    bool refusedByWindow = false;
    // The timer fires once the run pumps events. By then Import All must be disabled, and
    // triggering it or calling the import directly must not start a second run.
    duringTheRun([&] {
        linesWhenAsked = listLines().size();
        refusedByWindow = !window->findChild<QAction*>("mnuFileImportAll")->isEnabled();
        window->findChild<QAction*>("mnuFileImportAll")->trigger();
        // A direct call bypasses the disabled action, so the only guard left is the engine's, and
        // it logs alreadyRunningLine.
        importing::ImportAllVariables(false); // what a command would reach without the window's guard
    });
    window->findChild<QAction*>("wizard")->trigger();

    EXPECT_TRUE(refusedByWindow);
    EXPECT_GT(linesWhenAsked, 1u) << "the list fills while the run goes";
    EXPECT_TRUE(listed(importing::alreadyRunningLine()));
    EXPECT_TRUE(listed("Import was successful."));
    const std::vector<std::string> lines = listLines();
    // Exactly one start line shows that neither the action nor the direct call began a run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Import started.")), 1);
    for (const std::string& facility : m_facilities) {
        EXPECT_EQ(valuesIn(facility), 3) << facility << ": 00:00, 00:15 and 00:30";
    }
}

TEST_F(MainWindowRun, ExitDuringARunStopsItBeforeTheNextSlot)
{
    duringTheRun([&] { window->findChild<QAction*>("mnuExit")->trigger(); });
    window->findChild<QAction*>("mnuFileImportAll")->trigger();

    EXPECT_TRUE(listed("Import stopped because the program is closing."));
    EXPECT_TRUE(listed("Import terminated with error(s)."));
    EXPECT_FALSE(listed("Import was successful."));
    // A full run writes 3 slots for each of 2 facilities, 6 values; fewer shows the run stopped
    // before finishing.
    EXPECT_LT(valuesIn(m_facilities[0]) + valuesIn(m_facilities[1]), 6);
    EXPECT_FALSE(importing::importRunning());
}

TEST_F(MainWindowRun, ConnectionTestToAClosedPortShowsTheError)
{
    guitest::RecordingPresenter presenter;
    // Port 1 on the loopback is expected to refuse the connection, and the two-second time-out
    // bounds the wait.
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:1");
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "2");
    window->findChild<QAction*>("mnuTestKestDRAVCnn")->trigger();

    ASSERT_EQ(presenter.messages.size(), 1u);
    const foundation::MsgBoxRequest& box = presenter.messages[0];
    // The prompt must begin with "Error :" and this code; its meaning is not checked.
    EXPECT_EQ(box.prompt.rfind("Error :\n-2147467259 - ", 0), 0u) << box.prompt;
    EXPECT_NE(box.prompt.find("\n\nThe target database password was read from '"), std::string::npos) << box.prompt;
    EXPECT_EQ(box.title.value_or(""), "Failed to connect to Kest DRAV");
    EXPECT_TRUE(listed("Connecting to Kest DRAV server '127.0.0.1:1' ..."));
    EXPECT_TRUE(listed("Failed to Connect to Kest DRAV."));
    // The password file's name holds the test password's text.
    const std::string shown = vb::Replace(box.prompt, target::ConnectionManager::PasswordFileName, "");
    EXPECT_EQ(shown.find(Password), std::string::npos);
}

TEST_F(MainWindowRun, ImportForTwoPickedVariablesWritesOnlyTheirSlots)
{
    // Installing again replaces the fixture's stub date picker with the program's real windows.
    installRunWindows(); // the program's own pickers
    const std::string id = std::to_string(collectorId());
    // Both facilities get a variable 2 with its own tag, so the picker offers two variables in
    // each facility.
    for (int f = 0; f < 2; ++f) {
        sql("INSERT INTO " + m_facilities[f] +
            ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
            "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (2, 102, 'Flow again', 'F', 'm3/h', 2, 'hist@@FLOW" +
            std::to_string(f) + "', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
    }
    // The second facility is locked up to 00:15: the picked run must not write before it.
    sql("INSERT INTO " + m_facilities[1] + ".Settings (Setting, curvalue) VALUES ('LockDate', '2024-03-05 00:15:00')");

    // The first facility's variable 2 and the second facility's variable 1 are picked, so the
    // other two pairs must stay empty.
    answer("CommonPickVariable", [&](QWidget* picker) {
        clickRows(picker, "facilid", "varid", {{m_facilities[0], "2"}, {m_facilities[1], "1"}});
        picker->findChild<QAction*>("wizard")->trigger();
    });
    answer("CommonUIDatePicker", pickMorningRange);
    window->findChild<QAction*>("mnuFileImportVariables")->trigger();

    EXPECT_TRUE(listed("User selected 2 variable(s) in 2 facility(s) that are linked to Collector " + id))
        << testing::PrintToString(listLines());
    EXPECT_TRUE(listed("Date Range selected : from 03/05/2024 00:00:00 to 03/05/2024 00:45:00"));
    EXPECT_TRUE(listed("Import was successful.")) << testing::PrintToString(listLines());
    // The picked variable gets the range's three slots; the unpicked ones get none.
    EXPECT_EQ(valuesOf(m_facilities[0], 2), 3) << "00:00, 00:15 and 00:30";
    EXPECT_EQ(valuesOf(m_facilities[0], 1), 0) << "not picked";
    EXPECT_EQ(valuesOf(m_facilities[1], 2), 0) << "not picked";
    EXPECT_GT(valuesOf(m_facilities[1], 1), 0);
    // The lock date is 00:15, so the second facility's variable 1 can have at most the 00:15 and
    // 00:30 slots, and none earlier.
    EXPECT_EQ(valuesOf(m_facilities[1], 1, "2024-03-05 00:15:00"), 0) << "nothing before the lock date";
}

TEST_F(MainWindowRun, CancellingThePickerStartsNothing)
{
    installRunWindows();
    // Closing the picker without choosing counts as cancelling, so no run may start.
    answer("CommonPickVariable", [](QWidget* picker) { picker->close(); });
    window->findChild<QAction*>("mnuFileImportVariables")->trigger();

    EXPECT_TRUE(listed("Import cancelled by user."));
    EXPECT_FALSE(listed("Import started."));
    EXPECT_EQ(valuesOf(m_facilities[0], 1) + valuesOf(m_facilities[1], 1), 0);
}

TEST_F(MainWindowCsvListRun, ImportForPickedListRowsWritesOnlyThoseRows)
{
    installRunWindows();
    // The list names FLOW1 twice, with different statistics, so the picked row must be told apart
    // by its statistic as well as its tag.
    std::ofstream(appFolder() + "/list.csv") << "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                                                "FLOW0,00:00,23:59,SAME,AVERAGE,1,2,F\r\n"
                                                "FLOW1,00:00,23:59,SAME,AVERAGE,1,2,F\r\n"
                                                "FLOW1,00:00,23:59,SAME,MAXIMUM,1,2,F\r\n";
    answer("CommonPickVariableCSV", [&](QWidget* picker) {
        clickRows(picker, "ScadaTag", "Stat", {{"FLOW1", "MAXIMUM"}});
        picker->findChild<QAction*>("wizard")->trigger();
    });
    answer("CommonUIDatePicker", pickMorningRange);
    window->findChild<QAction*>("selectvar")->trigger();

    ASSERT_TRUE(listed("Import was successful.")) << testing::PrintToString(listLines());
    std::vector<std::string> rows;
    for (const std::string& line : outputLines()) {
        // Header lines contain "StartTime" and are dropped, which leaves only data rows.
        if (line.find("StartTime") == std::string::npos) {
            rows.push_back(line);
        }
    }
    // One row for each of the range's three quarter-hour slots.
    ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(outputLines());
    for (const std::string& row : rows) {
        EXPECT_NE(row.find("FLOW1"), std::string::npos) << row;
    }
    // Quarter q covers minutes 15q through 15q+14; for q=1 that is minutes 15 to 29. Its maximum
    // flow, rounded to 2 decimals, must end the row as a quoted field.
    for (int q = 0; q < 3; ++q) {
        double highest = 0;
        for (int m = 15 * q; m < 15 * q + 15; ++m) {
            highest = std::max(highest, flow(1, m));
        }
        const std::string value = ",\"" + vb::GeneralNumberText(vb::RoundToDecimals(highest, 2)) + "\"";
        const std::string& row = rows[static_cast<size_t>(q)];
        // std::min keeps substr from going out of range when a row is shorter than the expected
        // ending.
        EXPECT_EQ(row.substr(row.size() - std::min(row.size(), value.size())), value) << "the maximum: " << row;
    }
}

namespace {

// Windows that wait on something outside the program; run under a real X server as well.
class MainWindowWhileWaiting : public MainWindowRun
{
  protected:
    std::map<std::string, std::string> extraKeys() const override
    {
        // Three attempts, one second apart, on both sides, so Exit has a one-second wait to land
        // in.
        return {{"CSV\\CSV_OUTPUT", "NO"},
                {"SOURCE\\RECOVERY\\ATTEMPTS", "3"},
                {"SOURCE\\RECOVERY\\SECONDS", "1"},
                {"TARGET\\RECOVERY\\ATTEMPTS", "3"},
                {"TARGET\\RECOVERY\\SECONDS", "1"}};
    }

    // Import All, with Exit a few ticks into the first recovery wait: the run must stop there. The first
    // attempt failed for the reason given.
    // reason: how the retry line's reason begins; named: what the driver's text in it names.
    void exitDuringTheFirstRecoveryWait(const std::string& reason, const std::string& named)
    {
        const std::string waiting = "Waiting for 1 seconds before attempting to re-connect ... ";
        int ticksInWait = 0;
        QTimer counter;
        counter.setInterval(10);
        // The timer ticks every 10 ms but counts only once the wait line is listed. The fifth
        // counted tick, about 50 ms into the one-second wait, triggers Exit.
        QObject::connect(&counter, &QTimer::timeout, [&] {
            if (!listed(waiting)) {
                return;
            }
            // Exit a few ticks into the wait: the ticks themselves show the thread answering.
            if (++ticksInWait == 5) {
                window->findChild<QAction*>("mnuExit")->trigger();
            }
        });
        counter.start();
        // Triggering Import All returns only when the run has ended, so the timer must fire from
        // inside it.
        window->findChild<QAction*>("mnuFileImportAll")->trigger();
        counter.stop();

        const std::vector<std::string> lines = listLines();
        EXPECT_GE(ticksInWait, 5);
        // A single wait line shows Exit stopped the run before a second retry.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), waiting), 1) << "no further retry";
        // One attempt was made, and the line names it with its reason and the wait; Exit came before the next.
        std::vector<std::string> attempts;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(attempts), [](const std::string& l) {
            return l.rfind("Attempt ", 0) == 0;
        });
        ASSERT_EQ(attempts.size(), 1u) << testing::PrintToString(lines);
        const std::string& attempt = attempts[0];
        const std::string wait = "; retrying in 1 s";
        EXPECT_EQ(attempt.rfind("Attempt 1 of 3 failed: " + reason, 0), 0u) << attempt;
        EXPECT_NE(attempt.find(named), std::string::npos) << attempt;
        // The attempt line must end by naming the one-second wait.
        EXPECT_EQ(attempt.substr(attempt.size() - std::min(attempt.size(), wait.size())), wait) << attempt;
        EXPECT_TRUE(listed(importing::closingLine())) << testing::PrintToString(lines);
        EXPECT_FALSE(listed("Import was successful."));
        EXPECT_FALSE(importing::importRunning());
    }
};

using guitest::visibleProgress;
using guitest::WhenProgressIsUp;
using platform::db::testing::SilentPort;

// What the screen shows of the label: more than one colour once its text is painted.
int coloursOnScreen(QWidget* window, QWidget* label)
{
    // The grab takes pixels as the screen shows them. The label's area is mapped into the window's
    // coordinates and clipped to the grab, and a blank label yields one colour.
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x) {
            colours.insert(shot.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

// Opens the target's root connection as a settings form's test does, modally over the window, where
// the opening is expected to fail or be called off; returns its error text.
std::string openTargetModally(QWidget* window, platform::db::Connection& cnn)
{
    // Builds the target's root connection as a settings form would, then opens it expecting
    // failure, and hands back the error text.
    target::ConnectionManager manager;
    EXPECT_TRUE(target::InitTargetConnectionManager(manager));
    manager.ConfigCnn4NVXROOT(cnn);
    std::string error;
    EXPECT_FALSE(target::OpenTargetConnection(cnn, error, true, window));
    return error;
}

} // namespace

TEST_F(MainWindowWhileWaiting, ProgressWindowIsPaintedAndTheWindowThreadAnswersDuringASilentConnect)
{
    guitest::RecordingPresenter presenter;
    // A silent port is one that never answers, so the connect stays open until its time-out.
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE",
                                    "127.0.0.1:" + std::to_string(silent.port()));
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "2");
    installConnectionProgress();
    window->show();

    struct Way
    {
        const char* name;
        std::function<void()> connect;
    };
    const Way ways[] = {
        {"shown without waiting (Test Connection)",
         [&] { window->findChild<QAction*>("mnuTestKestDRAVCnn")->trigger(); }},
        {"shown modally (a settings form's test)",
         [&] {
             platform::db::Connection cnn;
             openTargetModally(window.get(), cnn);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        int ticks = 0;
        int colours = -1;
        QTimer counter;
        counter.setInterval(10);
        QObject::connect(&counter, &QTimer::timeout, [&] {
            ++ticks;
            // The first 19 ticks, about 190 ms, are passed over, then the screen is grabbed once;
            // a colour count of zero or more stops any further grabs.
            if (colours >= 0 || ticks < 20) {
                return;
            }
            // The progress window is searched for among all top-level windows, and only a visible
            // one is grabbed.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == "CommonUIConnectProgress" && top->isVisible()) {
                    colours = coloursOnScreen(top, top->findChild<QLabel*>("Label1"));
                }
            }
        });
        counter.start();
        way.connect();
        counter.stop();
        // Twenty ticks during the connect show the window thread kept handling its timer.
        EXPECT_GE(ticks, 20) << "the window thread's timer kept firing during the connect";
        EXPECT_GE(colours, 2) << "the label's text is on the screen during the connect";
    }
    EXPECT_TRUE(listed("Failed to Connect to Kest DRAV."));
    // The progress window was installed globally, so the factory is cleared to keep it out of
    // later tests.
    target::setConnectionProgressFactory({});
}

// Cancel, Escape or the close box of the progress window end a connect to a server that never answers
// while it is still silent; the operator called it off, so no failure is reported and nothing is open.
// The window is owned by the one it serves, so a click there does not hide it.
TEST_F(MainWindowWhileWaiting, CancelEndsASilentConnectAtOnceAndNothingOfItIsUsed)
{
    guitest::RecordingPresenter presenter;
    // With a 60-second time-out, only the call-off can end each connect within the test.
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "60");
    installConnectionProgress();
    window->show();
    const auto clickCancel = [](QDialog* progress) {
        QTest::mouseClick(progress->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    };
    const auto escape = [](QDialog* progress) { QTest::keyClick(progress, Qt::Key_Escape); };
    const auto closeBox = [](QDialog* progress) { progress->close(); };
    struct Way
    {
        const char* name;
        std::function<void(QDialog*)> cancel;
        const char* command; // nullptr: a settings form's test
    };
    const Way ways[] = {
        {"Cancel of Test Connection", clickCancel, "mnuTestKestDRAVCnn"},
        {"Escape during Test Connection", escape, "mnuTestKestDRAVCnn"},
        {"Cancel of an import's opening", clickCancel, "mnuFileImportAll"},
        {"Cancel of a form's test", clickCancel, nullptr},
        {"close box during a form's test", closeBox, nullptr},
    };
    // The activity list keeps growing across the ways, so each way must raise the count of cancel
    // lines by one.
    int cancelled = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets a fresh silent port, so the hang-up check sees only this way's socket.
        SilentPort silent;
        ASSERT_GT(silent.port(), 0);
        foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE",
                                        "127.0.0.1:" + std::to_string(silent.port()));
        QWidget* above = nullptr;
        // The progress window's parent is recorded before the call-off runs.
        WhenProgressIsUp cancel([&](QDialog* progress) {
            above = progress->parentWidget();
            way.cancel(progress);
        });
        if (!way.command) {
            platform::db::Connection cnn;
            const std::string error = openTargetModally(window.get(), cnn);
            EXPECT_TRUE(target::ConnectionCancelled(error)) << error;
            EXPECT_FALSE(cnn.isOpen());
        } else {
            window->findChild<QAction*>(way.command)->trigger();
        }
        EXPECT_EQ(above, window.get()) << "the progress window stays above the window it serves";
        // The server never spoke: the call-off ended the wait, and the opening let go of its socket.
        EXPECT_TRUE(silent.clientHungUp());
        EXPECT_EQ(visibleProgress(), nullptr);
        const std::vector<std::string> lines = listLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), target::CancelledLine), ++cancelled);
    }
    EXPECT_FALSE(listed("Failed to Connect to Kest DRAV."));
    const std::vector<std::string> lines = listLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Error"); }), 0)
        << "called off, not failed: " << testing::PrintToString(lines);
    EXPECT_TRUE(presenter.messages.empty()) << "called off, not failed: " << presenter.messages[0].prompt;
    EXPECT_FALSE(importing::importRunning());
    EXPECT_EQ(valuesIn(m_facilities[0]) + valuesIn(m_facilities[1]), 0);
    target::setConnectionProgressFactory({});
}

// While Test Connection, the last-run viewer or the collector form's list waits on a silent server, every
// command that would start another run or wait is disabled and does nothing; they come back when the wait
// ends.
TEST_F(MainWindowWhileWaiting, CommandsThatStartARunOrAWaitAreRefusedDuringOne)
{
    guitest::RecordingPresenter presenter;
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "60");
    installConnectionProgress();
    registerServiceWindows(forms);
    // The collector form loads its list from the target before it shows.
    forms.registerForm("CommonConfigCollector", [](QWidget*) {
        platform::db::Connection root;
        importing::OpenRootConnection(root);
        return true;
    });
    window->show();
    const char* const refused[] = {"mnuTestKestDRAVCnn",
                                   "mnuLastRun",
                                   "mnuFileImportAll",
                                   "mnuTestImportAll",
                                   "wizard",
                                   "selectvar",
                                   "mnuUploadDef",
                                   "mnuTestSource",
                                   "mnuKestSettings"};
    for (const char* command : {"mnuTestKestDRAVCnn", "mnuLastRun", "mnuCollector"}) {
        SCOPED_TRACE(command);
        SilentPort silent;
        ASSERT_GT(silent.port(), 0);
        const std::string server = "127.0.0.1:" + std::to_string(silent.port());
        foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", server);
        std::vector<std::string> enabledDuringTheWait;
        // While the progress window is up, any refused command found enabled is recorded. Two
        // connecting commands are then triggered and the wait is cancelled.
        WhenProgressIsUp secondCommands([&](QDialog* progress) {
            for (const char* name : refused) {
                QAction* action = window->findChild<QAction*>(name);
                if (action->isEnabled()) {
                    enabledDuringTheWait.push_back(name);
                }
            }
            // Those that would nest a connect of their own: the count of openings below shows none ran.
            window->findChild<QAction*>("mnuTestKestDRAVCnn")->trigger();
            window->findChild<QAction*>("mnuFileImportAll")->trigger();
            QTest::mouseClick(progress->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        if (std::string(command) == "mnuLastRun") {
            // After the cancelled wait the viewer still shows, so it is rejected at once to let
            // the trigger return.
            answer("CommonLastRunViewer", [](QWidget* viewer) { static_cast<QDialog*>(viewer)->reject(); });
        }
        window->findChild<QAction*>(command)->trigger();
        EXPECT_TRUE(enabledDuringTheWait.empty()) << testing::PrintToString(enabledDuringTheWait);
        const std::vector<std::string> lines = listLines();
        // Every command gets its own port, so one connecting line for this server shows that
        // neither nested command connected.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connecting to Kest DRAV server '" + server + "' ..."), 1)
            << testing::PrintToString(lines);
        // When the wait ends, every refused command must be enabled again.
        for (const char* name : refused) {
            EXPECT_TRUE(window->findChild<QAction*>(name)->isEnabled()) << name << " after the wait";
        }
    }
    EXPECT_FALSE(importing::importRunning());
    target::setConnectionProgressFactory({});
}

TEST_F(MainWindowWhileWaiting, ExitDuringARecoveryWaitStopsTheRunBeforeItsNextRetry)
{
    // The source's probe reads its first table: another session's lock on it holds every probe to the
    // command time-out, which the next try may pass.
    foundation::AppConfig().setItem("V58237\\DB_CONN_COMMAND_TIMEOUT", "1");
    // The dereference assumes the environment names a test server.
    const platform::db::testing::TestServer server = *platform::db::testing::TestServer::fromEnvironment();
    platform::db::Connection locker;
    locker.open("DSN=" + server.dsn + ";Initial Catalog=" + m_sourceDb);
    // The lock is taken by another session, so it holds every probe of the run until the probe
    // times out.
    locker.execute("LOCK TABLES hist WRITE");
    exitDuringTheFirstRecoveryWait("-2147467259 - ", "max_statement_time exceeded");
    // The lock is released only after the helper returns, so every try during the run stays
    // blocked.
    locker.execute("UNLOCK TABLES");
    EXPECT_EQ(valuesIn(m_facilities[0]) + valuesIn(m_facilities[1]), 0);
}

TEST_F(MainWindowWhileWaiting, ExitDuringATargetRecoveryWaitStopsTheRunBeforeItsNextRetry)
{
    // The writer's probe reads approvalini: another session's lock on it holds every probe of the first
    // facility to the command time-out, which the next try may pass; the second facility is never reached.
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT", "1");
    const platform::db::testing::TestServer server = *platform::db::testing::TestServer::fromEnvironment();
    platform::db::Connection locker;
    locker.open("DSN=" + server.dsn + ";Initial Catalog=" + m_facilities[0]);
    locker.execute("LOCK TABLES approvalini WRITE");
    exitDuringTheFirstRecoveryWait("the connection to the facility's database does not answer (",
                                   "max_statement_time exceeded");
    locker.execute("UNLOCK TABLES");
    EXPECT_TRUE(listed("Connection error occured while communicating with Kest DRAV. Will attempt to re-connect to "
                       "source for 3 times"));
    // Exit came during the first facility's retries, so the second facility is never written.
    EXPECT_EQ(valuesIn(m_facilities[1]), 0);
}

TEST_F(MainWindowWhileWaiting, ExitDuringASilentConnectEndsTheProgramWithoutWaitingForIt)
{
    guitest::RecordingPresenter presenter;
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "60");
    struct Way
    {
        const char* name;
        const char* action;
        bool importing;
    };
    for (const Way& way : {Way{"Test Connection", "mnuTestKestDRAVCnn", false},
                           Way{"an import's target connection", "mnuFileImportAll", true}}) {
        SCOPED_TRACE(way.name);
        SilentPort silent;
        ASSERT_GT(silent.port(), 0);
        const std::string server = "127.0.0.1:" + std::to_string(silent.port());
        foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", server);
        // Logging is enabled so that the end hook can read the log files from the log path.
        foundation::AppLog().setEnabled(true);
        const auto failures = [&] {
            const std::vector<std::string> lines = listLines();
            return std::count(lines.begin(), lines.end(), "Failed to Connect to Kest DRAV.");
        };
        // The list grows across the ways, so later checks compare against this baseline count of
        // failure lines.
        const auto failedBefore = failures();

        struct Ended
        {
            int calls = 0;
            int code = -1;
            bool duringTheOpening = false;
            std::string log;
        } ended;
        // The hook stands in for the program's end. It records the call count and the exit code,
        // and whether a worker was still being waited on with no new failure line. It also copies
        // the log as it stands at that moment.
        setProgramEnd([&](int code) {
            ++ended.calls;
            ended.code = code;
            ended.duringTheOpening = vb::WaitingOnAbandonableWorker() && failures() == failedBefore;
            for (const auto& file : std::filesystem::directory_iterator(foundation::AppLog().LogPath())) {
                std::ifstream in(file.path());
                ended.log.append(std::istreambuf_iterator<char>(in), {});
            }
            silent.close(); // lets the opening this test cannot end fail, so the test goes on
        });
        int ticksInOpening = 0;
        QTimer counter;
        counter.setInterval(10);
        QObject::connect(&counter, &QTimer::timeout, [&] {
            // Exit is triggered three ticks after the connecting line appears, about 30 ms into
            // the silent opening.
            if (listed("Connecting to Kest DRAV server '" + server + "' ...") && ++ticksInOpening == 3) {
                window->findChild<QAction*>("mnuExit")->trigger();
            }
        });
        counter.start();
        window->findChild<QAction*>(way.action)->trigger();
        counter.stop();
        // The program-end hook is restored before the checks, so a failing expectation cannot
        // leave it installed.
        setProgramEnd({});

        EXPECT_EQ(ended.calls, 1);
        EXPECT_EQ(ended.code, 0);
        EXPECT_TRUE(ended.duringTheOpening) << "the program ends while the server is still silent";
        const bool stopLine = ended.log.find(importing::closingLine()) != std::string::npos;
        // Only an import logs the closing line, and it must already be in the log when the end is
        // called.
        EXPECT_EQ(stopLine, way.importing) << "the stop line is in the log before the end";
        EXPECT_FALSE(listed("Import was successful."));
        EXPECT_FALSE(importing::importRunning());
    }
    EXPECT_EQ(valuesIn(m_facilities[0]) + valuesIn(m_facilities[1]), 0);
}

// The window manager's close of the main window, while a form's connection test waits on a silent server
// under its modal progress window, calls the wait off and ends the program at once. Only an X display has a
// window manager's close.
TEST_F(MainWindowWhileWaiting, TheMainWindowsCloseBoxCallsTheFormsWaitOffAndEndsTheProgram)
{
    // Other platforms have no window manager to send a close, so the test is skipped there.
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "no window manager's close on " << QGuiApplication::platformName().toStdString();
    }
    installBusyForms();
    installConnectionProgress();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE",
                                    "127.0.0.1:" + std::to_string(silent.port()));
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "60");
    // Both time points are taken on the steady clock, from the close request to the program's end.
    int ends = 0;
    std::chrono::steady_clock::time_point closedAt;
    std::chrono::steady_clock::time_point endedAt;
    setProgramEnd([&](int code) {
        ++ends;
        endedAt = std::chrono::steady_clock::now();
        EXPECT_EQ(code, 0);
    });
    WhenProgressIsUp close([&](QDialog*) {
        closedAt = std::chrono::steady_clock::now();
        // The close request is sent while the modal progress window waits on the silent server.
        EXPECT_TRUE(sendCloseRequest(window.get()));
    });
    platform::db::Connection cnn;
    const std::string error = openTargetModally(window.get(), cnn);
    setProgramEnd({});
    target::setConnectionProgressFactory({});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(target::ConnectionCancelled(error)) << error;
    // The program must end within 2 seconds of the close, though the connect's time-out is 60
    // seconds.
    EXPECT_LT(std::chrono::duration<double>(endedAt - closedAt).count(), 2.0);
}
