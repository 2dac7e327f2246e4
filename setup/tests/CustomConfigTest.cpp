/*
 * Drives the source-connection form through its named widgets and checks the keys it stores under
 * V58237, plus what a reopened form shows. Typing uses real key events so the form's edit handlers
 * run, while grid cells and list choices are set directly. The tests cover the DBMS-type presets
 * and their index mapping, and the connection-alive strategy. They also cover templates that
 * replace the settings as a whole, the status-value and delimiter checks, adding, deleting and
 * renaming tables up to 100, and the timeout checks in the test buttons. Saved values must survive
 * restartProgram and a fresh form.
 */
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/NVXConfiguration.h"
#include "setup/CustomConfig.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using SourceForm = SetupFixture;

// Types as an operator does, so the edit events run.
void typeInto(QWidget* form, const char* name, const char* text)
{
    // Selecting all first makes the keys replace the box's text. An empty text is typed as Delete,
    // because keyClicks with no characters would leave the old text in place.
    QLineEdit* b = box(form, name);
    b->selectAll();
    if (*text) {
        QTest::keyClicks(b, text);
    } else {
        QTest::keyClick(b, Qt::Key_Delete);
    }
}

void setCell(QWidget* form, int row, const char* text)
{
    // Fills column 0 of the given row of the status grid, which takes ownership of the new item.
    child<QTableWidget>(form, "sp")->setItem(row, 0, new QTableWidgetItem(text));
}

std::vector<std::string> listed(QWidget* form)
{
    std::vector<std::string> names;
    auto* list = child<QComboBox>(form, "cboTableName");
    for (int i = 0; i < list->count(); ++i) {
        names.push_back(list->itemText(i).toStdString());
    }
    return names;
}

// Writes a table's name, format and tag column under V58237\TABLEn\. Callers set TABLE_COUNT
// themselves.
void storeTable(int n, const std::string& name, const std::string& format, const std::string& tagCol)
{
    const std::string t = "V58237\\TABLE" + std::to_string(n) + "\\";
    store(t + "NAME", name);
    store(t + "FORMAT", format);
    store(t + "TAG_COL", tagCol);
}

} // namespace

TEST_F(SourceForm, EverySettingIsSavedAndShownAtTheNextOpening)
{
    {
        CustomConfig form;
        // Index 6 is stored as 7, because the key holds the list position plus one.
        child<QComboBox>(&form, "dbType")->setCurrentIndex(6);
        typeInto(&form, "provider", "plantdsn");
        typeInto(&form, "customization", " Initial Catalog=ops ");
        typeInto(&form, "txtUsername", "reader");
        typeInto(&form, "txtPassword", "s3cret");
        typeInto(&form, "connection_timeout", "7");
        typeInto(&form, "command_timeout", "abc"); // saved as typed
        click(&form, "optAdvancedAliveCUSTOM");
        EXPECT_FALSE(box(&form, "txtAdvancedAliveCustomSQL")->isHidden());
        typeInto(&form, "txtAdvancedAliveCustomSQL", " select now() ");
        child<QCheckBox>(&form, "chkSourceDatesUTC")->setChecked(true);
        typeInto(&form, "txtSEP1", "##");
        click(&form, "optDataType(1)");
        // Rows 0 and 2 are filled and row 1 is left empty. The join trims blanks and skips the
        // empty row, giving 1,3.
        setCell(&form, 0, " 1 ");
        setCell(&form, 2, "3");
        click(&form, "btnAddTable");
        typeInto(&form, "txtTableName", "hist");
        click(&form, "optDSTV");
        typeInto(&form, "txtDateCol", "ts");
        typeInto(&form, "txtTagCol", " tag ");
        typeInto(&form, "txtSourceCol", "src");
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    }
    std::stringstream file;
    // The configuration file is read raw to check that no section was written for unconfigured
    // tables.
    file << std::ifstream(configFile()).rdbuf();
    EXPECT_NE(file.str().find("<TABLE1>"), std::string::npos);
    EXPECT_EQ(file.str().find("<TABLE2>"), std::string::npos) << "no entries for tables nobody configured";
    restartProgram();
    // Boxes are stored trimmed except the tag column, which keeps its blanks. The MySQL preset
    // supplies N/A for source and name, and the DSTV option stores format 2.
    const std::pair<const char*, const char*> expected[] = {
        {"V58237\\DB_CONN_DBMS_TYPE", "7"},
        {"V58237\\DB_CONN_OLE_DB_PROVIDER", "plantdsn"},
        {"V58237\\DB_CONN_SOURCE", "N/A"},
        {"V58237\\DB_CONN_NAME", "N/A"},
        {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=ops"},
        {"V58237\\DB_CONN_USERNAME", "reader"},
        {"V58237\\DB_CONN_PASSWORD", "s3cret"},
        {"V58237\\DB_CONN_TIMEOUT", "7"},
        {"V58237\\DB_CONN_COMMAND_TIMEOUT", "abc"},
        {"V58237\\CONNECTION_ALIVE_STRATEGY_TOP", "FALSE"},
        {"V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM", "select now()"},
        {"V58237\\SOURCE_DATES_UTC", "TRUE"},
        {"V58237\\SEP1", "##"},
        {"V58237\\STATUS_TYPE", "NUMBER"},
        {"V58237\\STATUS_VALUES", "1,3"},
        {"V58237\\TEMPLATE", "0"},
        {"V58237\\TABLE_COUNT", "1"},
        {"V58237\\TABLE1\\NAME", "hist"},
        {"V58237\\TABLE1\\FORMAT", "2"},
        {"V58237\\TABLE1\\DATE_COL", "ts"},
        {"V58237\\TABLE1\\TAG_COL", " tag "},
        {"V58237\\TABLE1\\SOURCE_COL", "src"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(item(key), value) << key;
    }
    CustomConfig reopened;
    EXPECT_EQ(child<QComboBox>(&reopened, "dbType")->currentText(), "MySQL");
    EXPECT_EQ(shown(&reopened, "provider"), "plantdsn");
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optAdvancedAliveCUSTOM")->isChecked());
    EXPECT_EQ(shown(&reopened, "txtAdvancedAliveCustomSQL"), "select now()");
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optDataType(1)")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optDSTV")->isChecked());
    EXPECT_EQ(shown(&reopened, "txtTagCol"), " tag ");
    EXPECT_TRUE(box(&reopened, "txtSourceCol")->isEnabled());
}

TEST_F(SourceForm, AliveStrategyAndDbmsTypeAsStored)
{
    struct Case
    {
        const char* top;
        const char* custom;
        const char* type;
        const char* option;
        int shownType;
        const char* savedType;
    };
    // TOP wins only when it is exactly TRUE, so a lowercase true falls through to DATE when the
    // custom query is empty. A non-empty custom query gives CUSTOM. The type is shown at its
    // stored value minus one, and 0 and 9 fall outside the list, select nothing and are saved as
    // 0.
    const Case cases[] = {
        {"TRUE", "select 1", "2", "optAdvancedAliveTOP", 1, "2"},
        {"FALSE", "select 1", "0", "optAdvancedAliveCUSTOM", -1, "0"},
        {"FALSE", "", "9", "optAdvancedAliveDATE", -1, "0"},
        {"true", "", "7", "optAdvancedAliveDATE", 6, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.top) + " " + c.custom + " " + c.type);
        store("V58237\\CONNECTION_ALIVE_STRATEGY_TOP", c.top);
        store("V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM", c.custom);
        store("V58237\\DB_CONN_DBMS_TYPE", c.type);
        // A provider stored alongside the type shows that the type's preset does not overwrite
        // stored values on opening.
        store("V58237\\DB_CONN_OLE_DB_PROVIDER", "kept");
        CustomConfig form;
        EXPECT_TRUE(child<QRadioButton>(&form, c.option)->isChecked());
        EXPECT_EQ(!box(&form, "txtAdvancedAliveCustomSQL")->isHidden(),
                  std::string(c.option) == "optAdvancedAliveCUSTOM");
        EXPECT_EQ(child<QComboBox>(&form, "dbType")->currentIndex(), c.shownType);
        EXPECT_EQ(shown(&form, "provider"), "kept") << "stored values win over the type's presets";
        form.toolAction("check")->trigger();
        EXPECT_EQ(item("V58237\\DB_CONN_DBMS_TYPE"), c.savedType);
    }
    // "GET DATE TIME" empties the custom query, so the next opening shows that option.
    {
        CustomConfig form;
        click(&form, "optAdvancedAliveDATE");
        form.toolAction("check")->trigger();
    }
    EXPECT_EQ(item("V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM"), "");
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(SourceForm, DbmsTypePresets)
{
    struct Case
    {
        const char* item;
        const char* provider;
        const char* dataSource;
        bool dataSourceEnabled;
        const char* database;
        bool databaseEnabled;
    };
    // For each type: the provider, data-source and database presets, and whether their frames are
    // enabled. The user name is never changed.
    const Case cases[] = {
        {"Oracle", "OraOLEDB.Oracle", "", true, "N/A", false},
        {"Microsoft Access", "Microsoft.Jet.OLEDB.4.0", "c:\\source.mdb", true, "N/A", false},
        {"Microsoft SQL Server", "SQLNCLI", "", true, "", true},
        {"ODBC (with DSN)", "Enter DSN Here", "N/A", false, "N/A", false},
        {"Citect", "SQLNCLI", "", true, "", true},
        {"IP21", "MSDASQL", "IP21", true, "", true},
        {"MySQL", "Enter DSN Here", "N/A", false, "N/A", false},
    };
    CustomConfig form;
    typeInto(&form, "txtUsername", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        child<QComboBox>(&form, "dbType")->setCurrentText(c.item);
        EXPECT_EQ(shown(&form, "provider"), c.provider);
        EXPECT_EQ(shown(&form, "datasource"), c.dataSource);
        EXPECT_EQ(shown(&form, "txtDatabase"), c.database);
        EXPECT_EQ(child<QGroupBox>(&form, "frmDataSource")->isEnabled(), c.dataSourceEnabled);
        EXPECT_EQ(child<QGroupBox>(&form, "frmDatabase")->isEnabled(), c.databaseEnabled);
        EXPECT_EQ(shown(&form, "txtUsername"), "kept");
    }

    // What the operator typed stays; an empty box still gets its preset.
    typeInto(&form, "provider", "plant_dsn");
    child<QLineEdit>(&form, "datasource")->clear();
    child<QComboBox>(&form, "dbType")->setCurrentText("ODBC (with DSN)");
    child<QComboBox>(&form, "dbType")->setCurrentText("MySQL");
    EXPECT_EQ(shown(&form, "provider"), "plant_dsn");
    // The emptied box gets MySQL's preset N/A, even though the type passed through ODBC first.
    EXPECT_EQ(shown(&form, "datasource"), "N/A");
}

TEST_F(SourceForm, TemplateIsAppliedWholeAndSavedAsTheStoredSettings)
{
    // Old settings with three tables and status values, which the template must replace with its
    // own single table and empty values.
    store("V58237\\STATUS_VALUES", "A,B,C");
    storeTable(1, "old1", "1", "t");
    storeTable(2, "old2", "1", "t");
    storeTable(3, "old3", "1", "t");
    store("V58237\\TABLE_COUNT", "3");
    CustomConfig form;
    auto* templates = child<QComboBox>(&form, "cboTemplates");
    // Three templates are offered, and position 2 is chosen.
    ASSERT_EQ(templates->count(), 3);
    templates->setCurrentIndex(2);
    EXPECT_EQ(shown(&form, "provider"), "EXPDataSourceDSN");
    EXPECT_EQ(shown(&form, "customization"), "RemoteHost=historian");
    EXPECT_EQ(listed(&form), std::vector<std::string>{"History1MinSnapshot"});
    EXPECT_EQ(shown(&form, "txtTagCol"), "Parameter001");
    EXPECT_EQ(child<QTableWidget>(&form, "sp")->item(0, 0), nullptr) << "the grid holds the template's (no) values";
    form.toolAction("check")->trigger();
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(item("V58237\\TEMPLATE"), "2");
    // Template 2 stores DBMS type 4 and also writes its settings under its own TEMPLATE2 section.
    EXPECT_EQ(item("V58237\\DB_CONN_DBMS_TYPE"), "4");
    EXPECT_EQ(item("V58237\\STATUS_VALUES"), "");
    EXPECT_EQ(item("V58237\\TABLE_COUNT"), "1");
    EXPECT_EQ(item("V58237\\TABLE1\\NAME"), "History1MinSnapshot");
    // Saving a single table lowers TABLE_COUNT to 1 without clearing the TABLE2 and TABLE3
    // entries.
    EXPECT_EQ(item("V58237\\TABLE3\\NAME"), "old3") << "keys beyond the count keep their values";
    EXPECT_EQ(item("V58237\\TEMPLATE2\\DB_CONN_OLE_DB_PROVIDER"), "EXPDataSourceDSN");

    // A stored position beyond the list selects nothing and still shows the stored settings.
    store("V58237\\TEMPLATE", "5");
    CustomConfig reopened;
    EXPECT_EQ(child<QComboBox>(&reopened, "cboTemplates")->currentIndex(), -1);
    EXPECT_EQ(shown(&reopened, "provider"), "EXPDataSourceDSN");
}

TEST_F(SourceForm, StatusValuesAndDelimiterAreCheckedBeforeAnythingIsApplied)
{
    CustomConfig form;
    setCell(&form, 1, "A");
    setCell(&form, 3, "B");
    // Rows 1 and 3 are filled and rows 0 and 2 are empty, and the join skips the empty rows.
    EXPECT_EQ(form.JoinStatusValues(), "A,B");
    struct Case
    {
        const char* sep1;
        bool numeric;
        const char* message; // nullptr: applied
    };
    // A delimiter that is empty, or two characters other than @@, passes. One character or @@ is
    // refused. A numeric type with A and B in the grid is refused. Every refusal leaves the stored
    // $$.
    const Case cases[] = {
        {"", false, nullptr},
        {"::", false, nullptr},
        {"#", false, "Delimiter must be 2 characters and cannot be '@@'"},
        {"@@", false, "Delimiter must be 2 characters and cannot be '@@'"},
        {"::", true, "Status Values Data Type is set to Numeric\nand the list contains non-numeric data!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sep1) + (c.numeric ? " numeric" : ""));
        presenter.messages.clear();
        // Reset for each case so that a refused apply can be seen leaving $$.
        store("V58237\\SEP1", "$$");
        typeInto(&form, "txtSEP1", c.sep1);
        click(&form, c.numeric ? "optDataType(1)" : "optDataType(0)");
        form.toolAction("check")->trigger();
        if (c.message) {
            EXPECT_EQ(prompts(), std::vector<std::string>{c.message});
            EXPECT_EQ(item("V58237\\SEP1"), "$$");
        } else {
            EXPECT_TRUE(presenter.messages.empty());
            EXPECT_EQ(item("V58237\\SEP1"), c.sep1);
        }
    }
    // Leaving the box for another control checks it too.
    presenter.messages.clear();
    typeInto(&form, "txtSEP1", "@@");
    // A focus-out event sent straight to the box triggers the same delimiter check as the apply.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box(&form, "txtSEP1"), &leave);
    EXPECT_EQ(prompts(), std::vector<std::string>{"Delimiter must be 2 characters and cannot be '@@'"});
    typeInto(&form, "txtSEP1", "::");
    // Puts back a valid delimiter and the text type before the next apply.
    click(&form, "optDataType(0)");

    // Numbers with blanks around them pass; the list is split anew into an emptied grid.
    setCell(&form, 1, " 2 ");
    setCell(&form, 3, "3.5");
    presenter.messages.clear();
    form.toolAction("check")->trigger();
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(item("V58237\\STATUS_VALUES"), "2,3.5");
    // Splitting fills an emptied grid, so the earlier 2 and 3.5 do not linger beside X.
    form.SplitStatusValues("X");
    EXPECT_EQ(form.JoinStatusValues(), "X");
}

TEST_F(SourceForm, TablesAreAddedRemovedAndRenamedAsTheListShows)
{
    // Formats 1, 3 and 0, where the first and third names differ only in case.
    storeTable(1, "NewTable1", "1", "a");
    storeTable(2, "NewTable3", "3", "b");
    storeTable(3, "newtable1", "0", "c");
    store("V58237\\TABLE_COUNT", "3");
    CustomConfig form;
    EXPECT_EQ(shown(&form, "txtTagCol"), "a");
    auto* list = child<QComboBox>(&form, "cboTableName");
    list->setCurrentIndex(1);
    EXPECT_TRUE(child<QRadioButton>(&form, "optDSTV")->isChecked()) << "format 3 shows with a source column";
    list->setCurrentIndex(2);
    EXPECT_TRUE(child<QRadioButton>(&form, "optDSTV")->isChecked()) << "format 0 too";
    // Switching tables fills the boxes without counting as an edit.
    EXPECT_FALSE(form.hasUnsavedEdits()) << "browsing the tables changes nothing to save";
    click(&form, "btnAddTable");
    EXPECT_TRUE(form.hasUnsavedEdits());
    // The new table takes NewTable2, the lowest number not yet used by a NewTableN entry. It is
    // appended with empty columns.
    EXPECT_EQ(listed(&form), (std::vector<std::string>{"NewTable1", "NewTable3", "newtable1", "NewTable2"}));
    EXPECT_EQ(shown(&form, "txtTableName"), "NewTable2");
    EXPECT_EQ(shown(&form, "txtTagCol"), "");
    typeInto(&form, "txtTagCol", "d");
    list->setCurrentIndex(1);
    // Deleting the second entry selects the first. Deleting the first then leaves newtable1 as the
    // new first entry.
    click(&form, "btnDeleteTable");
    EXPECT_EQ(list->currentIndex(), 0);
    list->setCurrentIndex(0);
    click(&form, "btnDeleteTable");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(shown(&form, "txtTableName"), "newtable1");
    typeInto(&form, "txtTableName", "renamed");
    // The two tables left are stored from 1 in list order, keeping newtable1's format 0. TABLE3
    // from the old count stays in the file.
    form.toolAction("check")->trigger();
    EXPECT_EQ(item("V58237\\TABLE_COUNT"), "2");
    EXPECT_EQ(item("V58237\\TABLE1\\NAME"), "renamed");
    EXPECT_EQ(item("V58237\\TABLE1\\FORMAT"), "0");
    EXPECT_EQ(item("V58237\\TABLE2\\NAME"), "NewTable2");
    EXPECT_EQ(item("V58237\\TABLE2\\TAG_COL"), "d");
    EXPECT_EQ(item("V58237\\TABLE3\\NAME"), "newtable1") << "left as it was";
    list->setCurrentIndex(0);
    click(&form, "btnDeleteTable");
    // Two deletes empty the list, and the boxes clear along with the last table.
    click(&form, "btnDeleteTable");
    EXPECT_TRUE(listed(&form).empty());
    EXPECT_EQ(shown(&form, "txtTagCol"), "");
}

TEST_F(SourceForm, AHundredTablesRoundTripAndAHundredAndFirstIsRefused)
{
    {
        CustomConfig form;
        // Each tag is typed right after its add, since the form then shows the table just added.
        for (int i = 0; i < 100; ++i) {
            click(&form, "btnAddTable");
            typeInto(&form, "txtTagCol", ("tag" + std::to_string(i + 1)).c_str());
        }
        EXPECT_TRUE(presenter.messages.empty());
        // The 101st add is refused with one prompt, and the list stays at 100.
        click(&form, "btnAddTable");
        EXPECT_EQ(prompts(), std::vector<std::string>{"A source holds at most 100 tables."});
        EXPECT_EQ(listed(&form).size(), 100u);
        presenter.messages.clear();
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    }
    restartProgram();
    EXPECT_EQ(item("V58237\\TABLE_COUNT"), "100");
    CustomConfig reopened;
    const std::vector<std::string> names = listed(&reopened);
    ASSERT_EQ(names.size(), 100u);
    // The reopened list keeps the order, and selecting the last table shows its tag.
    EXPECT_EQ(names[99], "NewTable100");
    child<QComboBox>(&reopened, "cboTableName")->setCurrentIndex(99);
    EXPECT_EQ(shown(&reopened, "txtTagCol"), "tag100");
}

TEST_F(SourceForm, TestButtonsRefuseTimeoutsThatAreNoNumbers)
{
    CustomConfig form;
    typeInto(&form, "connection_timeout", "x");
    // Both test buttons check the timeouts first and refuse x with the same plain message.
    click(&form, "btnTestConnection");
    click(&form, "btnTestMappings");
    EXPECT_EQ(plainMessages,
              std::vector<std::string>(2, "Connection and command timeouts must be whole numbers of seconds"));
}

TEST(Screenshots, CustomConfig)
{
    // Without the fixture, this test sets up its own folder and presenter. It stores two tables so
    // that each tab has content.
    ui::guitest::AppFolder folder;
    ui::guitest::RecordingPresenter presenter;
    store("V58237\\DB_CONN_DBMS_TYPE", "7");
    store("V58237\\DB_CONN_OLE_DB_PROVIDER", "plant_history");
    store("V58237\\DB_CONN_SOURCE", "N/A");
    store("V58237\\DB_CONN_NAME", "N/A");
    store("V58237\\DB_CONN_USERNAME", "reader");
    store("V58237\\DB_CONN_PASSWORD", "secret");
    store("V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=history");
    store("V58237\\STATUS_VALUES", "GOOD,SUBST");
    store("V58237\\SEP1", "##");
    store("V58237\\TABLE_COUNT", "2");
    storeTable(1, "hist_minute", "2", "tag");
    store("V58237\\TABLE1\\DATE_COL", "ts");
    store("V58237\\TABLE1\\VALUE_COL", "val");
    store("V58237\\TABLE1\\SOURCE_COL", "unit");
    store("V58237\\TABLE1\\STATUS_COL", "quality");
    storeTable(2, "hist_hour", "1", "tag");
    CustomConfig form;
    // Sized to its hint so that every page renders at the same size.
    form.resize(form.sizeHint());
    auto* tabs = child<QTabWidget>(&form, "SSTab1");
    const char* names[] = {"custom-config-connection", "custom-config-tables", "custom-config-advanced"};
    for (int page = 0; page < 3; ++page) {
        tabs->setCurrentIndex(page);
        ui::guitest::screenshot(&form, names[page]);
    }
}
