/*
 * Holds back one TCP socket creation for tests. holdNext installs hold as the process-wide socket
 * seam and arms it; the next IPv4 or IPv6 stream socket any thread asks for then blocks inside
 * hold until release. waiting lets the test see that a call is blocked, and all flags are shared
 * under g_lock.
 */
#include "platform/db/tests/HeldSocket.h"

#include "platform/db/odbc/OpeningSockets.h"

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>

namespace heldsocket {
namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_armed = false;
bool g_waiting = false;

// Before each socket() of the process, the driver's included.
void hold(int domain, int type)
{
    if ((domain != AF_INET && domain != AF_INET6) || (type & 0xf) != SOCK_STREAM) {
        return;
    }
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_armed) {
        // Disarming before the wait means only one socket is held; later calls pass straight
        // through.
        g_armed = false;
        g_waiting = true;
        g_changed.wait(lock, [] { return !g_waiting; });
    }
}

} // namespace

void holdNext()
{
    platform::db::odbc::setSocketSeam(hold);
    const std::lock_guard<std::mutex> lock(g_lock);
    g_armed = true;
}

bool waiting()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_waiting;
}

void release()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    g_armed = false;
    g_waiting = false;
    g_changed.notify_all();
}

} // namespace heldsocket
