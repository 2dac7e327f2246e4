#include "ui/ServiceCalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <utility>

#include "ui/Guarded.h"

#if defined(__SANITIZE_THREAD__)
#define V58237_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define V58237_TSAN 1
#endif
#endif
#ifdef V58237_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace ui {
namespace {

// A call and its answer change threads through the locks inside Qt's thread pool and event queue, which
// ThreadSanitizer cannot see in a Qt built without it. The sanitizer is told of each hand-over instead:
// what one thread did to an object before handedOver(object) comes before what the other does with it
// after takenOver(object). Both are empty in any other build.
void handedOver([[maybe_unused]] void* object)
{
#ifdef V58237_TSAN
    __tsan_release(object);
#endif
}

void takenOver([[maybe_unused]] void* object)
{
#ifdef V58237_TSAN
    __tsan_acquire(object);
#endif
}

std::atomic<int> g_running{0};

// What a call brought back, posted to the window thread. Whoever ends it there (the desk, or Qt
// dropping it at the end) takes it over first.
class Answer : public QEvent
{
  public:
    static QEvent::Type kind()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    Answer(QPointer<QObject> receiver,
           std::function<void()> settled,
           std::function<void()> deliver,
           std::exception_ptr failed)
        : QEvent(kind())
        , m_receiver(std::move(receiver))
        , m_settled(std::move(settled))
        , m_deliver(std::move(deliver))
        , m_failed(std::move(failed))
    {
    }
    ~Answer() override { takenOver(this); }

    void deliver()
    {
        if (!m_receiver) {
            return;
        }
        if (m_settled) {
            m_settled();
        }
        if (m_failed) {
            std::rethrow_exception(m_failed);
        }
        m_deliver();
    }

  private:
    QPointer<QObject> m_receiver;
    std::function<void()> m_settled;
    std::function<void()> m_deliver;
    std::exception_ptr m_failed;
};

// Lives on the window thread and runs the answers posted to it.
class AnswerDesk : public QObject
{
  public:
    using QObject::QObject;

  protected:
    void customEvent(QEvent* event) override
    {
        takenOver(event);
        if (event->type() != Answer::kind()) {
            return;
        }
        auto* answer = static_cast<Answer*>(event);
        runGuarded([answer] { answer->deliver(); });
    }
};

// One call on the manager's thread.
class ManagerCall : public QRunnable
{
  public:
    ManagerCall(QObject* receiver,
                std::function<std::function<void()>()> call,
                std::function<void()> settled,
                QObject* desk)
        : m_receiver(receiver)
        , m_call(std::move(call))
        , m_settled(std::move(settled))
        , m_desk(desk)
    {
    }

    void run() override
    {
        takenOver(this);
        std::function<void()> deliver;
        std::exception_ptr failed;
        ++g_running;
        // The worker's boundary: what the call throws must not unwind through the pool's frames; it is
        // reported on the window thread, as a handler's error is.
        try {
            deliver = m_call();
        } catch (...) {
            failed = std::current_exception();
        }
        --g_running;
        auto* answer = new Answer(std::move(m_receiver), std::move(m_settled), std::move(deliver), failed);
        handedOver(answer);
        QCoreApplication::postEvent(m_desk, answer);
    }

  private:
    QPointer<QObject> m_receiver;
    std::function<std::function<void()>()> m_call;
    std::function<void()> m_settled;
    QObject* m_desk;
};

struct ManagerThread
{
    QPointer<QThreadPool> pool;
    QPointer<AnswerDesk> desk;
};

ManagerThread& managerThread()
{
    static ManagerThread thread;
    if (!thread.pool) {
        QCoreApplication* app = QCoreApplication::instance();
        thread.pool = new QThreadPool(app);
        thread.pool->setMaxThreadCount(1);
        thread.desk = new AnswerDesk(app);
        // Calls still queued at the end are of no use to anybody.
        QObject::connect(app, &QCoreApplication::aboutToQuit, thread.pool, &QThreadPool::clear);
    }
    return thread;
}

} // namespace

void callServiceManager(QObject* receiver, std::function<std::function<void()>()> call, std::function<void()> settled)
{
    ManagerThread& thread = managerThread();
    auto* job = new ManagerCall(receiver, std::move(call), std::move(settled), thread.desk);
    handedOver(job);
    thread.pool->start(job);
}

bool serviceManagerCallRunning()
{
    return g_running > 0;
}

} // namespace ui
