#include "import/CommonNTSERVICE.h"

#include "foundation/ActivityLog.h"
#include "foundation/NVXTimer.h"
#include "import/WakeUpSchedule.h"

namespace importing {

std::string sleepLine(vb::VbDate nextWakeUp)
{
    return "Going to Sleep mode. Will next wake up at : " + vb::LogDateText(nextWakeUp);
}

CommonNTSERVICE::CommonNTSERVICE(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
}

CommonNTSERVICE::~CommonNTSERVICE() = default;

void CommonNTSERVICE::Form_Load()
{
    ComputeNextWakeUp(true);
}

void CommonNTSERVICE::RunNTService()
{
    m_timer = std::make_unique<foundation::NVXTimer>();
    m_timer->setHWnd(this);
    m_timer->setInterval(TimerInterval);
    m_timer->setId(TimerId);
    connect(m_timer.get(), &foundation::NVXTimer::Timer, this, &CommonNTSERVICE::MyMinuteTimer_Timer);
    MyMinuteTimer_Timer();
    m_timer->setEnabled(true);
}

void CommonNTSERVICE::MyMinuteTimer_Timer()
{
    if (m_busy || m_ended) {
        return;
    }
    m_busy = true;
    struct ClearBusy
    {
        bool& busy;
        ~ClearBusy() { busy = false; }
    } clearBusy{m_busy};
    if (stopping() || !mayGoOn() || !IsTimeToRun()) {
        return;
    }
    // The file is read before the next wake-up is computed: a schedule saved since the last run counts
    // from this run on. An unreadable file skips the run; the wake-up still moves on.
    const bool read = m_actions.readConfig();
    ComputeNextWakeUp(false);
    if (read) {
        m_actions.applyVerbosity();
        m_actions.runImport();
        // A run whose folder was taken from under it stopped before its commit.
        if (!mayGoOn() || stopping()) {
            return;
        }
        m_actions.logSleep(sleepLine(m_nextWakeUp));
    }
}

bool CommonNTSERVICE::mayGoOn()
{
    if (!m_actions.mayGoOn || m_actions.mayGoOn()) {
        return true;
    }
    Command1_Click();
    m_ended = true;
    emit serviceEnded();
    return false;
}

bool CommonNTSERVICE::stopping() const
{
    return m_actions.stopping && m_actions.stopping();
}

void CommonNTSERVICE::ComputeNextWakeUp(bool initial)
{
    std::vector<std::string> notes;
    m_nextWakeUp = computeNextWakeUp(ScheduleSettings::read(m_actions.item, &notes), initial, vb::Now());
    // Said once while the stored values stay the same, not at every wake-up.
    if (notes != m_scheduleNotes) {
        for (const std::string& note : notes) {
            foundation::LogActivity("WARNING : " + note, 0);
        }
        m_scheduleNotes = std::move(notes);
    }
}

bool CommonNTSERVICE::IsTimeToRun() const
{
    return vb::compareDates(vb::Now(), m_nextWakeUp) >= 0;
}

void CommonNTSERVICE::Command1_Click()
{
    if (m_timer) {
        m_timer->setEnabled(false);
    }
}

} // namespace importing
