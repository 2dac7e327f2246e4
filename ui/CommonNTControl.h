#pragma once

#include <QDialog>

#include <memory>

class QLabel;

namespace Ui {
class CommonNTControl;
}

namespace ui {

class NVXntSvcWatcher;

// The state of the service that runs this program unattended, kept up to date by the watcher's status
// timer, with start and stop. Closing only hides the window: its state stays current for the next
// opening. A refused start or stop shows the manager's reason in the status bar.
class CommonNTControl : public QDialog
{
    Q_OBJECT

  public:
    explicit CommonNTControl(QWidget* parent = nullptr);
    ~CommonNTControl() override;

    NVXntSvcWatcher& watcher() { return *m_watcher; }

    // The window of this owner, made on first use.
    static CommonNTControl* of(QWidget* owner);

  private:
    void Form_Load();
    void showRefusal(const QString& refusal);

    std::unique_ptr<Ui::CommonNTControl> m_ui;
    NVXntSvcWatcher* m_watcher;
    QLabel* m_panel1;
    QLabel* m_panel2;
};

} // namespace ui
