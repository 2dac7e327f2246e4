/*
 * Tests of the last-run dates window against a real database. The fixture stores one last run for
 * the first of the road fixture's two facilities, starts the import side up, and then creates a
 * recording presenter and an activity recorder for each test. Each test opens the window, types
 * into the grid's LastRun cells and triggers the "save" action. It then checks the recorded
 * message boxes, the rows that stored() reads back, and the grid's text. The cases cover a refusal
 * that stops the whole save, rows stored only when edited, keeping a last run the service moved,
 * the question on close, and row order.
 */
#include <QTableWidget>
#include <QAction>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/ProgramEntryPoint.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "platform/db/Recordset.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/LastRunDates.h"
#include "ui/testing/GuiTesting.h"
#include "ui/tests/ActivityRecorder.h"

using namespace ui;
using Box = foundation::NVXmsgBoxHandler;

namespace {

// The last runs of the road fixture's two facilities in the reference target: the first has one
// stored, the second none.
class LastRunViewerDb : public CsvTargetRoadFixture
{
  protected:
    LastRunViewerDb()
        : CsvTargetRoadFixture("UILR")
    {
    }

    void SetUp() override
    {
        // The base set-up may skip the test; returning at once leaves the seeding and the start-up
        // undone for a skipped run.
        CsvTargetRoadFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Only the first facility gets a stored row, so the second facility is listed with nothing
        // past its key. The date is written as yyyy-mm-dd, and the grid must show it as
        // MM/dd/yyyy.
        sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN, AUDITUSER, WorkStation, NetUser, IP, "
            "LOCALPATH) VALUES (" +
            std::to_string(collectorId()) + ", '" + m_facilities[0] +
            "', '2024-03-01 06:00:00', 'VIA_V58237', 'PLANT-PC', 'operator', '10.0.0.5', '/opt/v58237')");
        // The window reads its configuration through the started program, so start-up must succeed
        // before any window is built.
        ASSERT_TRUE(importing::startUp(""));
        // Both recorders are created only after start-up, and TearDown releases them in reverse
        // order before the base tear-down runs.
        presenter.emplace();
        activity.emplace();
    }
    void TearDown() override
    {
        activity.reset();
        presenter.reset();
        CsvTargetRoadFixture::TearDown();
    }

    // FileName to LASTRUN ("yyyy-mm-dd hh:nn:ss") of this test's collector.
    std::map<std::string, std::string> stored()
    {
        // Each date is formatted to one fixed text, so expected maps compare as strings whatever
        // type the driver returns; the map is keyed and ordered by FileName.
        std::map<std::string, std::string> out;
        // Only rows of this test's collector are read, so runs stored for other collector ids do
        // not show up here.
        platform::db::Recordset rs;
        rs.open("SELECT FileName, LASTRUN FROM NVXROOT.g2_server_run WHERE interface_id = ?",
                admin(),
                {vb::Variant(collectorId())});
        for (; !rs.eof(); rs.moveNext()) {
            out[vb::Concat(rs.value(0))] = vb::FormatDate(vb::CDate(rs.value(1)), "yyyy-mm-dd hh:nn:ss");
        }
        return out;
    }

    // A cell with no item reads as "", so an empty cell and a missing item compare equal in the
    // expectations.
    static std::string text(QTableWidget* grid, int row, int column)
    {
        return grid->item(row, column) ? grid->item(row, column)->text().toStdString() : std::string();
    }

    // These are held as optionals so that SetUp and TearDown choose the moment each one is built
    // and destroyed.
    std::optional<guitest::RecordingPresenter> presenter;
    std::optional<guitest::ActivityRecorder> activity;
};

// Every date refusal carries this hint, followed by "Nothing was saved.", and the expected prompts
// below are built from it.
const std::string FormatHint = "Type the date as MM/dd/yyyy HH:mm:ss (month/day/year, 24-hour time), for example "
                               "12/31/2026 23:59:00; years from 1000 to 9999.";

} // namespace

TEST_F(LastRunViewerDb, ListsEditsAndSavesTheLastRuns)
{
    CommonLastRunViewer window;
    EXPECT_EQ(window.windowTitle(), "Last Run Dates");
    auto* grid = window.findChild<QTableWidget*>("fpSpread");
    // Two rows, one for each facility, including the facility that has no stored run.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::FacilityKey), m_facilities[0]);
    // The stored "2024-03-01 06:00:00" is shown as "03/01/2024 06:00:00", month first and in
    // 24-hour time.
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::LastRun), "03/01/2024 06:00:00") << "24-hour, as every date box";
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::AuditUser), "VIA_V58237");
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::WorkStation), "PLANT-PC");
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::NetUser), "operator");
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::IP), "10.0.0.5");
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::LocalPath), "/opt/v58237");
    EXPECT_EQ(text(grid, 1, CommonLastRunViewer::FacilityKey), m_facilities[1]);
    // The loop relies on LastRun through LocalPath being adjacent column numbers.
    for (int c = CommonLastRunViewer::LastRun; c <= CommonLastRunViewer::LocalPath; ++c) {
        EXPECT_EQ(text(grid, 1, c), "") << "no last run stored, column " << c;
    }
    // In row 0, only the LastRun column may be edited.
    for (int c = 0; c < grid->columnCount(); ++c) {
        EXPECT_EQ(bool(grid->item(0, c)->flags() & Qt::ItemIsEditable), c == CommonLastRunViewer::LastRun) << c;
    }
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->currentColumn(), CommonLastRunViewer::LastRun);

    // An emptied cell is refused by name: nothing is stored and the grid stays unsaved.
    grid->item(0, CommonLastRunViewer::LastRun)->setText("");
    // Row 1 gets a valid date, yet the emptied row 0 refuses the whole save; stored() still holds
    // only the seeded row.
    grid->item(1, CommonLastRunViewer::LastRun)->setText("03/04/2024 05:00:00");
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_EQ(presenter->messages[0].prompt,
              "Unable to save last run dates\nFacility " + m_facilities[0] +
                  ": its last run was emptied, and a save does not clear a last run: type the date to start the "
                  "next import from.\n" +
                  FormatHint + "\nNothing was saved.");
    EXPECT_EQ(presenter->messages[0].buttons, Box::vbExclamation);
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{m_facilities[0], "2024-03-01 06:00:00"}}));
    EXPECT_TRUE(window.hasUnsavedEdits());

    // A date for a facility without a record creates one.
    grid->item(0, CommonLastRunViewer::LastRun)->setText("03/01/2024 06:00:00");
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter->messages.size(), 2u);
    EXPECT_EQ(presenter->messages[1].prompt, "Saved successfully");
    EXPECT_EQ(presenter->messages[1].buttons, Box::vbInformation);
    EXPECT_EQ(stored(),
              (std::map<std::string, std::string>{{m_facilities[0], "2024-03-01 06:00:00"},
                                                  {m_facilities[1], "2024-03-04 05:00:00"}}));

    // A text that is not a date refuses the whole save.
    grid->item(0, CommonLastRunViewer::LastRun)->setText("3/2/2024 7:00");
    grid->item(1, CommonLastRunViewer::LastRun)->setText("yesterday");
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter->messages.size(), 3u);
    EXPECT_EQ(presenter->messages[2].prompt,
              "Unable to save last run dates\nFacility " + m_facilities[1] + ": \"yesterday\" is not a date.\n" +
                  FormatHint + "\nNothing was saved.");
    EXPECT_EQ(presenter->messages[2].buttons, Box::vbExclamation);
    EXPECT_EQ(presenter->messages[2].title, std::optional<std::string>("Validation failed"))
        << "titled as the date boxes' refusal";
    EXPECT_EQ(stored(),
              (std::map<std::string, std::string>{{m_facilities[0], "2024-03-01 06:00:00"},
                                                  {m_facilities[1], "2024-03-04 05:00:00"}}));

    // With row 1 valid again, row 0's short text is stored. A new window reads it back from the
    // database as "03/02/2024 07:00:00", padded and with seconds.
    grid->item(1, CommonLastRunViewer::LastRun)->setText("03/04/2024 05:00:00");
    window.findChild<QAction*>("save")->trigger();
    EXPECT_EQ(presenter->messages.back().prompt, "Saved successfully");
    CommonLastRunViewer again;
    EXPECT_EQ(text(again.findChild<QTableWidget*>("fpSpread"), 0, CommonLastRunViewer::LastRun), "03/02/2024 07:00:00");
    // A successful listing writes no activity line that begins "Last run dates".
    EXPECT_TRUE(activity->startingWith("Last run dates").empty());
}

TEST_F(LastRunViewerDb, NothingToListLeavesAnEmptyGridAndNothingToSave)
{
    struct Case
    {
        const char* name;
        std::string interfaceId;
        // The collector id is a number with no facilities behind it, so the listing is empty and
        // logs nothing.
        const char* activityLine; // nullptr: an empty listing is no failure
    };
    const Case cases[] = {
        {"a collector id that is not a number",
         "north",
         "Last run dates not listed: KESTDRAV\\G2_SERVER_INTERFACE_ID is not a collector id: \"north\""},
        {"a collector without facilities", std::to_string(collectorId() + 1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is set before the window is built, because the window lists its rows when it is
        // constructed.
        foundation::AppConfig().setItem("KESTDRAV\\G2_SERVER_INTERFACE_ID", c.interfaceId);
        // Both recorders are cleared so that each case is checked on its own lines and boxes.
        activity->lines.clear();
        presenter->messages.clear();
        CommonLastRunViewer window;
        EXPECT_EQ(window.findChild<QTableWidget*>("fpSpread")->rowCount(), 0);
        EXPECT_EQ(activity->startingWith("Last run dates"),
                  c.activityLine ? std::vector<std::string>{c.activityLine} : std::vector<std::string>{});
        // With no rows, save is refused with the bare heading and no detail lines.
        window.findChild<QAction*>("save")->trigger();
        ASSERT_EQ(presenter->messages.size(), 1u);
        EXPECT_EQ(presenter->messages[0].prompt, "Unable to save last run dates");
    }
}

TEST_F(LastRunViewerDb, SaveStoresOnlyEditedRowsAndKeepsALastRunTheServiceMoved)
{
    CommonLastRunViewer window;
    auto* grid = window.findChild<QTableWidget*>("fpSpread");
    ASSERT_EQ(grid->rowCount(), 2);
    // This writes LASTRUN straight into the database, as the service would while the window stays
    // open with its earlier listing.
    const auto serviceStores = [&](const std::string& lastRun) {
        sql("UPDATE NVXROOT.g2_server_run SET LASTRUN = '" + lastRun +
            "' WHERE interface_id = " + std::to_string(collectorId()) + " AND FileName = '" + m_facilities[0] + "'");
    };

    // The service runs while the grid is open; only the other facility's cell is edited.
    serviceStores("2024-03-05 10:00:00");
    // Row 0 is not edited, so the save must not write back its listed 03/01 over the service's
    // 03/05.
    grid->item(1, CommonLastRunViewer::LastRun)->setText("03/04/2024 05:00:00");
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_EQ(presenter->messages[0].prompt, "Saved successfully");
    EXPECT_EQ(stored(),
              (std::map<std::string, std::string>{{m_facilities[0], "2024-03-05 10:00:00"},
                                                  {m_facilities[1], "2024-03-04 05:00:00"}}));

    // After the save the grid lists what is stored, the service's last run included.
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::LastRun), "03/05/2024 10:00:00");
    EXPECT_EQ(text(grid, 1, CommonLastRunViewer::LastRun), "03/04/2024 05:00:00");
    EXPECT_FALSE(window.hasUnsavedEdits());

    // The service runs again; a row it moved since the listing is reported and kept, the other stored.
    serviceStores("2024-03-07 10:00:00");
    grid->item(0, CommonLastRunViewer::LastRun)->setText("03/02/2024 07:00:00");
    // Row 1 is still stored in the same save as "2024-03-06 01:00:00". The prompt has no hint and
    // no "Nothing was saved", because the other row was written.
    grid->item(1, CommonLastRunViewer::LastRun)->setText("3/6/2024 1:00");
    window.findChild<QAction*>("save")->trigger();
    ASSERT_EQ(presenter->messages.size(), 2u);
    EXPECT_EQ(presenter->messages[1].prompt,
              "Unable to save last run dates\nFacility " + m_facilities[0] +
                  ": its last run changed to 03/07/2024 10:00:00 since the list was loaded and was not overwritten.");
    EXPECT_EQ(presenter->messages[1].buttons, Box::vbExclamation);
    EXPECT_EQ(stored(),
              (std::map<std::string, std::string>{{m_facilities[0], "2024-03-07 10:00:00"},
                                                  {m_facilities[1], "2024-03-06 01:00:00"}}));
    EXPECT_EQ(text(grid, 0, CommonLastRunViewer::LastRun), "03/07/2024 10:00:00");
    EXPECT_EQ(text(grid, 1, CommonLastRunViewer::LastRun), "03/06/2024 01:00:00");

    // Nothing edited since: a second save has nothing to refuse.
    window.findChild<QAction*>("save")->trigger();
    EXPECT_EQ(presenter->messages.back().prompt, "Saved successfully");
}

TEST_F(LastRunViewerDb, ClosingWithEditedDatesAsksToSaveDiscardOrStay)
{
    struct How
    {
        const char* name;
        int32_t answer;
        bool closed;
        // An empty string means the second facility has no stored row afterwards.
        const char* stored; // facility 1's last run afterwards, "" none
    };
    for (const How& how : {How{"Cancel keeps the window open", Box::vbCancel, false, ""},
                           How{"No discards the edit", Box::vbNo, true, ""},
                           How{"Yes saves it", Box::vbYes, true, "2024-03-04 05:00:00"}}) {
        SCOPED_TRACE(how.name);
        presenter->messages.clear();
        CommonLastRunViewer window;
        window.show();
        auto* grid = window.findChild<QTableWidget*>("fpSpread");
        ASSERT_EQ(grid->rowCount(), 2);
        grid->item(1, CommonLastRunViewer::LastRun)->setText("03/04/2024 05:00:00");
        // The recording presenter returns this value as the button the operator pressed on the
        // close question.
        presenter->answer = how.answer;
        // Escape asks the window to close, and that request raises the question about unsaved
        // edits.
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_GE(presenter->messages.size(), 1u);
        EXPECT_EQ(presenter->messages[0].prompt,
                  "Save the changed last run dates?\nYes saves them, No discards them, Cancel keeps the window open.");
        EXPECT_EQ(window.isVisible(), !how.closed);
        // Later boxes get OK, so nothing left over from this case answers a box in the next one.
        presenter->answer = Box::vbOK;
        std::map<std::string, std::string> expected{{m_facilities[0], "2024-03-01 06:00:00"}};
        // The dereference checks the first character, so an empty string adds no expected row.
        if (*how.stored) {
            expected[m_facilities[1]] = how.stored;
        }
        EXPECT_EQ(stored(), expected);
    }
    // Unedited, it closes without a question; its buttons are reached with Tab.
    presenter->messages.clear();
    CommonLastRunViewer window;
    window.show();
    window.findChild<QAction*>("close")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(presenter->messages.empty());
    // Without Tab navigation inside the grid, Tab moves focus out to the toolbar buttons checked
    // below.
    EXPECT_FALSE(window.findChild<QTableWidget*>("fpSpread")->tabKeyNavigation()) << "Tab leaves the grid";
    auto* toolBar = window.findChild<QToolBar*>("myToolBar");
    for (const char* key : {"save", "help", "close"}) {
        EXPECT_TRUE(toolBar->widgetForAction(window.findChild<QAction*>(key))->focusPolicy() & Qt::TabFocus) << key;
    }
}

TEST_F(LastRunViewerDb, ATimeAloneOrAYearOutsideTheDateBoxesRangeIsRefused)
{
    CommonLastRunViewer window;
    auto* grid = window.findChild<QTableWidget*>("fpSpread");
    ASSERT_EQ(grid->rowCount(), 2);
    // A time alone, the year 200 written year first, and the year 999 all fall outside what the
    // hint accepts, which is years from 1000 to 9999.
    for (const char* text : {"10:30", "0200-03-05 10:00:00", "03/05/0999 10:00:00"}) {
        SCOPED_TRACE(text);
        presenter->messages.clear();
        // Row 0 is reset to a valid date each time, so only row 1's text can refuse the save, and
        // nothing is stored.
        grid->item(0, CommonLastRunViewer::LastRun)->setText("03/02/2024 07:00:00");
        grid->item(1, CommonLastRunViewer::LastRun)->setText(text);
        window.findChild<QAction*>("save")->trigger();
        ASSERT_EQ(presenter->messages.size(), 1u);
        EXPECT_EQ(presenter->messages[0].prompt,
                  "Unable to save last run dates\nFacility " + m_facilities[1] + ": \"" + std::string(text) +
                      "\" is not a date.\n" + FormatHint + "\nNothing was saved.");
        EXPECT_EQ(stored(), (std::map<std::string, std::string>{{m_facilities[0], "2024-03-01 06:00:00"}}));
    }
}

TEST_F(LastRunViewerDb, RowsComeInFacilityKeyOrder)
{
    // The new keys are created out of order. The expected vector puts the A and M keys before the
    // fixture's two and the Z key after them, so rows follow the key, not creation order.
    const std::vector<std::string> more = {facility("UILRZ"), facility("UILRA"), facility("UILRM")};
    createFacilities(more);
    for (const std::string& f : more) {
        // Each new facility gets one variable linked to this test's collector, so it belongs in
        // this collector's listing, with no last run stored.
        sql("INSERT INTO " + f +
            ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
            "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (1, 101, 'Flow', 'F', 'm3/h', 2, 'hist@@FLOW0', "
            "'AVERAGE', 1, 'SAME', " +
            std::to_string(collectorId()) + ", -1)");
    }
    CommonLastRunViewer window;
    auto* grid = window.findChild<QTableWidget*>("fpSpread");
    std::vector<std::string> keys;
    for (int r = 0; r < grid->rowCount(); ++r) {
        keys.push_back(text(grid, r, CommonLastRunViewer::FacilityKey));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{more[1], more[2], m_facilities[0], m_facilities[1], more[0]}));
}
