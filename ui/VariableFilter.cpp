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
    const QString search = searchText.toUpper();
    if (facilityKey == m_facilityKey && search == m_search) {
        return;
    }
    m_facilityKey = facilityKey;
    m_search = search;
    invalidateFilter();
}

int VariableFilter::compareCells(const QString& a, const QString& b)
{
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber) {
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    return QString::compare(a, b, Qt::CaseInsensitive);
}

bool VariableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex key = sourceModel()->index(sourceRow, FacilityColumn, sourceParent);
    if (!m_facilityKey.isEmpty() && key.data().toString() != m_facilityKey) {
        return false;
    }
    return m_search.isEmpty() || key.data(SearchKeyRole).toString().contains(m_search);
}

bool VariableFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int first = compareCells(left.data().toString(), right.data().toString());
    if (first != 0 || m_secondKey < 0 || m_secondKey == left.column()) {
        return first < 0;
    }
    const QString a = left.siblingAtColumn(m_secondKey).data().toString();
    const QString b = right.siblingAtColumn(m_secondKey).data().toString();
    // A descending sort asks lessThan(right, left); the second key stays ascending all the same.
    return sortOrder() == Qt::DescendingOrder ? compareCells(b, a) < 0 : compareCells(a, b) < 0;
}

} // namespace ui
