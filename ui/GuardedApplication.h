#pragma once

#include <QApplication>

namespace ui {

// The interactive program's application: an exception that escapes an event handler would end the
// program, so the last resort catches it here, logs it at level 0, shows it, and the program goes on.
class GuardedApplication : public QApplication
{
  public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
