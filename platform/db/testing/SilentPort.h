#pragma once

// A port on 127.0.0.1 that takes connections and never says a word: a server that accepted and froze.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::db::testing {

class SilentPort
{
  public:
    // On a loopback address and port of its choice (a port the system picks when 0).
    explicit SilentPort(const char* at = "127.0.0.1", uint16_t port = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, at, &address.sin_addr);
        address.sin_port = htons(port);
        m_address = address.sin_addr;
        socklen_t size = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_fd, 256) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { close(); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int port() const { return m_port; } // 0 when no port could be had

    // A client socket connected to it (-1 on failure), and the server's end of such a connection.
    int connect() const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = m_address;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    int accept() const { return ::accept(m_fd, nullptr, nullptr); }

    // Whether a client that connected has hung up without the server saying a word.
    bool clientHungUp()
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            m_taken.push_back(fd);
        }
        char byte = 0;
        return std::any_of(
            m_taken.begin(), m_taken.end(), [&](int fd) { return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0; });
    }

    // Connections still waiting to be taken are reset: an opening in progress fails at once.
    void close()
    {
        for (int fd : m_taken) {
            ::close(fd);
        }
        m_taken.clear();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

  private:
    int m_fd;
    in_addr m_address{};
    int m_port = 0;
    std::vector<int> m_taken; // connections clientHungUp() took
};

} // namespace platform::db::testing
