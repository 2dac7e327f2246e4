#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace ui {

class FormOpener;

// Registers the source read test, the service status and service log windows and the last-run viewer
// under the names the main window opens them by.
void registerServiceWindows(FormOpener& forms);

// Where a log window of the given size opens, as the earlier-th further one over its owner's frame (invalid:
// none shown) on a screen whose free area is free, the window manager adding frame around it: centred on the
// owner, each further one a step down and right, made smaller where the free area is smaller, and whole
// inside that area with its frame. The window's own geometry (without the frame).
QRect cascadeGeometry(const QRect& free, const QRect& ownerFrame, QSize size, const QMargins& frame, int earlier);

} // namespace ui
