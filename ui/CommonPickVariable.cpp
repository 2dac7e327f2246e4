/*
 * Lists a run's target variables so the operator can pick some, and fills in each one's details
 * from its facility's database. PreLoadVariables takes the gatherer, adds one row per facility and
 * variable id, and fills the facility box; PopFields then opens each facility once, writes the
 * details through showDetails, finishes and sorts the rows. The gatherer is kept in m_input, and
 * resultVarGatherer later uses it to build a new gatherer from the picked rows. Column indexes are
 * fixed at compile time from the Columns table.
 */
#include "ui/CommonPickVariable.h"

#include "ui_CommonPickVariable.h"

#include <array>
#include <set>
#include <string_view>

#include "foundation/ActivityLog.h"
#include "foundation/vb/NumberText.h"
#include "target/CommonVarGatherer.h"
#include "ui/Guarded.h"

namespace ui {
namespace {

// Column 0 holds the facility key and column 1 the variable id; PopFields reads both back by these
// positions.
constexpr std::array<VariablePickerWindow::Column, 14> Columns = {{
    {"FacilID", "facilid"},
    {"varid", "varid"},
    {"Facility", "Facility"},
    {" Var #", "Var #"},
    {"Location Path", "LocPath"},
    {" Var Name", "Var Name"},
    {" Units", "Units"},
    {"Scada Tag", "ScadaTag"},
    {"Statistic", "Stat"},
    {"Track Every", "TrackEvery"},
    {"Type", "Type"},
    {"Description", "Description"},
    {"Scale Factor", "factor"},
    {"Dec Pl", "DecPlaces"},
}};

// A column by its name, found once when building rather than for every cell of every row.
constexpr int column(std::string_view name)
{
    // A linear scan is enough here because it runs only in constant initialisers below.
    for (size_t c = 0; c < Columns.size(); ++c) {
        if (Columns[c].name == name) {
            return static_cast<int>(c);
        }
    }
    // Reaching this throw while evaluating a constexpr initialiser is a compile error, so a
    // misspelt column name cannot build.
    throw "no such column";
}
constexpr int FacilityNameColumn = column("Facility");
constexpr int VarNumberColumn = column("Var #");
constexpr int LocPathColumn = column("LocPath");
constexpr int VarNameColumn = column("Var Name");
constexpr int UnitsColumn = column("Units");
constexpr int ScadaTagColumn = column("ScadaTag");
constexpr int StatColumn = column("Stat");
constexpr int TrackEveryColumn = column("TrackEvery");
constexpr int TypeColumn = column("Type");
constexpr int DescriptionColumn = column("Description");
constexpr int FactorColumn = column("factor");
constexpr int DecPlacesColumn = column("DecPlaces");

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

void log9(const std::string& text)
{
    foundation::LogActivity(text, 9);
}

} // namespace

// With FacilityNameColumn (2) and FactorColumn (12) as the bounds, the search leaves out the key,
// the id and Dec Pl. With a null reader, a default VariableDetailsReader is made.
CommonPickVariable::CommonPickVariable(QWidget* parent, std::unique_ptr<importing::VariableDetailsReader> reader)
    // The search runs over the facility name through the scale factor.
    : VariablePickerWindow({Columns.begin(), Columns.end()}, FacilityNameColumn, FactorColumn, parent)
    , m_reader(reader ? std::move(reader) : std::make_unique<importing::VariableDetailsReader>())
{
    // Changing the facility choice filters the grid again straight away.
    connectGuarded(form().cboFacility, &QComboBox::currentIndexChanged, this, [this] { runFilter(); });
}

CommonPickVariable::~CommonPickVariable() = default;

// The "All" entry carries an empty key.
QString CommonPickVariable::facilityFilter() const
{
    // Keys compare whole: "NORTH" does not show "NORTHEAST".
    return form().cboFacility->currentData().toString();
}

void CommonPickVariable::PreLoadVariables(std::shared_ptr<target::CommonVarGatherer> aVarGatherer)
{
    m_input = std::move(aVarGatherer);
    target::CommonVarGatherer& g = *m_input;
    QComboBox* facilities = form().cboFacility;
    {
        // Blocked so that clearing and refilling the box fires no filter pass before the rows
        // exist.
        const QSignalBlocker quiet(facilities);
        facilities->clear();
        facilities->addItem("All", QString());
    }
    for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
        const std::string key = g.Current_Facility();
        // Without a name hash, the facility's rows and box entry get an empty name.
        const std::string name = g.FacilID2FacilNameHash ? vb::Concat(g.FacilID2FacilNameHash->item(key)) : "";
        for (; !g.EOF_Variable(); g.MoveNext_Variable()) {
            const std::string id = std::to_string(g.Current_Variable());
            log9("Loading " + key + " " + id + " to browser list");
            const int row = addRow(qs(key), qs(id));
            // Every row names its facility, whether or not its database can be read.
            setCell(row, FacilityNameColumn, qs(name));
        }
        // A facility with no name is listed under its key.
        facilities->addItem(qs(name.empty() ? key : name), qs(key));
    }
    facilities->setCurrentIndex(0);
    // The filter is run once by hand, because the index change above may fire no signal.
    runFilter();
    log9("Variable List Loaded");
    PopFields();
    log9("SavedPointer1 = aVarGatherer.FacilID2FacilNameHash complete");
    log9("PerLoadVariables Complete");
}

void CommonPickVariable::PopFields()
{
    log9("In PopFields - " + std::to_string(rowCount()));
    QString openKey;
    bool opened = false;
    std::set<QString> unreadable;
    for (int row = 0; row < rowCount(); ++row) {
        const QString key = cell(row, 0);
        const QString id = cell(row, 1);
        log9("Col 0 is " + key.toStdString());
        log9("Col 1 is " + id.toStdString());
        log9("Loaded thisfacilId " + key.toStdString() + "   thisVarID " + id.toStdString());
        // Rows are walked in order, so a facility opens again when its rows are not adjacent. With
        // rows A, A, B, A, A opens at row 0, B at row 2, and A again at row 3, unless A failed
        // before, in which case the set skips it.
        if (key != openKey) {
            // A facility is tried once; its rows keep only their keys and name when it cannot be opened.
            opened = !unreadable.count(key) && m_reader->openFacility(key.toStdString());
            if (!opened) {
                unreadable.insert(key);
            }
            openKey = key;
        }
        if (opened) {
            // When no record is read for the id, the row keeps only its key, id and facility name.
            if (std::optional<importing::VariableDetails> d = m_reader->ReadVarRec(id.toInt())) {
                log9("PopFields - Adding record " + std::to_string(d->number) + " " + d->location + " " + d->name);
                showDetails(row, *d);
            }
        }
        // Every row is finished, whether or not its details were read.
        finishRow(row);
    }
    // Closed once, after the last row, whichever facility was open.
    m_reader->close();
    sortBy(0, Qt::AscendingOrder, VarNumberColumn);
    log9("PopFields complete");
}

void CommonPickVariable::showDetails(int row, const importing::VariableDetails& d)
{
    setCell(row, VarNumberColumn, QString::number(d.number));
    setCell(row, LocPathColumn, qs(d.location));
    setCell(row, VarNameColumn, qs(d.name));
    setCell(row, UnitsColumn, qs(d.units));
    setCell(row, TrackEveryColumn, qs(d.intervalName));
    setCell(row, TypeColumn, qs(d.typeName));
    setCell(row, DecPlacesColumn, qs(d.decPlaces));
    setCell(row, DescriptionColumn, qs(d.description));
    setCell(row, ScadaTagColumn, qs(d.scadaTag));
    setCell(row, StatColumn, qs(d.statistic));
    // The scale factor is shown as general number text, not in a fixed format.
    setCell(row, FactorColumn, qs(vb::GeneralNumberText(d.scaleFactor)));
}

std::shared_ptr<target::CommonVarGatherer> CommonPickVariable::resultVarGatherer()
{
    return pickedCatalogue(m_input,
                           [](target::CommonVarGatherer& g, const std::string& facility, const std::string& id) {
                               // The id text goes back through CLng, so each picked row is added
                               // under its facility key as a number.
                               g.ADHOCAddVariable(facility, vb::CLng(vb::Variant(id)));
                           });
}

} // namespace ui
