#pragma once

#include <QListWidget>

#include <string>
#include <vector>

#include "foundation/ActivityLog.h"
#include "ui/ActivityList.h"

namespace setup::testing {

// A main window's activity list for as long as it lives: the lines written straight into it and
// those of the activity log.
struct ActivityLines
{
    QListWidget widget;
    ui::ActivityList list{&widget};

    ActivityLines()
    {
        ui::setActivityList(&list);
        foundation::setActivitySink(&list);
    }
    ~ActivityLines()
    {
        foundation::setActivitySink(nullptr);
        ui::setActivityList(nullptr);
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < widget.count(); ++i) {
            out.push_back(widget.item(i)->text().toStdString());
        }
        return out;
    }
};

} // namespace setup::testing
