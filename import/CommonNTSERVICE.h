#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace foundation {
class NVXTimer;
}

namespace importing {

// The service "window": a one-minute timer whose ticks run the unattended import when its wake-up
// time has come. Everything happens on the thread's event loop; the busy flag swallows ticks that
// arrive while an import lets events run.
class CommonNTSERVICE : public QObject
{
    Q_OBJECT

  public:
    // What a tick does besides deciding; the service wires these to the configuration and the runs.
    struct Actions
    {
        std::function<bool()> readConfig;                    // re-reads the configuration file
        std::function<void()> applyVerbosity;                // sets the log verbosity from the file
        std::function<void()> runImport;                     // one automatic import
        std::function<std::string(const std::string&)> item; // a configuration value
        std::function<void(const std::string&)> logSleep;    // writes the sleep line at level 0
        // False once the service must end (its folder is no longer the one it locked); says why itself.
        std::function<bool()> mayGoOn;
        // True once the process is being stopped: no run begins, and one cut short logs no sleep line.
        std::function<bool()> stopping;
    };

    static constexpr int TimerInterval = 60000;
    static constexpr const char* TimerId = "NTService_Scheduler";

    explicit CommonNTSERVICE(Actions actions, QObject* parent = nullptr);
    ~CommonNTSERVICE() override;

    // Computes the first wake-up (what loading the window did).
    void Form_Load();
    // Creates the timer, runs one tick now, then arms the timer.
    void RunNTService();
    void MyMinuteTimer_Timer();
    void ComputeNextWakeUp(bool initial);
    // Whether the wake-up time has come.
    bool IsTimeToRun() const;
    // "Stop": disarms the timer for good.
    void Command1_Click();
    // Whether a tick found that the service must end; serviceEnded() was emitted then.
    bool ended() const { return m_ended; }

    const std::string& caption() const { return m_caption; }
    void setCaption(const std::string& caption) { m_caption = caption; }
    vb::VbDate nextWakeUp() const { return m_nextWakeUp; }
    bool busy() const { return m_busy; }
    foundation::NVXTimer* MyMinuteTimer() const { return m_timer.get(); }

  signals:
    void serviceEnded();

  private:
    // False, after disarming the timer and signalling the end, when the service must not go on.
    bool mayGoOn();
    bool stopping() const;

    Actions m_actions;
    std::unique_ptr<foundation::NVXTimer> m_timer;
    bool m_busy = false;
    bool m_ended = false;
    vb::VbDate m_nextWakeUp;
    std::vector<std::string> m_scheduleNotes; // stored schedule values logged as out of range
    std::string m_caption = "NTSERVICE MODE";
};

// The line the tick logs after each import.
std::string sleepLine(vb::VbDate nextWakeUp);

} // namespace importing
