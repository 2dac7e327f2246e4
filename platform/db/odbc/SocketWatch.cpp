#include "platform/db/odbc/SocketWatch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::db::odbc {
namespace {

std::atomic<uint32_t> g_tick{0};

// One watcher per process, never destroyed: connections held in statics may still unregister while the
// process ends. A child made by fork() has no watcher thread; its first watched socket starts one.
class Watcher
{
  public:
    static Watcher& instance()
    {
        static Watcher* const watcher = new Watcher;
        return *watcher;
    }

    void add(const std::shared_ptr<WatchedSocket>& socket)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_sockets.push_back(socket);
        if (m_pid != ::getpid()) {
            m_pid = ::getpid();
            std::thread([this] { run(); }).detach();
        }
    }

  private:
    void run()
    {
        const pid_t pid = ::getpid();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint32_t tick = g_tick.fetch_add(1, std::memory_order_relaxed) + 1;
            std::vector<std::shared_ptr<WatchedSocket>> alive;
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                if (m_pid != pid) {
                    return;
                }
                std::erase_if(m_sockets, [](const std::weak_ptr<WatchedSocket>& s) { return s.expired(); });
                for (const auto& s : m_sockets) {
                    if (auto socket = s.lock()) {
                        alive.push_back(std::move(socket));
                    }
                }
            }
            for (const auto& socket : alive) {
                socket->look(tick);
            }
        }
    }

    std::mutex m_lock;
    std::vector<std::weak_ptr<WatchedSocket>> m_sockets;
    pid_t m_pid = 0; // the process whose thread watches
};

} // namespace

WatchedSocket::WatchedSocket(OwnSocket socket, bool tcp, int32_t limitSeconds)
    : m_socket(std::move(socket))
    , m_tcp(tcp)
    , m_limit(static_cast<uint32_t>(limitSeconds))
{
}

void WatchedSocket::callBegins() noexcept
{
    m_since.store(g_tick.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_calling.store(true, std::memory_order_release);
}

void WatchedSocket::look(uint32_t tick) noexcept
{
    // A whole limit of seconds must have passed: the call may have begun just before a tick.
    if (!m_calling.load(std::memory_order_acquire) || m_shutDown.load(std::memory_order_relaxed) ||
        tick - m_since.load(std::memory_order_relaxed) <= m_limit) {
        return;
    }
    if (m_tcp) {
        // Silent means no data either way for the whole limit: a long answer still arriving is no silence.
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(m_socket.fd(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
            return;
        }
        const uint64_t limitMs = uint64_t{m_limit} * 1000;
        if (info.tcpi_last_data_recv < limitMs || info.tcpi_last_data_sent < limitMs) {
            return;
        }
    }
    if (!m_calling.load(std::memory_order_acquire)) {
        return;
    }
    m_shutDown.store(true, std::memory_order_release);
    ::shutdown(m_socket.fd(), SHUT_RDWR);
}

std::shared_ptr<WatchedSocket> SocketWatch::watch(OwnSocket socket, bool tcp, int32_t limitSeconds)
{
    auto watched = std::make_shared<WatchedSocket>(std::move(socket), tcp, limitSeconds);
    Watcher::instance().add(watched);
    return watched;
}

uint32_t SocketWatch::tick() noexcept
{
    return g_tick.load(std::memory_order_relaxed);
}

} // namespace platform::db::odbc
