#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class CommonNTActivity;
}

namespace ui {

class ElidedLabel;
class NVXntSvcWatcher;

// The end of the service's current log file, newest line first, refreshed by the watcher's log timer.
// A window of its own beside the main window; several may be open, and closing one deletes it. The log
// needs nothing from the service manager: it is shown even when the manager cannot be asked.
class CommonNTActivity : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonNTActivity(QWidget* owner = nullptr);
    ~CommonNTActivity() override;

    NVXntSvcWatcher& watcher() { return *m_watcher; }

  private:
    void Form_Load();
    // Opens the service's log with the desktop's program for it (xdg-open); when there is none or it
    // fails, shows the file in a window of its own; without a log file, says why.
    void openLogFile();
    void showLogFile(const std::string& file);

    std::unique_ptr<Ui::CommonNTActivity> m_ui;
    NVXntSvcWatcher* m_watcher;
    ElidedLabel* m_panel1;
    ElidedLabel* m_panel2;
};

} // namespace ui
