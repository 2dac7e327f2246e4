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
    m_list->setCurrentRow(m_list->count() - 1);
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
