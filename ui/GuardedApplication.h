#pragma once

#include <QApplication>

namespace ui {

// The interactive program's application. Each handler of the program's windows catches what it throws at its
// own boundary (ui/Guarded.h); an exception that still escapes one (a handler nobody wrapped) would end the
// program, so the last net catches it here and reports it the same way. By then it has unwound through Qt's
// own frames and skipped their clean-up: a handler that reaches this net is a fault to mend.
class GuardedApplication : public QApplication
{
  public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
