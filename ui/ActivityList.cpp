#include "ui/ActivityList.h"

#include <QListWidget>

namespace ui {
namespace {
ActivityList* g_list = nullptr;
}

ActivityList::ActivityList(QListWidget* list)
    : m_list(list)
{
    m_list->setUniformItemSizes(true);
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
        QMetaObject::invokeMethod(
            m_list,
            [this] {
                m_selectPending = false;
                m_list->setCurrentRow(m_list->count() - 1);
            },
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
