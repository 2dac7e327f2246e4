#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <string>

namespace foundation {

// A timer that needs no form: while Enabled with an Interval of 1 ms or more it raises Timer on the
// thread's event loop, each time that loop runs after the interval has passed.
class NVXTimer : public QObject
{
    Q_OBJECT

  public:
    explicit NVXTimer(QObject* parent = nullptr);
    ~NVXTimer() override;

    bool Enabled() const { return m_enabled; }
    // Disarms, stores, and arms again when true and Interval is 1 or more.
    void setEnabled(bool value);

    int32_t Interval() const { return m_interval; }
    // Negative values are ignored; otherwise a running timer restarts with the new period.
    void setInterval(int32_t NewInterval);

    QObject* hWnd() const { return m_hWnd; }
    void setHWnd(QObject* owner) { m_hWnd = owner; }

    const std::string& id() const { return m_id; }
    void setId(const std::string& value) { m_id = value; }

    void RaiseTimer();

    bool isArmed() const { return m_timer.isActive(); }
    // Milliseconds until the next expiry; -1 when disarmed.
    int remainingTime() const { return m_timer.remainingTime(); }

  signals:
    void Timer();

  private:
    void onExpiry();

    QTimer m_timer;
    QPointer<QObject> m_hWnd;
    bool m_enabled = false;
    int32_t m_interval = 0;
    std::string m_id;
};

} // namespace foundation
