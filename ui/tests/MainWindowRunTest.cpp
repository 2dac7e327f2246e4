#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Variant.h"
#include "import/CommonGlobals.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/RunWindows.h"
#include "import/SourceEngines.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "platform/db/Recordset.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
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
    std::map<std::string, std::string> extraKeys() const override { return {{"CSV\\CSV_OUTPUT", "NO"}}; }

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
        importing::installSourceEngine();
        importing::installCsvRuns();
        ASSERT_TRUE(importing::startUp(""));
        installRunWindows();
        importing::RunWindowFactories factories = importing::runWindowFactories();
        factories.datePicker = [] { return std::make_unique<Picker>(); };
        importing::setRunWindowFactories(factories);
        vb::setDoEvents([] { QApplication::processEvents(); });
        window = std::make_unique<CommonUI>(ImportCommands::engine(), forms);
        window->Form_Load();
    }
    void TearDown() override
    {
        window.reset();
        vb::setDoEvents({});
        importing::setRunWindowFactories({});
        CsvTargetRoadFixture::TearDown();
    }

    // Runs once the run lets events through.
    void duringTheRun(std::function<void()> action)
    {
        QTimer::singleShot(0, window.get(), std::move(action));
    }
    std::vector<std::string> listLines() const
    {
        std::vector<std::string> out;
        auto* list = window->findChild<QListWidget*>("lstActivityLog");
        for (int i = 0; i < list->count(); ++i) {
            out.push_back(list->item(i)->text().toStdString());
        }
        return out;
    }
    bool listed(const std::string& line) const
    {
        const std::vector<std::string> lines = listLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int valuesIn(const std::string& facility)
    {
        platform::db::Recordset rs;
        rs.open("SELECT COUNT(*) FROM " + facility + ".DATADDF WHERE VARID = 1", admin());
        return vb::CLng(rs.value(0));
    }

    FormOpener forms;
    std::unique_ptr<CommonUI> window;
};

} // namespace

TEST_F(MainWindowRun, ImportAllWritesTheTargetAndRefusesASecondRunMeanwhile)
{
    size_t linesWhenAsked = 0;
    bool refusedByWindow = false;
    duringTheRun([&] {
        linesWhenAsked = listLines().size();
        refusedByWindow = !window->findChild<QAction*>("mnuFileImportAll")->isEnabled();
        window->findChild<QAction*>("mnuFileImportAll")->trigger();
        importing::ImportAllVariables(false); // what a command would reach without the window's guard
    });
    window->findChild<QAction*>("wizard")->trigger();

    EXPECT_TRUE(refusedByWindow);
    EXPECT_GT(linesWhenAsked, 1u) << "the list fills while the run goes";
    EXPECT_TRUE(listed(importing::alreadyRunningLine()));
    EXPECT_TRUE(listed("Import was successful."));
    const std::vector<std::string> lines = listLines();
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
    EXPECT_LT(valuesIn(m_facilities[0]) + valuesIn(m_facilities[1]), 6);
    EXPECT_FALSE(importing::importRunning());
}

TEST_F(MainWindowRun, ConnectionTestToAClosedPortShowsTheError)
{
    guitest::RecordingPresenter presenter;
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:1");
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "2");
    window->findChild<QAction*>("mnuTestKestDRAVCnn")->trigger();

    ASSERT_EQ(presenter.messages.size(), 1u);
    const foundation::MsgBoxRequest& box = presenter.messages[0];
    EXPECT_EQ(box.prompt.rfind("Error :\n-2147467259 - ", 0), 0u) << box.prompt;
    EXPECT_EQ(box.title.value_or(""), "Failed to connect to Kest DRAV");
    EXPECT_TRUE(listed("Connecting to Kest DRAV server '127.0.0.1:1' ..."));
    EXPECT_TRUE(listed("Failed to Connect to Kest DRAV."));
    EXPECT_EQ(box.prompt.find(Password), std::string::npos);
}
