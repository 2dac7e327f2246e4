#include "platform/db/tests/HeldSocket.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace heldsocket {
namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_armed = false;
bool g_waiting = false;

} // namespace

void holdNext()
{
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

// Takes the place of the C library's socket() for the whole program, the driver included (the executable
// exports it).
extern "C" int socket(int domain, int type, int protocol)
{
    if ((domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_STREAM) {
        std::unique_lock<std::mutex> lock(heldsocket::g_lock);
        if (heldsocket::g_armed) {
            heldsocket::g_armed = false;
            heldsocket::g_waiting = true;
            heldsocket::g_changed.wait(lock, [] { return !heldsocket::g_waiting; });
        }
    }
    return static_cast<int>(::syscall(SYS_socket, domain, type, protocol));
}
