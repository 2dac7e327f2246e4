#include "ui/ActivityList.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QToolTip>

#include "ui/Guarded.h"

namespace ui {
namespace {
ActivityList* g_list = nullptr;

// A line cut at the list's right edge is shown whole in its tooltip; elsewhere the list's own tooltip.
class WholeLineTips : public QObject
{
  public:
    explicit WholeLineTips(QListWidget* list)
        : QObject(list)
        , m_list(list)
    {
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip) {
            return false;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        const QListWidgetItem* item = m_list->itemAt(help->pos());
        if (!item || m_list->visualItemRect(item).left() + m_list->fontMetrics().horizontalAdvance(item->text()) <=
                         m_list->viewport()->width()) {
            return false;
        }
        // Rich text wraps, so a line of any length fits the screen.
        QToolTip::showText(help->globalPos(), "<p>" + item->text().toHtmlEscaped() + "</p>", m_list->viewport());
        return true;
    }

  private:
    QListWidget* m_list;
};

} // namespace

ActivityList::ActivityList(QListWidget* list)
    : m_list(list)
{
    m_list->setUniformItemSizes(true);
    m_list->viewport()->installEventFilter(new WholeLineTips(m_list));
    // Ctrl+C and the context menu copy the chosen lines whole.
    auto* copy = new QAction(QObject::tr("Copy"), m_list);
    copy->setObjectName("copyActivityLines");
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connectGuarded(copy, &QAction::triggered, m_list, [list = m_list] {
        QStringList lines;
        for (const QListWidgetItem* item : list->selectedItems()) {
            lines << item->text();
        }
        if (!lines.isEmpty()) {
            QGuiApplication::clipboard()->setText(lines.join('\n'));
        }
    });
    m_list->addAction(copy);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ActivityList::addActivityLine(const std::string& text)
{
    addDirect(text);
}

void ActivityList::addDirect(const std::string& text)
{
    m_list->addItem(QString::fromStdString(text));
    if (m_list->count() > MaxLines) {
        m_list->clear();
        return;
    }
    if (!m_list->isVisible()) {
        m_list->setCurrentRow(m_list->count() - 1);
        return;
    }
    // Every added line invalidates a visible list's layout, and moving the current row lays all lines out
    // again: per line that grows with the list. The last line is selected once the event loop runs instead,
    // before the list paints.
    if (!m_selectPending) {
        m_selectPending = true;
        QMetaObject::invokeMethod(m_list,
                                  guarded([this] {
                                      m_selectPending = false;
                                      m_list->setCurrentRow(m_list->count() - 1);
                                  }),
                                  Qt::QueuedConnection);
    }
}

ActivityList* activityList()
{
    return g_list;
}

void setActivityList(ActivityList* list)
{
    g_list = list;
}

} // namespace ui
