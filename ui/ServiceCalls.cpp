#include "ui/ServiceCalls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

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

void callServiceManager(QObject* receiver, std::function<std::function<void()>()> call)
{
    auto alive = std::make_shared<QPointer<QObject>>(receiver);
    managerThread()->start([alive, call = std::move(call)] {
        ++g_running;
        std::function<void()> deliver = call();
        --g_running;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, deliver = std::move(deliver)] {
                if (*alive) {
                    deliver();
                }
            },
            Qt::QueuedConnection);
    });
}

bool serviceManagerCallRunning()
{
    return g_running > 0;
}

} // namespace ui
