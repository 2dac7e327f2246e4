#pragma once

#include <QStatusBar>
#include <QString>

#include "ui/ElidedLabel.h"

namespace ui {

// Panel n of a window's status bar ("SB_panel<n>"), a sunken text field; the first one stretches.
inline ElidedLabel* addStatusPanel(QStatusBar* bar, int n)
{
    auto* panel = new ElidedLabel(bar);
    panel->setObjectName(QStringLiteral("SB_panel%1").arg(n));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(panel, n == 1 ? 1 : 2);
    return panel;
}

} // namespace ui
