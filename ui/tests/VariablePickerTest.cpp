/*
 * Tests the variable pickers without a database. A fake supplies the details of each variable in
 * the Plant table, and plantCatalogue builds the matching gatherer with facility display names.
 * csvCatalogue feeds semicolon-separated lines to the CSV picker. search types into the search box
 * and then runs the filter at once instead of waiting for the timer. The tests cover a facility
 * that cannot be opened, unreadable connection settings, the CSV picker's columns, sorting and
 * result, and two screenshots.
 */
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/NVXConfiguration.h"
#include "foundation/AppServices.h"
#include "import/CommonVarGathererCSV.h"
#include "target/CommonVarGatherer.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonPickVariableCSV.h"
#include "ui/testing/FakeVariableDetails.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;
using guitest::FakeVariableDetails;

namespace {

// One row of the Plant table: facility code, variable id, var number and the texts the fake
// reports for it.
struct Var
{
    const char* facility;
    int32_t id;
    int32_t number;
    const char* name;
    const char* units;
    const char* tag;
    const char* statistic;
    const char* description;
};

// Two plants as a small works lists them.
const Var Plant[] = {
    {"PLANT1", 101, 1, "Inlet flow", "m3/h", "FT101.PV", "AVERAGE", "Raw water inlet flow"},
    {"PLANT1", 102, 2, "Inlet pump 1 speed", "%", "P101.SPD", "AVERAGE", "Inlet pump 1 speed"},
    {"PLANT1", 103, 3, "Inlet pump 2 speed", "%", "P102.SPD", "AVERAGE", "Inlet pump 2 speed"},
    {"PLANT1", 104, 4, "Clear well level", "m", "LT104.PV", "LAST", "Clear well level at end of slot"},
    {"PLANT1", 105, 5, "Chlorine residual", "mg/l", "AT105.PV", "AVERAGE", "Free chlorine after contact"},
    {"PLANT1", 106, 6, "Pump station energy", "kWh", "JT106.TOT", "DELTA", "High-lift pump station energy"},
    {"PLANT2", 201, 1, "Effluent flow", "m3/h", "FT201.PV", "AVERAGE", "Final effluent flow"},
    {"PLANT2", 202, 2, "Return sludge pump hours", "h", "P202.RUN", "DELTA", "Return sludge pump run time"},
    {"PLANT2", 203, 3, "Aeration DO", "mg/l", "AT203.PV", "AVERAGE", "Dissolved oxygen, basin 1"},
    {"PLANT2", 204, 4, "Blower pressure", "bar", "PT204.PV", "MAXIMUM", "Blower header pressure"},
    {"PLANT2", 205, 5, "Storm pump starts", "", "P205.STARTS", "COUNT", "Storm pump starts per day"},
};

std::shared_ptr<target::CommonVarGatherer> plantCatalogue()
{
    auto g = std::make_shared<target::CommonVarGatherer>();
    for (const Var& v : Plant) {
        // Only the facility and id go into the catalogue; everything shown about a variable comes
        // from the fake.
        g->ADHOCAddVariable(v.facility, v.id);
    }
    // These names fill the facility-name column, e.g. "South plant" for PLANT2 rows.
    g->FacilID2FacilNameHash->Add("PLANT1", vb::Variant(std::string("North plant")));
    g->FacilID2FacilNameHash->Add("PLANT2", vb::Variant(std::string("South plant")));
    return g;
}

std::unique_ptr<FakeVariableDetails> plantDetails()
{
    auto fake = std::make_unique<FakeVariableDetails>();
    for (const Var& v : Plant) {
        importing::VariableDetails d;
        d.number = v.number;
        d.name = v.name;
        d.units = v.units;
        d.scadaTag = v.tag;
        d.statistic = v.statistic;
        d.description = v.description;
        // Odd ids get "Hour" and even ids "Day", e.g. 101 is Hour and 104 is Day.
        d.intervalName = v.id % 2 ? "Hour" : "Day";
        d.typeName = "Value";
        // Only variable 104 reports "Not Fixed".
        d.decPlaces = v.id == 104 ? "Not Fixed" : "2";
        // The integer division gives the plant digit, e.g. id 205 gives "PLANT2/2".
        d.location = std::string(v.facility) + "/" + std::to_string(v.id / 100);
        // Details are keyed by facility code and variable id, the same pair that was added to the
        // catalogue.
        fake->details[{v.facility, v.id}] = d;
    }
    return fake;
}

QSortFilterProxyModel& shown(QWidget& w)
{
    // Assumes the table's model is a QSortFilterProxyModel.
    return *static_cast<QSortFilterProxyModel*>(w.findChild<QTableView*>("lpVars")->model());
}

void search(QWidget& w, const char* text)
{
    QTest::keyClicks(w.findChild<QLineEdit*>("txtSearch"), text);
    static_cast<VariablePickerWindow&>(w).runFilter(); // what Timer1 does once the typing pauses
}

std::string cellText(QWidget& w, int row, int column)
{
    return shown(w).index(row, column).data().toString().toStdString();
}

// Lines of the CSV variable list: tag, start, stop, interval type, statistic, factor, places, type.
std::shared_ptr<importing::CommonVarGathererCSV> csvCatalogue()
{
    auto g = std::make_shared<importing::CommonVarGathererCSV>();
    // The third line has a ninth field, which the picker must ignore.
    for (std::string line : {"FT101.PV;00:00;23:59;H;AVERAGE;1;2;F",
                             "P101.SPD;06:00;18:00;H;MAXIMUM;1;1;F",
                             "LT104.PV;00:00;23:59;D;LAST;0.01;3;D;extra field"}) {
        // Every line goes under the single CommonVarGathererCSV::Facility.
        g->ADHOCAddVariable(importing::CommonVarGathererCSV::Facility, line);
    }
    return g;
}

} // namespace

TEST(VariablePicker, AFacilityThatCannotBeOpenedIsTriedOnceAndItsRowsKeepTheirName)
{
    guitest::AppFolder folder;
    auto catalogue = plantCatalogue();
    auto fake = plantDetails();
    fake->unreadable.insert("PLANT2");
    FakeVariableDetails* seen = fake.get();
    CommonPickVariable window(nullptr, std::move(fake));
    window.PreLoadVariables(catalogue);

    // Each facility is opened exactly once, in order, although PLANT2 fails and holds five
    // variables.
    EXPECT_EQ(seen->opened, (std::vector<std::string>{"PLANT1", "PLANT2"}));
    ASSERT_EQ(shown(window).rowCount(), 11);
    // The last row is a PLANT2 variable: column 0 holds its code, column 2 the name from the
    // catalogue's hash, and its details stay empty.
    EXPECT_EQ(cellText(window, 10, 0), "PLANT2");
    EXPECT_EQ(cellText(window, 10, 2), "South plant");
    EXPECT_EQ(cellText(window, 10, window.columnOf("Var Name")), "");
    EXPECT_EQ(cellText(window, 0, window.columnOf("Var Name")), "Inlet flow");
}

TEST(VariablePicker, ConnectionSettingsThatCannotBeReadAreToldOnce)
{
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    // A connection type of "9" makes the connection setup fail; the test expects one message and
    // still the full list of 11 rows.
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "9");
    CommonPickVariable window;
    window.PreLoadVariables(plantCatalogue());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt, "Unable to init Kest DRAV Connection Manager");
    EXPECT_EQ(shown(window).rowCount(), 11);
}

TEST(VariablePicker, CsvPickerShowsTheListFieldsAndReturnsThePickedLines)
{
    guitest::AppFolder folder;
    auto catalogue = csvCatalogue();
    CommonPickVariableCSV window;
    window.PreLoadVariables(catalogue);
    EXPECT_EQ(window.objectName(), "CommonPickVariableCSV");
    // The CSV list has one facility, so the facility combo is hidden.
    EXPECT_TRUE(window.findChild<QComboBox*>("cboFacility")->isHidden());
    ASSERT_EQ(shown(window).rowCount(), 3);
    EXPECT_EQ(cellText(window, 2, window.columnOf("ScadaTag")), "LT104.PV");
    // "D" is the eighth field; "extra field" appears in no column.
    EXPECT_EQ(cellText(window, 2, window.columnOf("VarType")), "D") << "fields after the eighth have no column";
    EXPECT_EQ(cellText(window, 1, window.columnOf("Stat")), "MAXIMUM");

    // "maximum" matches only the P101.SPD line, so the match ignores case.
    search(window, "maximum");
    ASSERT_EQ(shown(window).rowCount(), 1);
    search(window, "");
    // search with an empty string types nothing, so the box is cleared and the filter rerun to
    // show all three lines again.
    window.findChild<QLineEdit*>("txtSearch")->clear();
    window.runFilter();
    // The first click sorts ascending and the second descending: P101.SPD, LT104.PV, FT101.PV.
    window.headerClicked(window.columnOf("ScadaTag"));
    window.headerClicked(window.columnOf("ScadaTag"));
    EXPECT_EQ(cellText(window, 0, window.columnOf("ScadaTag")), "P101.SPD") << "descending";
    QTableView* list = window.findChild<QTableView*>("lpVars");
    // Rows 0 and 2 are P101.SPD and FT101.PV; the expected result lists them in that displayed
    // order.
    list->selectRow(0);
    list->selectRow(2);
    window.findChild<QAction*>("wizard")->trigger();
    EXPECT_FALSE(window.Cancelled());

    std::shared_ptr<importing::CommonVarGathererCSV> picked = window.resultVarGatherer();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->LookupLastRun, catalogue->LookupLastRun);
    std::vector<std::string> lines;
    for (picked->MoveFirst(); !picked->EOF_Facility(); picked->MoveNext_Facility()) {
        EXPECT_EQ(picked->Current_Facility(), importing::CommonVarGathererCSV::Facility);
        for (; !picked->EOF_Variable(); picked->MoveNext_Variable()) {
            lines.push_back(picked->Current_Variable());
        }
    }
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{"P101.SPD;06:00;18:00;H;MAXIMUM;1;1;F", "FT101.PV;00:00;23:59;H;AVERAGE;1;2;F"}));
}

TEST(Screenshots, VariablePicker)
{
    guitest::AppFolder folder;
    CommonPickVariable window(nullptr, plantDetails());
    window.PreLoadVariables(plantCatalogue());
    window.resize(1340, 420);
    // The list is filtered before rows 0 and 2 are selected, so both selected rows are among the
    // matches.
    search(window, "pump");
    QTableView* list = window.findChild<QTableView*>("lpVars");
    list->selectRow(0);
    list->selectRow(2);
    list->resizeColumnsToContents();
    guitest::screenshot(&window, "variable-picker");
}

TEST(Screenshots, CsvVariablePicker)
{
    guitest::AppFolder folder;
    CommonPickVariableCSV window;
    window.PreLoadVariables(csvCatalogue());
    window.resize(1060, 320);
    // "average" matches the FT101.PV and LT104.PV lines.
    search(window, "average");
    window.findChild<QTableView*>("lpVars")->selectRow(0);
    window.findChild<QTableView*>("lpVars")->resizeColumnsToContents();
    guitest::screenshot(&window, "csv-variable-picker");
}
