#pragma once

#include <QDialog>

#include <memory>

#include <string>

namespace Ui {
class CommonNTControl;
}

namespace ui {

class ElidedLabel;
class NVXntSvcWatcher;

// The state of the service that runs this program unattended, kept up to date by the watcher's status
// timer, with start and stop. Closing only hides the window: its state stays current for the next
// opening. A refused start or stop shows the manager's reason in the status bar, and the rights sentence
// when rights are the cause. While the manager has not answered the state is "Unknown"; when it cannot be
// asked, the state is what the application folder's service lock tells and the status bar says why.
class CommonNTControl : public QDialog
{
    Q_OBJECT

  public:
    explicit CommonNTControl(QWidget* parent = nullptr);
    ~CommonNTControl() override;

    NVXntSvcWatcher& watcher() { return *m_watcher; }

    // The window of this owner, made on first use.
    static CommonNTControl* of(QWidget* owner);
    // Before each opening: asks the manager again when it could not be asked last time or the
    // configured service name has changed since.
    void reopen();

  private:
    void Form_Load();
    void startWatching();
    void showRefusal(const QString& refusal);
    void showUnknown(const QString& reason, const std::string& state = "Unknown");

    std::unique_ptr<Ui::CommonNTControl> m_ui;
    NVXntSvcWatcher* m_watcher;
    ElidedLabel* m_panel1;
    ElidedLabel* m_panel2;
    std::string m_watchedName;
};

} // namespace ui
