/*
 * Wraps a repeating QTimer whose timeouts pass through onExpiry, which logs entry and exit around
 * raising the Timer signal; setEnabled and setInterval both route through the same stop-then-start
 * logic.
 */
#include "foundation/NVXTimer.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXguid.h"

namespace foundation {

NVXTimer::NVXTimer(QObject* parent)
    : QObject(parent)
    , m_id(NVXguid::GetNewGUID())
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &NVXTimer::onExpiry);
}

NVXTimer::~NVXTimer()
{
    m_timer.stop();
}

void NVXTimer::setEnabled(bool value)
{
    // Stopping first means that calling setEnabled(true) again restarts the full period.
    if (m_enabled) {
        m_timer.stop();
    }
    m_enabled = value;
    // An interval of 0 leaves the timer disarmed even while Enabled is true.
    if (m_enabled && m_interval >= 1) {
        m_timer.start(m_interval);
    }
}

void NVXTimer::setInterval(int32_t NewInterval)
{
    if (NewInterval < 0) {
        return;
    }
    m_interval = NewInterval;
    setEnabled(m_enabled);
}

void NVXTimer::RaiseTimer()
{
    emit Timer();
}

void NVXTimer::onExpiry()
{
    // A handler may release this timer, so the exit line must not read a member.
    const std::string id = m_id;
    AppLog().WriteLog(id + " callback entered.", 2);
    RaiseTimer();
    AppLog().WriteLog(id + " callback exited.", 2);
}

} // namespace foundation
