#pragma once

#include <string>

#include "foundation/ActivityLog.h"

class QListWidget;

namespace ui {

// The main window's activity list as the activity sink. Lines are appended without a repaint per
// line (the list has uniform item sizes; the event loop paints when a run yields), the new line is
// selected (on a shown list once the run yields), and past MaxLines the list starts again empty so a
// long run cannot grow it without end.
class ActivityList : public foundation::ActivitySink
{
  public:
    static constexpr int MaxLines = 20000;

    explicit ActivityList(QListWidget* list);
    void addActivityLine(const std::string& text) override;
    // A line shown in the list only: not logged, not filtered by the verbosity.
    void addDirect(const std::string& text);

  private:
    QListWidget* m_list;
    bool m_selectPending = false;
};

// The installed sink's list, so windows that write straight into it (the connection progress window)
// need no reference to the main window; nullptr when no main window exists.
ActivityList* activityList();
void setActivityList(ActivityList* list);

} // namespace ui
