/*
 * Shows facility and variable rows in a QStandardItemModel behind a VariableFilter, and returns
 * the operator's selection. A caller adds each row with addRow, fills its other cells with
 * setCell, and then calls finishRow. finishRow builds the row's search key from the cell text at
 * that moment, so later setCell calls are not searched. Typing in the search box restarts a
 * single-shot timer, and the filter runs once typing pauses. Header clicks sort the rows, and
 * selectedRows maps the view's selection back to model rows.
 */
#include "ui/VariablePickerWindow.h"

#include "ui_CommonPickVariable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "import/CommonProcedures.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"
#include "ui/PickerSupport.h"
#include "ui/VariableFilter.h"

namespace ui {

VariablePickerWindow::VariablePickerWindow(std::vector<Column> columns, int searchFrom, int searchTo, QWidget* parent)
    : ChoiceDialog(parent)
    , m_ui(std::make_unique<Ui::CommonPickVariable>())
    , m_columns(std::move(columns))
    , m_searchFrom(searchFrom)
    , m_searchTo(searchTo)
    , m_rows(new QStandardItemModel(0, static_cast<int>(m_columns.size()), this))
    , m_filter(new VariableFilter(this))
    , m_timer(new QTimer(this))
{
    m_ui->setupUi(this);
    AppIcons().InitForm(this, "selectvar");
    pickers::setUpToolbar(m_ui->myToolBar, [this](const std::string& key) { onKey(key); });
    m_ui->btnClearSearch->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));

    // Header texts come from the UTF-8 header of each column description.
    for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
        m_rows->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(m_columns[c].header));
    }
    m_filter->setSourceModel(m_rows);
    // The view shows the proxy, so view rows differ from model rows after filtering or sorting.
    m_ui->lpVars->setModel(m_filter);
    m_ui->lpVars->horizontalHeader()->setSortIndicatorShown(true);
    m_ui->lpVars->horizontalHeader()->setSectionsClickable(true);
    connectGuarded(
        m_ui->lpVars->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { headerClicked(c); });

    m_timer->setObjectName("Timer1");
    m_timer->setInterval(SearchDelayMs);
    m_timer->setSingleShot(true);
    connectGuarded(m_timer, &QTimer::timeout, this, [this] { runFilter(); });
    // textEdited fires only for the operator's typing. Each keystroke restarts the timer, so the
    // filter runs once typing has paused for SearchDelayMs.
    connect(m_ui->txtSearch, &QLineEdit::textEdited, m_timer, qOverload<>(&QTimer::start));
    // clear() does not emit textEdited, so the pending timer is stopped and the filter runs at
    // once. Clicking on an empty box does nothing.
    connectGuarded(m_ui->btnClearSearch, &QToolButton::clicked, this, [this] {
        if (!m_ui->txtSearch->text().isEmpty()) {
            m_ui->txtSearch->clear();
            m_timer->stop();
            runFilter();
        }
    });
}

VariablePickerWindow::~VariablePickerWindow() = default;

// The name match ignores letter case; -1 means no column has that name.
int VariablePickerWindow::columnOf(const QString& name) const
{
    for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
        if (name.compare(QString::fromUtf8(m_columns[c].name), Qt::CaseInsensitive) == 0) {
            return c;
        }
    }
    return -1;
}

void VariablePickerWindow::headerClicked(int column)
{
    // A second click on a column sorted ascending turns it descending, and any other click sorts
    // ascending. Column 0 breaks ties except when column 0 is itself sorted.
    const bool wasAscending = m_filter->sortColumn() == column && m_filter->sortOrder() == Qt::AscendingOrder;
    sortBy(column, wasAscending ? Qt::DescendingOrder : Qt::AscendingOrder, column == 0 ? -1 : 0);
}

void VariablePickerWindow::runFilter()
{
    m_filter->setFilter(facilityFilter(), m_ui->txtSearch->text());
}

int VariablePickerWindow::rowCount() const
{
    return m_rows->rowCount();
}

// Every column gets an item, even the empty ones, so cell and setCell always find one. Returns the
// new row's model index.
int VariablePickerWindow::addRow(const QString& facility, const QString& variable)
{
    QList<QStandardItem*> items;
    items.reserve(static_cast<int>(m_columns.size()));
    items.append(new QStandardItem(facility));
    items.append(new QStandardItem(variable));
    for (size_t c = 2; c < m_columns.size(); ++c) {
        items.append(new QStandardItem);
    }
    m_rows->appendRow(items);
    return m_rows->rowCount() - 1;
}

QString VariablePickerWindow::cell(int row, int column) const
{
    return m_rows->item(row, column)->text();
}

void VariablePickerWindow::setCell(int row, int column, const QString& text)
{
    m_rows->item(row, column)->setText(text);
}

void VariablePickerWindow::finishRow(int row)
{
    QString key;
    // For example, search columns holding "Plant" and "Flow" give "PLANT\nFLOW\n", and "NTFL"
    // cannot match across them.
    for (int c = m_searchFrom; c <= m_searchTo; ++c) {
        // A line break never occurs in a search typed into one line, so no match spans two cells.
        key += m_rows->item(row, c)->text().toUpper();
        key += QLatin1Char('\n');
    }
    // Stored on the facility column, where filterAcceptsRow reads it.
    m_rows->item(row, VariableFilter::FacilityColumn)->setData(key, VariableFilter::SearchKeyRole);
}

void VariablePickerWindow::sortBy(int column, Qt::SortOrder order, int secondKey)
{
    // The second key is set first because lessThan reads it during the sort. The header indicator
    // is then set to match the sort requested here.
    m_filter->setSecondKey(secondKey);
    m_filter->sort(column, order);
    m_ui->lpVars->horizontalHeader()->setSortIndicator(column, order);
}

std::vector<int> VariablePickerWindow::selectedRows() const
{
    QModelIndexList picked = m_ui->lpVars->selectionModel()->selectedRows();
    // Sorted by view row so the result follows the displayed order, then mapped to model rows for
    // use with cell.
    std::sort(
        picked.begin(), picked.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(picked.size()));
    for (const QModelIndex& index : picked) {
        rows.push_back(m_filter->mapToSource(index).row());
    }
    return rows;
}

void VariablePickerWindow::onKey(const std::string& key)
{
    if (key == "wizard") {
        // "wizard" accepts the dialog with the current selection.
        confirm();
    } else if (key == "cancel") {
        cancel();
    } else if (key == "addall") {
        m_ui->lpVars->selectAll(); // the list holds only the rows that are shown
    } else if (key == "removeall") {
        m_ui->lpVars->clearSelection();
    } else if (key == "help") {
        importing::ShowHelpTopic("12059");
    }
}

} // namespace ui
