/*
 * Lists the lines of a CSV variable catalogue so the operator can pick some. Each row keeps the
 * facility key and the whole line. PopFields splits that line on ';' into up to eight columns,
 * from Scada Tag through Var Type. The facility box is hidden, and resultVarGatherer returns the
 * picked lines, unchanged, through a new gatherer.
 */
#include "ui/CommonPickVariableCSV.h"

#include "ui_CommonPickVariable.h"

#include "foundation/ActivityLog.h"
#include "import/CommonVarGathererCSV.h"

namespace ui {
namespace {

const std::vector<VariablePickerWindow::Column> Columns = {
    {"Facility", "facilid"},
    {"varid", "varid"},
    {"Scada Tag", "ScadaTag"},
    {"Start Time", "StartTime"},
    {"Stop Time", "StopTime"},
    {"Int Type", "IntType"},
    {"Statistic", "Stat"},
    {"Scale Factor", "factor"},
    {"Dec Pl", "DecPlaces"},
    {"Var Type", "VarType"},
};
constexpr int FirstField = 2;
// For example "T1;08;17;H;AVG;1;2;F;X" has nine fields: the first eight fill columns 2 to 9 and
// "X" is dropped. A shorter line leaves its later cells empty.
constexpr int FieldCount = 8; // later fields of a longer line have no column

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

CommonPickVariableCSV::CommonPickVariableCSV(QWidget* parent)
    : VariablePickerWindow(Columns, FirstField, FirstField + FieldCount - 1, parent)
{
    setObjectName("CommonPickVariableCSV");
    form().cboFacility->hide();
}

CommonPickVariableCSV::~CommonPickVariableCSV() = default;

void CommonPickVariableCSV::PreLoadVariables(std::shared_ptr<importing::CommonVarGathererCSV> aVarGatherer)
{
    m_input = std::move(aVarGatherer);
    importing::CommonVarGathererCSV& g = *m_input;
    for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
        const std::string key = g.Current_Facility();
        for (; !g.EOF_Variable(); g.MoveNext_Variable()) {
            const std::string line = g.Current_Variable();
            foundation::LogActivity("Loading " + key + " " + line + " to browser list", 9);
            addRow(qs(key), qs(line));
        }
    }
    runFilter();
    PopFields();
    foundation::LogActivity("PreLoadVariables Complete", 9);
}

void CommonPickVariableCSV::PopFields()
{
    for (int row = 0; row < rowCount(); ++row) {
        // Column 1 keeps the raw line, which is what resultVarGatherer hands back.
        const QStringList fields = cell(row, 1).split(';');
        for (int j = 0; j < FieldCount && j < fields.size(); ++j) {
            setCell(row, FirstField + j, fields[j]);
        }
        finishRow(row);
    }
    sortBy(0, Qt::AscendingOrder, -1);
}

std::shared_ptr<importing::CommonVarGathererCSV> CommonPickVariableCSV::resultVarGatherer()
{
    return pickedCatalogue(m_input,
                           [](importing::CommonVarGathererCSV& g, const std::string& facility, std::string line) {
                               // The line is passed back whole, not rebuilt from its cells.
                               g.ADHOCAddVariable(facility, line);
                           });
}

} // namespace ui
