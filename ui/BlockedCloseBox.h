#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace ui {

// The main window's close box while a form waits. On X the window manager's close reaches a window that a
// modal form blocks only as a protocol message, which Qt drops; this filter takes it first, closes the main
// window (which ends the program) and calls the form's wait off. Without a wait the modal form keeps the say.
class BlockedCloseBox : public QAbstractNativeEventFilter
{
  public:
    // Once per application; does nothing off X.
    static void install();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

// Sends a top-level window the window manager's close request, as a click on its close box does; false off X.
bool sendCloseRequest(QWidget* window);

} // namespace ui
