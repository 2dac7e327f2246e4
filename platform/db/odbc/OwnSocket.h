#pragma once

// A descriptor of our own for a socket the driver holds. The driver may close its number at any moment and
// the number then names whatever the process opens next; a duplicate names this socket until we close it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace platform::db::odbc {

class OwnSocket
{
  public:
    OwnSocket() = default;
    // A duplicate of fd while fd still names the socket with this inode; empty otherwise.
    static OwnSocket duplicate(int fd, ino_t inode) noexcept
    {
        OwnSocket own;
        own.m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        struct stat st
        {
        };
        if (own.m_fd >= 0 && (::fstat(own.m_fd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_ino != inode)) {
            own.reset();
        }
        return own;
    }
    ~OwnSocket() { reset(); }
    OwnSocket(OwnSocket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    OwnSocket& operator=(OwnSocket&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int fd() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

  private:
    void reset() noexcept
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    int m_fd = -1;
};

} // namespace platform::db::odbc
