#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace platform::db {
class Connection;
}
namespace Ui {
class CommonUIConnectProgress;
}

namespace ui {

// The notice shown while a target connection opens. Shown modally with ConnectOnActivate set, it opens
// Connection itself once it is up, keeps the outcome in Connected and ErrorText and hides, which ends
// the modal show. Shown without waiting it only displays; its caller opens the connection. Either way
// its Cancel (Escape, the close box) calls the opening off, which then fails with error 18.
class CommonUIConnectProgress : public QDialog
{
    Q_OBJECT

  public:
    explicit CommonUIConnectProgress(QWidget* parent = nullptr);
    ~CommonUIConnectProgress() override;

    bool ConnectOnActivate = false;
    platform::db::Connection* Connection = nullptr; // not owned
    std::string ErrorText;                          // "number - description", never a password
    bool Connected = false;

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void connectOnce();
    // Opens the connection with lines in the activity list; never throws.
    void ConnectWithProgress(platform::db::Connection& cnn, std::string& errorText, bool& ok);

    std::unique_ptr<Ui::CommonUIConnectProgress> m_ui;
    bool m_attempted = false;
};

// Installs the window as the target layer's connection progress (both ways of opening).
void installConnectionProgress();

// While a call waits on a server, the controls of the form that made it (the modal window on top) are
// disabled, so that it can neither start a second call nor be closed under the first; the pointer shows the
// wait. Its close box and Escape call an opening, an HTTP exchange or a cancellable read off, and such a wait
// shows, after a moment, a strip at the form's foot that says so, with a Cancel button.
void installBusyForms();

} // namespace ui
