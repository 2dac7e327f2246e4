#include "import/tests/TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <chrono>
#include <stdexcept>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

TcpProxy::TcpProxy(uint16_t backendPort)
    : m_backendPort(backendPort)
{
    listen();
}

TcpProxy::~TcpProxy()
{
    m_stopping = true;
    cut();
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        relays.swap(m_relays);
    }
    for (std::thread& t : relays) {
        t.join();
    }
}

void TcpProxy::listen()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(m_port);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0) {
        throw std::runtime_error("proxy cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void TcpProxy::acceptLoop()
{
    const int listener = m_listener;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) < 0 || m_listener != listener) {
            return;
        }
        if (!(p.revents & POLLIN)) {
            continue;
        }
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

void TcpProxy::relay(int client)
{
    const int generation = m_generation;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(m_backendPort);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
    }
    char buffer[16384];
    for (;;) {
        if (m_generation != generation) {
            break;
        }
        if (m_frozen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) < 0) {
            break;
        }
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                closed = n <= 0 || ::write(p[1 - i].fd, buffer, static_cast<size_t>(n)) != n;
            }
        }
        if (closed) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_sockets, client);
        std::erase(m_sockets, server);
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

void TcpProxy::cut()
{
    ++m_generation;
    const int listener = m_listener;
    m_listener = -1;
    if (listener >= 0) {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_sockets) {
        ::shutdown(fd, SHUT_RDWR);
    }
    m_sockets.clear();
}

void TcpProxy::restore()
{
    if (m_listener < 0 && !m_stopping) {
        listen();
    }
}
