/*
 * Tests the variable picker window against a real target database. The fixture creates two
 * facilities whose names share a prefix and gives them VarDesc rows. It then reads the collector's
 * variables into a gatherer, adds one variable that has no VarDesc row, and preloads the window
 * with that gatherer. The helpers read the table through its model by column caption and drive the
 * window through named actions and mouse clicks on rows and headers. The tests check cell
 * formatting, then search, facility filter, sorting, selection and the returned gatherer, and
 * finally cancel and an empty pick.
 */
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "target/CommonVarGatherer.h"
#include "target/VarTypeFunctions.h"
#include "target/tests/TargetDbFixture.h"
#include "ui/CommonPickVariable.h"

using namespace ui;

namespace {

// Two facilities of the reference target whose names start alike ("North" and "North East"), with
// the collector's variables and a variable that has no VarDesc row.
class PickVariableDb : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        // When the base fixture has marked the test skipped, nothing below runs, so no table or
        // window is touched.
        TargetDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        createFacilities({north, northEast});
        ownCollector(collectorId());
        // The names are set after the facilities are created; "North" being a prefix of "North
        // East" is what the facility filter test relies on.
        sql("UPDATE NVXROOT.Facility SET name = 'North' WHERE filename = '" + north + "'");
        sql("UPDATE NVXROOT.Facility SET name = 'North East' WHERE filename = '" + northEast + "'");
        const std::string id = std::to_string(collectorId());
        // The leading dot lets the string be appended to a facility name, e.g. north + columns
        // gives that facility's Vardesc table.
        const std::string columns = ".Vardesc (Varid, varnum, name, vartype, units, decplaces, description, scadatag, "
                                    "statistic, scalefactor, LOCID, G2_Interface_ID, G2_Enabled) VALUES ";
        // The var numbers 9, 10 and 100 sort differently as text than as numbers. Row 2 uses 9999
        // places and a null factor, and row 3 uses null places; the first test expects "Not
        // Fixed", "1" and "0" for them.
        sql("INSERT INTO " + north + columns +
            "(1, 9, 'Pump 1 flow', 'F', 'm3/h', 2, 'Inlet pump', 'PUMP1.FLOW', 'AVERAGE', 1.5, 'Works/Inlet', " + id +
            ", -1), (2, 10, 'Tank level', 'H', 'm', 9999, 'Clear well', 'TANK.LEVEL', 'LAST', NULL, 'Works/Tank', " +
            id +
            ", -1), (3, 100, 'Blower power', 'D', 'kW', NULL, 'Aeration', 'BLOWER.KW', 'AVERAGE', 0.001, "
            "'Works/Air', " +
            id + ", -1)");
        sql("INSERT INTO " + northEast + columns +
            "(1, 5, 'Pump station power', 'H', 'kW', 1, 'Booster', 'PS.KW', 'MAXIMUM', 1, 'Booster', " + id + ", -1)");
        catalogue = std::make_shared<target::CommonVarGatherer>();
        // An ASSERT in SetUp stops the setup, so a failed read leaves the window without
        // variables.
        ASSERT_TRUE(catalogue->ReadKestDRAV(collectorId(), *openRoot()));
        // Variable 99 of North East has no VarDesc row, so it shows with empty detail columns.
        catalogue->ADHOCAddVariable(northEast, 99);
        // Every helper below reads the list as this call fills it.
        window.PreLoadVariables(catalogue);
    }

    QTableView& list() { return *window.findChild<QTableView*>("lpVars"); }
    // This is the model the view shows, so rows come in filtered and sorted order.
    QAbstractItemModel& shown() { return *list().model(); }
    std::string cell(int row, const char* column)
    {
        // columnOf turns a header caption into a column index; the cell's display text is
        // returned.
        return shown().index(row, window.columnOf(column)).data().toString().toStdString();
    }
    // The rows as "N/1" (facility North, variable 1) in the order the list shows them.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int r = 0; r < shown().rowCount(); ++r) {
            // Any facility other than north is labelled "NE".
            out.push_back((cell(r, "facilid") == north ? "N/" : "NE/") + cell(r, "varid"));
        }
        return out;
    }
    std::vector<std::string> selected()
    {
        std::vector<std::string> out;
        // The labels are taken once, so index r matches the same row checked for selection.
        const std::vector<std::string> all = rows();
        for (int r = 0; r < shown().rowCount(); ++r) {
            if (list().selectionModel()->isRowSelected(r, {})) {
                out.push_back(all[static_cast<size_t>(r)]);
            }
        }
        return out;
    }
    void press(const char* key) { window.findChild<QAction*>(key)->trigger(); }
    void clickRow(int row)
    {
        // Clicks the centre of column 3 of the row. The second test expects two successive clicks
        // to leave both rows selected.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualRect(shown().index(row, 3)).center());
    }
    void clickHeader(const char* column)
    {
        QHeaderView* header = list().horizontalHeader();
        const int section = window.columnOf(column);
        // The point is the middle of the section in header viewport coordinates, so it stays
        // correct when the header is scrolled.
        QTest::mouseClick(
            header->viewport(),
            Qt::LeftButton,
            {},
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
    }

    const std::string north = facility("PKN");
    const std::string northEast = facility("PKNE");
    std::shared_ptr<target::CommonVarGatherer> catalogue;
    CommonPickVariable window;
};

} // namespace

TEST_F(PickVariableDb, EachRowShowsItsFacilityDetails)
{
    using namespace target::VarTypeFunctions;
    // Rows come in facility order, then numeric var number; NE/99 has no number and comes first
    // within North East.
    ASSERT_EQ(rows(), (std::vector<std::string>{"N/1", "N/2", "N/3", "NE/99", "NE/1"}))
        << "facility, then variable number as a number (9, 10, 100; none first)";
    EXPECT_EQ(cell(0, "Facility"), "North");
    EXPECT_EQ(cell(0, "Var #"), "9");
    EXPECT_EQ(cell(0, "LocPath"), "Works/Inlet");
    EXPECT_EQ(cell(0, "Var Name"), "Pump 1 flow");
    EXPECT_EQ(cell(0, "Units"), "m3/h");
    EXPECT_EQ(cell(0, "ScadaTag"), "PUMP1.FLOW");
    EXPECT_EQ(cell(0, "Stat"), "AVERAGE");
    EXPECT_EQ(cell(0, "TrackEvery"), VT_GetIntervalName("F"));
    EXPECT_EQ(cell(0, "Type"), VT_GetTypeName("F"));
    EXPECT_EQ(cell(0, "Description"), "Inlet pump");
    EXPECT_EQ(cell(0, "factor"), "1.5");
    EXPECT_EQ(cell(0, "DecPlaces"), "2");
    // A stored 9999 shows as "Not Fixed".
    EXPECT_EQ(cell(1, "DecPlaces"), "Not Fixed");
    EXPECT_EQ(cell(1, "factor"), "1") << "a null scale factor";
    EXPECT_EQ(cell(2, "DecPlaces"), "0") << "null places";
    EXPECT_EQ(cell(2, "factor"), "0.001");
    EXPECT_EQ(cell(3, "Facility"), "North East") << "a variable without a VarDesc row keeps its facility's name";
    EXPECT_EQ(cell(3, "Var Name"), "");
    EXPECT_EQ(cell(4, "DecPlaces"), "1");

    auto* facilities = window.findChild<QComboBox*>("cboFacility");
    // The combo holds "All" plus one entry per facility.
    ASSERT_EQ(facilities->count(), 3);
    EXPECT_EQ(facilities->itemText(0), "All");
}

TEST_F(PickVariableDb, SearchFacilitySortAndSelectionAsAnOperatorUsesThem)
{
    // Showing and sizing the window gives real geometry to visualRect and the header sections used
    // by the clicks.
    window.resize(1200, 400);
    window.show();
    press("addall");
    EXPECT_EQ(selected().size(), 5u);

    // The search runs once typing pauses; rows it hides lose their selection.
    auto* timer = window.findChild<QTimer*>("Timer1");
    QTest::keyClicks(window.findChild<QLineEdit*>("txtSearch"), "pump");
    // Each keystroke restarts a 600 ms timer, and the filter is only applied when it fires.
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 600);
    EXPECT_EQ(shown().rowCount(), 5) << "not while typing";
    // Waits in 20 ms steps for at most 5 s until the timer has fired.
    for (int waited = 0; waited < 5000 && timer->isActive(); waited += 20) {
        QTest::qWait(20);
    }
    ASSERT_EQ(shown().rowCount(), 2);
    // "pump" matches "Pump 1 flow" and "Pump station power"; NE/99 has empty fields and matches
    // nothing.
    EXPECT_EQ(rows(), (std::vector<std::string>{"N/1", "NE/1"})) << "name, description or tag";
    EXPECT_EQ(selected(), rows());
    QTest::mouseClick(window.findChild<QToolButton*>("btnClearSearch"), Qt::LeftButton);
    EXPECT_EQ(shown().rowCount(), 5);
    // All five rows were selected before the search; the three it hid are now unselected.
    EXPECT_EQ(selected(), (std::vector<std::string>{"N/1", "NE/1"})) << "hidden rows come back unselected";

    // A facility shows its own rows only, though another's name starts alike.
    auto* facilities = window.findChild<QComboBox*>("cboFacility");
    // findText matches the whole text, so "North" picks that facility and not "North East".
    facilities->setCurrentIndex(facilities->findText("North"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"N/1", "N/2", "N/3"}));
    // addall selects only the visible rows, so after going back to "All" just the three North rows
    // stay selected.
    press("addall");
    facilities->setCurrentIndex(0);
    EXPECT_EQ(selected(), (std::vector<std::string>{"N/1", "N/2", "N/3"}));
    press("removeall");
    EXPECT_TRUE(selected().empty());

    // A header sorts ascending, then descending; equal rows keep their facility order.
    clickHeader("Var Name");
    // Ascending by name: the empty name of NE/99, then Blower, Pump 1, Pump station, Tank.
    EXPECT_EQ(rows(), (std::vector<std::string>{"NE/99", "N/3", "N/1", "NE/1", "N/2"}));
    clickHeader("Var Name");
    EXPECT_EQ(rows(), (std::vector<std::string>{"N/2", "NE/1", "N/1", "N/3", "NE/99"}));
    clickHeader("Stat");
    // Empty first, then AVERAGE, where N/1 stays before N/3 as in facility order, then LAST and
    // MAXIMUM.
    EXPECT_EQ(rows(), (std::vector<std::string>{"NE/99", "N/1", "N/3", "N/2", "NE/1"}));

    // After the Stat sort, rows 1 and 4 are N/1 and NE/1.
    clickRow(1);
    clickRow(4);
    press("wizard");
    EXPECT_FALSE(window.Cancelled());
    EXPECT_TRUE(window.isHidden());
    std::shared_ptr<target::CommonVarGatherer> picked = window.resultVarGatherer();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->TotalVariable(), 2);
    EXPECT_EQ(picked->TotalFacility(), 2);
    std::vector<std::string> variables;
    for (picked->MoveFirst(); !picked->EOF_Facility(); picked->MoveNext_Facility()) {
        for (; !picked->EOF_Variable(); picked->MoveNext_Variable()) {
            variables.push_back(picked->Current_Facility() + "/" + std::to_string(picked->Current_Variable()));
        }
    }
    // Sorted so the check does not depend on the order in which the gatherer walks its facilities.
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(variables, (std::vector<std::string>{north + "/1", northEast + "/1"}));
    // The result takes its lookup tables and collector from the catalogue, not only the picked
    // variables.
    EXPECT_EQ(picked->LookupLastRun, catalogue->LookupLastRun) << "lock dates and last runs stay with the run";
    EXPECT_EQ(picked->FacilID2FacilNameHash, catalogue->FacilID2FacilNameHash);
    EXPECT_EQ(picked->CollectorID(), collectorId());
}

TEST_F(PickVariableDb, CancelAndAnEmptyPick)
{
    window.show();
    // With nothing selected, the wizard action still returns a gatherer, holding zero variables.
    press("wizard");
    std::shared_ptr<target::CommonVarGatherer> none = window.resultVarGatherer();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->TotalVariable(), 0);

    window.show();
    press("addall");
    press("cancel");
    EXPECT_TRUE(window.Cancelled());
    window.show();
    // Escape also ends the dialog as cancelled.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.Cancelled());
}
