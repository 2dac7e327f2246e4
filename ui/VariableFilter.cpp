/*
 * Filters the picker's rows by facility and search key, and sorts them with a number-aware
 * comparison plus an optional ascending second key. withSortCells parses the cells of the sort
 * column and of the second key once, runs the sort or filter, and then drops that cache. Outside
 * that window, compareAt parses each cell again at every comparison.
 */
#include "ui/VariableFilter.h"

namespace ui {

VariableFilter::VariableFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Rows are filtered and sorted when asked, not again on every cell the loading fills.
    setDynamicSortFilter(false);
}

void VariableFilter::setFilter(const QString& facilityKey, const QString& searchText)
{
    // The search is upper-cased to match the upper-case search keys, which makes matching
    // case-insensitive. An unchanged filter returns early so the rows are not filtered again.
    const QString search = searchText.toUpper();
    if (facilityKey == m_facilityKey && search == m_search) {
        return;
    }
    m_facilityKey = facilityKey;
    m_search = search;
    // Rows the filter shows again are put in their sorted places.
    withSortCells(sortColumn(), [this] { invalidateFilter(); });
}

VariableFilter::SortCell VariableFilter::sortCell(const QString& text)
{
    bool isNumber = false;
    // "12" and "1.5" parse as numbers, while "12a" does not and is compared as text.
    const double value = text.toDouble(&isNumber);
    return {text, isNumber ? std::optional<double>(value) : std::nullopt};
}

int VariableFilter::compare(const SortCell& a, const SortCell& b)
{
    if (a.number && b.number) {
        // As numbers, "9" sorts before "10", whereas as text it would sort after. A number
        // compared with text falls back to the case-insensitive text comparison.
        return *a.number < *b.number ? -1 : (*b.number < *a.number ? 1 : 0);
    }
    return QString::compare(a.text, b.text, Qt::CaseInsensitive);
}

int VariableFilter::compareCells(const QString& a, const QString& b)
{
    return compare(sortCell(a), sortCell(b));
}

int VariableFilter::compareAt(const QModelIndex& a, const QModelIndex& b) const
{
    // The cache is indexed by source row, which is what lessThan receives.
    const auto cells = m_sortCells.find(a.column());
    if (cells == m_sortCells.end()) {
        return compareCells(a.data().toString(), b.data().toString());
    }
    return compare(cells->second[static_cast<size_t>(a.row())], cells->second[static_cast<size_t>(b.row())]);
}

void VariableFilter::sort(int column, Qt::SortOrder order)
{
    withSortCells(column, [&] { QSortFilterProxyModel::sort(column, order); });
}

void VariableFilter::withSortCells(int column, const std::function<void()>& work)
{
    const QAbstractItemModel* source = sourceModel();
    // A column of -1 (no sort yet, or no second key), one out of range, or one already cached is
    // skipped. This is why a second key equal to the sort column is read only once.
    for (const int c : {column, m_secondKey}) {
        if (source && c >= 0 && c < source->columnCount() && !m_sortCells.count(c)) {
            std::vector<SortCell>& cells = m_sortCells[c];
            cells.reserve(static_cast<size_t>(source->rowCount()));
            for (int r = 0; r < source->rowCount(); ++r) {
                cells.push_back(sortCell(source->index(r, c).data().toString()));
            }
        }
    }
    work();
    // Cleared afterwards so that later edits to cells are never compared against stale parsed
    // values.
    m_sortCells.clear();
}

bool VariableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex key = sourceModel()->index(sourceRow, FacilityColumn, sourceParent);
    // The facility must equal column 0's text exactly, including letter case.
    if (!m_facilityKey.isEmpty() && key.data().toString() != m_facilityKey) {
        return false;
    }
    return m_search.isEmpty() || key.data(SearchKeyRole).toString().contains(m_search);
}

bool VariableFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int first = compareAt(left, right);
    // The second key breaks ties only when it is set and differs from the sorted column.
    if (first != 0 || m_secondKey < 0 || m_secondKey == left.column()) {
        return first < 0;
    }
    const QModelIndex a = left.siblingAtColumn(m_secondKey);
    const QModelIndex b = right.siblingAtColumn(m_secondKey);
    // A descending sort asks lessThan(right, left); the second key stays ascending all the same.
    return sortOrder() == Qt::DescendingOrder ? compareAt(b, a) < 0 : compareAt(a, b) < 0;
}

} // namespace ui
