#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NVXTimer.h"
#include "foundation/NVXntSvcCM.h"
#include "ui/LogTextView.h"

class QLabel;

namespace ui {

// The service manager the monitor windows ask: systemd through systemctl (each call cut off after a
// few seconds) unless a test installs another.
std::shared_ptr<foundation::ServiceBackend> serviceBackend();
void setServiceBackend(std::shared_ptr<foundation::ServiceBackend> backend);

// Watches the service that runs this program unattended: its state in a label (refreshed by a status
// timer), start and stop, and the end of its current log file, newest line first, in a text box
// (refreshed by a log timer). The log file is the one the service names in its handle file, and only
// when it is a ".log" file inside the program's log folder. Reports only through ErrorMessage texts.
// Every question to the service manager runs off the window thread; its answer arrives later.
class NVXntSvcWatcher : public QObject
{
    Q_OBJECT

  public:
    static constexpr int DefaultTailSize = 1024;
    // InitServiceControl's reason when no service manager answers (no systemd, a container).
    static constexpr const char* ManagerUnreachable = "Unable to connect to service manager";

    // The state the application folder's service lock tells, for when the manager cannot be asked:
    // "Running, process N, not under the service manager" while a process holds it, else "Unknown".
    static std::string folderLockState();

    explicit NVXntSvcWatcher(QObject* parent = nullptr);
    ~NVXntSvcWatcher() override;

    // The first line of the handle file as it stands now; "" when it cannot be read.
    std::string LastLogFilePath() const;
    // The log file the handle file names, when it may be shown or opened (see above).
    std::optional<std::string> shownLogFile() const;
    void RefreshLog();
    bool InitLogView(LogTextView* outputTextBox, std::string& ErrorMessage);
    // Gets false and the reason at once before Init or for an empty name; otherwise, once the manager
    // has answered, false with the reason when it cannot be reached or knows no such service, else
    // true: the name and the label are kept and the label shows the answer.
    using Answered = std::function<void(bool ok, const std::string& ErrorMessage)>;
    void InitServiceControl(const std::string& LocalNTserviceName, QLabel* StatusLabel, Answered done);
    const std::string& NTserviceNAME() const { return m_serviceName; }
    bool Init(QObject* MainForm);
    void EnableStatusAutoRefresh(int IntervalINseconds);
    // For when the manager cannot be asked: folderLockShown tells the folder lock's state at every interval,
    // so a service started or stopped by hand shows while the window is open; until the manager is asked again.
    void FollowFolderLock(int IntervalINseconds);
    void EnableLogAutoRefresh(int IntervalINseconds, int bufferSizeBytes);
    void StartNTservice();
    void StopNTservice();
    // A start or stop without a service to act on only says why, through controlAnswered.
    bool controlReady() const { return m_initialised && !m_serviceName.empty(); }
    // True while a question to the manager waits for its answer.
    bool busy() const { return m_pending > 0; }

    int tailSize() const { return m_tailSize; }
    foundation::NVXTimer& statusTimer() { return m_myTimer; }
    foundation::NVXTimer& logTimer() { return m_mylogTimer; }
    foundation::NVXTimer& lockTimer() { return m_lockTimer; }

  signals:
    // The label shows a new caption.
    void stateShown(const QString& caption);
    // A start or stop ended: the manager's refusal, or "" when it accepted the request.
    void controlAnswered(const QString& refusal);
    // The folder lock's state (folderLockState()) at a tick of the lock timer.
    void folderLockShown(const QString& state);

  private:
    using Request = void (foundation::NVXntSvcCM::*)(const std::string&, const std::string&);
    void refreshState();
    void showState(const std::string& answer);
    void control(Request request, const std::string& verb);
    // Asks the service manager off the window thread: busy() until the answer is in, however the call ended.
    void ask(std::function<std::function<void()>()> call);
    void myTimer_Timer();
    void mylogTimer_Timer();

    QPointer<QObject> m_owner;
    std::string m_serviceName;
    std::shared_ptr<foundation::NVXntSvcCM> m_control; // shared with the call that runs off the thread
    std::string m_unavailable;                         // why there is no service to act on
    int m_pending = 0;
    QPointer<QLabel> m_statusLabel;
    QPointer<LogTextView> m_output;
    int m_tailSize = DefaultTailSize;
    bool m_initialised = false;
    foundation::NVXTimer m_myTimer;
    foundation::NVXTimer m_mylogTimer;
    foundation::NVXTimer m_lockTimer;
};

} // namespace ui
