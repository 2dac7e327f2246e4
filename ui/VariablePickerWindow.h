#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "foundation/vb/VbError.h"
#include "ui/ChoiceDialog.h"

class QStandardItemModel;
class QTimer;

namespace Ui {
class CommonPickVariable;
}

namespace ui {

class VariableFilter;

// What both variable pickers share: the toolbar, the search box with its delay, the row list with its
// filter, selection and header sorting. The pickers fill the rows and build the result.
class VariablePickerWindow : public ChoiceDialog
{
    Q_OBJECT

  public:
    struct Column
    {
        const char* header;
        const char* name;
    };
    static constexpr int SearchDelayMs = 600;

    ~VariablePickerWindow() override;

    // A column by its name, regardless of letter case; -1 for none.
    int columnOf(const QString& name) const;
    // A header click: the column sorts ascending, or descending when it already sorted ascending;
    // column 0 orders equal rows.
    void headerClicked(int column);
    // Runs the search and facility filter now; rows filtered out lose their selection.
    void runFilter();

  protected:
    VariablePickerWindow(std::vector<Column> columns, int searchFrom, int searchTo, QWidget* parent);

    Ui::CommonPickVariable& form() { return *m_ui; }
    const Ui::CommonPickVariable& form() const { return *m_ui; }
    int rowCount() const;
    int addRow(const QString& facility, const QString& variable);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    // Keeps the upper-case text of the searched columns; after a row's cells are filled.
    void finishRow(int row);
    void sortBy(int column, Qt::SortOrder order, int secondKey);
    // The rows the operator selected, in the order the list shows them.
    std::vector<int> selectedRows() const;
    // The facility whose rows alone are shown; empty for all.
    virtual QString facilityFilter() const { return {}; }

    // A new catalogue of the selected rows (add puts one row into it) with the input's collector, facility
    // names, last runs and lock dates, so a picked run keeps them; nullptr when a row cannot be added.
    template <class Gatherer, class AddRow>
    std::shared_ptr<Gatherer> pickedCatalogue(const std::shared_ptr<Gatherer>& input, AddRow add) const
    {
        if (!input) {
            return nullptr;
        }
        auto result = std::make_shared<Gatherer>();
        try {
            for (int row : selectedRows()) {
                add(*result, cell(row, 0).toStdString(), cell(row, 1).toStdString());
            }
        } catch (const vb::VbError&) {
            return nullptr;
        }
        result->FacilID2FacilNameHash = input->FacilID2FacilNameHash;
        result->FacilID2ainfoHash = input->FacilID2ainfoHash;
        result->LookupLastRun = input->LookupLastRun;
        result->CopyCollectorInfo(*input);
        return result;
    }

  private:
    void onKey(const std::string& key);

    std::unique_ptr<Ui::CommonPickVariable> m_ui;
    std::vector<Column> m_columns;
    int m_searchFrom;
    int m_searchTo;
    QStandardItemModel* m_rows;
    VariableFilter* m_filter;
    QTimer* m_timer;
};

} // namespace ui
