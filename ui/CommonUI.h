#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

#include "ui/ActivityList.h"

class QAction;

namespace Ui {
class CommonUI;
}

namespace ui {

class ElidedLabel;
class FormOpener;

// The import runs the main window starts; the program passes the engine's entries, tests record them.
struct ImportCommands
{
    std::function<void(bool TestMode)> importAll;
    std::function<void(bool TestMode)> importSelected;
    std::function<void(bool TestMode)> importAllFromCsv;
    std::function<void(bool TestMode)> importSelectedFromCsv;

    static ImportCommands engine();
};

// Which commands the CSV-input mode leaves enabled, and the caption of the "selectvar" button.
struct MenuMode
{
    bool targetCommands = true; // the commands that need the target database
    bool selectVar = true;
    std::string selectVarCaption;
};
MenuMode menuModeFor(bool csvInput, bool csvVarListFromVey);

// The main window of interactive mode: menus, toolbar, the activity list and a status line. Each command
// calls a run entry or opens a form; while a run or a command that waits on a server is active the
// import, connection and configuration commands are disabled, and Exit asks the run to stop before the
// program ends.
class CommonUI : public QMainWindow
{
    Q_OBJECT

  public:
    CommonUI(ImportCommands commands, const FormOpener& forms, QWidget* parent = nullptr);
    ~CommonUI() override;

    void Form_Load();
    void ApplyModeToMenus();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void connectCommands();
    void onCommand(QAction* action, std::function<void()> command);
    void runImport(const std::function<void()>& run);
    void openForm(const std::string& name, bool reapplyMode = false);
    void openHelp(const std::string& topic);
    void testTargetConnection();
    void saveConfiguration();
    void uploadDefinition();
    void openWebPage(const std::string& title, const std::string& lines, const std::string& url);
    void exitProgram();
    void setRunning(bool running);
    bool busy() const;
    // Runs a command that waits on a server with the commands that would start another run or wait
    // disabled; refused while one runs.
    void whileWaiting(const std::function<void()>& command);

    std::unique_ptr<Ui::CommonUI> m_ui;
    ImportCommands m_commands;
    const FormOpener& m_forms;
    ActivityList m_activity;
    ElidedLabel* m_path;
    bool m_running = false;
    int m_waits = 0;
    bool m_quitAfterRun = false;
};

} // namespace ui
