#include "ui/NVXntSvcWatcher.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/service/SystemctlBackend.h"
#include "ui/ServiceMonitorRules.h"

namespace ui {
namespace {

// A status poll runs on the window thread: a manager that does not answer must not freeze it long.
constexpr int SystemctlTimeoutMs = 3000;

constexpr const char* NotInitialised = "General Init must be performed before calling InitServiceControl()";

std::shared_ptr<foundation::ServiceBackend>& installedBackend()
{
    static std::shared_ptr<foundation::ServiceBackend> backend;
    return backend;
}

void ignore(int32_t, const std::string&) {}

} // namespace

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
    , m_control(serviceBackend())
{
    m_myTimer.setId("SVCCOM_Status_Timer");
    m_myTimer.setObjectName("SVCCOM_Status_Timer");
    m_myTimer.setEnabled(false);
    m_mylogTimer.setId("SVCCOM_Log_Timer");
    m_mylogTimer.setObjectName("SVCCOM_Log_Timer");
    m_mylogTimer.setEnabled(false);
    connect(&m_myTimer, &foundation::NVXTimer::Timer, this, &NVXntSvcWatcher::myTimer_Timer);
    connect(&m_mylogTimer, &foundation::NVXTimer::Timer, this, &NVXntSvcWatcher::mylogTimer_Timer);
}

NVXntSvcWatcher::~NVXntSvcWatcher() = default;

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
    m_output->setPlainText(tail ? QString::fromUtf8(monitor::reversedLines(*tail)) : QString());
}

bool NVXntSvcWatcher::InitLogView(QPlainTextEdit* outputTextBox, std::string& ErrorMessage)
{
    if (!m_initialised) {
        ErrorMessage = NotInitialised;
        return false;
    }
    m_output = outputTextBox;
    m_mylogTimer.setEnabled(false);
    if (m_output) {
        m_output->clear();
    }
    ErrorMessage.clear();
    RefreshLog();
    return true;
}

bool NVXntSvcWatcher::InitServiceControl(const std::string& LocalNTserviceName,
                                         QLabel* StatusLabel,
                                         std::string& ErrorMessage)
{
    if (!m_initialised) {
        ErrorMessage = NotInitialised;
        return false;
    }
    const std::string name = vb::Trim(LocalNTserviceName);
    if (name.empty()) {
        ErrorMessage = "Empty service name provided";
        return false;
    }
    const std::string answer = m_control.ServiceStatus("", name);
    if (answer == "ERROR: Unable to connect to service manager!") {
        ErrorMessage = "Unable to connect to service manager";
        return false;
    }
    if (answer == "ERROR: Service not found!") {
        ErrorMessage = "Service not found (" + name + ")";
        return false;
    }
    m_serviceName = name;
    m_statusLabel = StatusLabel;
    ErrorMessage.clear();
    refreshState();
    return true;
}

bool NVXntSvcWatcher::Init(QObject* MainForm)
{
    m_owner = MainForm;
    m_myTimer.setHWnd(MainForm);
    m_mylogTimer.setHWnd(MainForm);
    m_initialised = true;
    return true;
}

void NVXntSvcWatcher::EnableStatusAutoRefresh(int IntervalINseconds)
{
    if (!controlReady()) {
        return;
    }
    m_myTimer.setInterval(IntervalINseconds * 1000);
    m_myTimer.setEnabled(true);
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

void NVXntSvcWatcher::control(void (foundation::NVXntSvcCM::*request)(const std::string&, const std::string&))
{
    if (!controlReady()) {
        return;
    }
    (m_control.*request)("", m_serviceName);
    emit controlAnswered(QString::fromStdString(m_control.LastRefusal()));
    refreshState();
}

void NVXntSvcWatcher::StartNTservice()
{
    control(&foundation::NVXntSvcCM::vbStartService);
}

void NVXntSvcWatcher::StopNTservice()
{
    control(&foundation::NVXntSvcCM::vbStopService);
}

void NVXntSvcWatcher::refreshState()
{
    const monitor::StatusDisplay shown = monitor::statusDisplay(m_control.ServiceStatus("", m_serviceName));
    if (!m_statusLabel) {
        return;
    }
    const QString caption = QString::fromStdString(shown.caption);
    m_statusLabel->setText(caption);
    if (shown.colour != monitor::StatusColour::Unchanged) {
        QPalette palette = m_statusLabel->palette();
        palette.setColor(QPalette::Window,
                         shown.colour == monitor::StatusColour::Green ? QColor(0, 255, 0) : QColor(255, 0, 0));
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
