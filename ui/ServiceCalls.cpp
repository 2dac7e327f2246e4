#include "ui/ServiceCalls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <memory>

#include "ui/Guarded.h"

namespace ui {
namespace {

std::atomic<int> g_running{0};

QThreadPool* managerThread()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        // Calls still queued at the end are of no use to anybody.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pool, &QThreadPool::clear);
    }
    return pool;
}

} // namespace

void callServiceManager(QObject* receiver, std::function<std::function<void()>()> call, std::function<void()> settled)
{
    auto alive = std::make_shared<QPointer<QObject>>(receiver);
    managerThread()->start([alive, call = std::move(call), settled = std::move(settled)] {
        std::function<void()> deliver;
        std::exception_ptr failed;
        ++g_running;
        // The worker's boundary: what the call throws must not unwind through the pool's frames; it is
        // reported on the window thread, as a handler's error is.
        try {
            deliver = call();
        } catch (...) {
            failed = std::current_exception();
        }
        --g_running;
        const auto answer = [alive, deliver = std::move(deliver), failed, settled] {
            if (!*alive) {
                return;
            }
            if (settled) {
                settled();
            }
            if (failed) {
                std::rethrow_exception(failed);
            }
            deliver();
        };
        QMetaObject::invokeMethod(QCoreApplication::instance(), guarded(answer), Qt::QueuedConnection);
    });
}

bool serviceManagerCallRunning()
{
    return g_running > 0;
}

} // namespace ui
