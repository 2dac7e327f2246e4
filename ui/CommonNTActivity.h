#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class CommonNTActivity;
}

namespace ui {

class NVXntSvcWatcher;

// The end of the service's current log file, newest line first, refreshed by the watcher's log timer.
// A window of its own beside the main window; several may be open, and closing one deletes it.
class CommonNTActivity : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonNTActivity(QWidget* owner = nullptr);
    ~CommonNTActivity() override;

    NVXntSvcWatcher& watcher() { return *m_watcher; }

  private:
    void Form_Load();
    void openLogFile();

    std::unique_ptr<Ui::CommonNTActivity> m_ui;
    NVXntSvcWatcher* m_watcher;
    QLabel* m_panel1;
    QLabel* m_panel2;
};

} // namespace ui
