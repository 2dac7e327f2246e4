/*
 * Shows a service's state in a label, starts and stops the service, and fills a text box with the
 * tail of its log, all through an NVXntSvcCM shared with calls that run off the window thread.
 * Calls must come in order: Init marks the watcher ready and gives the owner to the three timers.
 * InitServiceControl then keeps the service name only once the manager answers for it. The Enable
 * and Follow calls switch the timers on. Each question goes through ask; the closure it returns
 * applies the answer, and m_unavailable keeps the latest reason that start and stop cannot act.
 */
#include "ui/NVXntSvcWatcher.h"

#include <QLabel>
#include <QPalette>

#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/service/InstanceLock.h"
#include "platform/service/SystemctlBackend.h"
#include "ui/Guarded.h"
#include "ui/ServiceCalls.h"
#include "ui/ServiceMonitorRules.h"

namespace ui {
namespace {

// A manager that does not answer holds up the calls queued behind its question for this long.
constexpr int SystemctlTimeoutMs = 3000;

constexpr const char* NotInitialised = "General Init must be performed before calling InitServiceControl()";

std::shared_ptr<foundation::ServiceBackend>& installedBackend()
{
    static std::shared_ptr<foundation::ServiceBackend> backend;
    return backend;
}

// Error sink for vb::trap: a failed read of the handle file is dropped, and LastLogFilePath then
// returns "".
void ignore(int32_t, const std::string&) {}

} // namespace

// The systemctl backend is built on first use only. A watcher takes the backend in its
// constructor, so setServiceBackend affects only watchers created after it. Installing an empty
// pointer makes the next call build systemctl again.
std::shared_ptr<foundation::ServiceBackend> serviceBackend()
{
    if (!installedBackend()) {
        installedBackend() = std::make_shared<platform::service::SystemctlBackend>(SystemctlTimeoutMs);
    }
    return installedBackend();
}

void setServiceBackend(std::shared_ptr<foundation::ServiceBackend> backend)
{
    installedBackend() = std::move(backend);
}

NVXntSvcWatcher::NVXntSvcWatcher(QObject* parent)
    : QObject(parent)
    , m_control(std::make_shared<foundation::NVXntSvcCM>(serviceBackend()))
{
    m_myTimer.setId("SVCCOM_Status_Timer");
    m_myTimer.setObjectName("SVCCOM_Status_Timer");
    // All three timers stay off until EnableStatusAutoRefresh, EnableLogAutoRefresh or
    // FollowFolderLock switches them on.
    m_myTimer.setEnabled(false);
    m_mylogTimer.setId("SVCCOM_Log_Timer");
    m_mylogTimer.setObjectName("SVCCOM_Log_Timer");
    m_mylogTimer.setEnabled(false);
    connectGuarded(&m_myTimer, &foundation::NVXTimer::Timer, this, &NVXntSvcWatcher::myTimer_Timer);
    connectGuarded(&m_mylogTimer, &foundation::NVXTimer::Timer, this, &NVXntSvcWatcher::mylogTimer_Timer);
    m_lockTimer.setId("SVCCOM_Lock_Timer");
    m_lockTimer.setObjectName("SVCCOM_Lock_Timer");
    m_lockTimer.setEnabled(false);
    connectGuarded(&m_lockTimer, &foundation::NVXTimer::Timer, this, [this] {
        emit folderLockShown(QString::fromStdString(folderLockState()));
    });
}

NVXntSvcWatcher::~NVXntSvcWatcher() = default;

std::string NVXntSvcWatcher::folderLockState()
{
    const long pid = platform::service::InstanceLock::holderOf(vb::AppInfo::path());
    // Only a positive process id counts as a holder; any other value gives "Unknown".
    return pid > 0 ? "Running, process " + std::to_string(pid) + ", not under the service manager" : "Unknown";
}

std::string NVXntSvcWatcher::LastLogFilePath() const
{
    std::string path;
    vb::trap([&] { path = monitor::handleFileLogPath(vb::readFile(foundation::NVXLoggerTXT::handleFilePath())); },
             ignore);
    return path;
}

std::optional<std::string> NVXntSvcWatcher::shownLogFile() const
{
    return monitor::confinedLogPath(LastLogFilePath(), vb::AppInfo::path());
}

void NVXntSvcWatcher::RefreshLog()
{
    if (!m_output) {
        return;
    }
    std::optional<std::string> tail;
    if (const std::optional<std::string> file = shownLogFile()) {
        tail = monitor::readTail(*file, m_tailSize);
    }
    // With no file to show, or no tail read from it, the box gets empty text rather than keeping
    // the previous tail.
    m_output->setLogText(tail ? QString::fromUtf8(monitor::reversedLines(*tail)) : QString());
}

bool NVXntSvcWatcher::InitLogView(LogTextView* outputTextBox, std::string& ErrorMessage)
{
    if (!m_initialised) {
        ErrorMessage = NotInitialised;
        return false;
    }
    m_output = outputTextBox;
    // Log auto-refresh stops here and resumes only when EnableLogAutoRefresh is called again.
    m_mylogTimer.setEnabled(false);
    if (m_output) {
        m_output->clear();
    }
    ErrorMessage.clear();
    RefreshLog();
    return true;
}

void NVXntSvcWatcher::InitServiceControl(const std::string& LocalNTserviceName, QLabel* StatusLabel, Answered done)
{
    // Each failure is also stored in m_unavailable, so a later start or stop reports the same
    // reason through controlAnswered.
    const auto fail = [this](const Answered& answered, const std::string& reason) {
        m_unavailable = reason;
        answered(false, reason);
    };
    if (!m_initialised) {
        fail(done, NotInitialised);
        return;
    }
    m_lockTimer.setEnabled(false);
    const std::string name = vb::Trim(LocalNTserviceName);
    // Clearing the name first makes controlReady false while the question is out: status ticks ask
    // nothing, and start or stop only report m_unavailable until the answer arrives.
    m_serviceName.clear();
    if (name.empty()) {
        fail(done, "Empty service name provided");
        return;
    }
    m_unavailable = "the service manager has not answered yet";
    QPointer<QLabel> label = StatusLabel;
    auto cm = m_control;
    // The outer lambda runs the blocking status query on copies of the backend pointer and the
    // name; only the closure it returns touches the watcher's members.
    ask([this, cm, name, label, done, fail]() -> std::function<void()> {
        const std::string answer = cm->ServiceStatus("", name);
        return [this, answer, name, label, done, fail] {
            // The two error answers are matched as exact strings; any other answer counts as a
            // known service and is shown as its state.
            if (answer == "ERROR: Unable to connect to service manager!") {
                fail(done, ManagerUnreachable);
            } else if (answer == "ERROR: Service not found!") {
                fail(done, "Service not found (" + name + ")");
            } else {
                m_serviceName = name;
                m_statusLabel = label;
                m_unavailable.clear();
                showState(answer);
                done(true, "");
            }
        };
    });
}

bool NVXntSvcWatcher::Init(QObject* MainForm)
{
    m_owner = MainForm;
    m_myTimer.setHWnd(MainForm);
    m_mylogTimer.setHWnd(MainForm);
    m_lockTimer.setHWnd(MainForm);
    m_initialised = true;
    return true;
}

void NVXntSvcWatcher::EnableStatusAutoRefresh(int IntervalINseconds)
{
    if (!controlReady()) {
        return;
    }
    // Seconds become milliseconds: 5 gives a 5000 ms status interval.
    m_myTimer.setInterval(IntervalINseconds * 1000);
    m_myTimer.setEnabled(true);
}

void NVXntSvcWatcher::FollowFolderLock(int IntervalINseconds)
{
    // The lock is followed only after Init and only while no service is kept; once
    // InitServiceControl succeeds, calls here do nothing.
    if (!m_initialised || controlReady()) {
        return;
    }
    m_lockTimer.setInterval(IntervalINseconds * 1000);
    m_lockTimer.setEnabled(true);
}

void NVXntSvcWatcher::EnableLogAutoRefresh(int IntervalINseconds, int bufferSizeBytes)
{
    if (!m_initialised) {
        return;
    }
    m_tailSize = bufferSizeBytes;
    m_mylogTimer.setInterval(IntervalINseconds * 1000);
    m_mylogTimer.setEnabled(true);
}

void NVXntSvcWatcher::control(Request request, const std::string& verb)
{
    if (!controlReady()) {
        // Before Init the reason is NotInitialised; after it, the last reason InitServiceControl
        // stored, for example "Service not found (name)".
        const std::string reason = m_initialised ? m_unavailable : NotInitialised;
        emit controlAnswered(QString::fromStdString("Unable to " + verb + " the service: " + reason));
        return;
    }
    auto cm = m_control;
    const std::string name = m_serviceName;
    ask([this, cm, name, request]() -> std::function<void()> {
        ((*cm).*request)("", name);
        // The refusal is read right after the request and before the status query, so it belongs
        // to this request; the status that follows shows the request's effect on the label.
        const std::string refusal = cm->LastRefusal();
        const std::string answer = cm->ServiceStatus("", name);
        return [this, refusal, answer] {
            emit controlAnswered(QString::fromStdString(refusal));
            showState(answer);
        };
    });
}

void NVXntSvcWatcher::StartNTservice()
{
    control(&foundation::NVXntSvcCM::vbStartService, "start");
}

void NVXntSvcWatcher::StopNTservice()
{
    control(&foundation::NVXntSvcCM::vbStopService, "stop");
}

void NVXntSvcWatcher::refreshState()
{
    // A question still out (a manager that hangs) is not asked again behind itself.
    if (busy()) {
        return;
    }
    auto cm = m_control;
    const std::string name = m_serviceName;
    ask([this, cm, name]() -> std::function<void()> {
        const std::string answer = cm->ServiceStatus("", name);
        return [this, answer] { showState(answer); };
    });
}

void NVXntSvcWatcher::ask(std::function<std::function<void()>()> call)
{
    // The count rises before the question is handed on and falls in the completion callback, so a
    // pending initialisation, start or stop also holds back timer refreshes.
    ++m_pending;
    callServiceManager(this, std::move(call), [this] { --m_pending; });
}

void NVXntSvcWatcher::showState(const std::string& answer)
{
    const monitor::StatusDisplay shown = monitor::statusDisplay(answer);
    if (!m_statusLabel) {
        return;
    }
    const QString caption = QString::fromStdString(shown.caption);
    m_statusLabel->setText(caption);
    // Unchanged keeps the label's current colour; Green paints it green, and any other colour
    // paints it red.
    if (shown.colour != monitor::StatusColour::Unchanged) {
        QPalette palette = m_statusLabel->palette();
        palette.setColor(QPalette::Window,
                         shown.colour == monitor::StatusColour::Green ? QColor(0, 255, 0) : QColor(255, 0, 0));
        // A QLabel paints its Window colour only when automatic background fill is on.
        m_statusLabel->setAutoFillBackground(true);
        m_statusLabel->setPalette(palette);
    }
    emit stateShown(caption);
}

void NVXntSvcWatcher::myTimer_Timer()
{
    if (controlReady()) {
        refreshState();
    }
}

void NVXntSvcWatcher::mylogTimer_Timer()
{
    if (m_initialised) {
        RefreshLog();
    }
}

} // namespace ui
