#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ui {

// The variable picker's view of its rows: the facility and search filters and a two-key sort.
// A row keeps the upper-case text of its searched columns under SearchKeyRole (in column 0), built
// once when the row is filled, so a search is one comparison per row.
class VariableFilter : public QSortFilterProxyModel
{
    Q_OBJECT

  public:
    static constexpr int SearchKeyRole = Qt::UserRole + 1;
    static constexpr int FacilityColumn = 0;

    explicit VariableFilter(QObject* parent = nullptr);

    // An empty facility key shows every facility; an empty search text searches nothing.
    void setFilter(const QString& facilityKey, const QString& searchText);
    // The column that orders rows equal in the sorted column, always ascending; -1 for none.
    void setSecondKey(int column) { m_secondKey = column; }
    int secondKey() const { return m_secondKey; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Numbers compare as numbers, other texts regardless of letter case.
    static int compareCells(const QString& a, const QString& b);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    // A cell as a sort compares it: its text, and its value when the text is a number.
    struct SortCell
    {
        QString text;
        std::optional<double> number;
    };
    static SortCell sortCell(const QString& text);
    static int compare(const SortCell& a, const SortCell& b);
    int compareAt(const QModelIndex& a, const QModelIndex& b) const;
    // Runs work (a sort, or a filter that puts rows back in order) with the cells of the column and of
    // the second key read and parsed once, not again at each of their comparisons.
    void withSortCells(int column, const std::function<void()>& work);

    // The sort's two columns by source row while withSortCells runs.
    std::map<int, std::vector<SortCell>> m_sortCells;
    QString m_facilityKey;
    QString m_search; // upper case
    int m_secondKey = -1;
};

} // namespace ui
