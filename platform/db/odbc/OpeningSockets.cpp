#include "platform/db/odbc/OpeningSockets.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace platform::db::odbc {
namespace {

struct Socket
{
    int fd;
    ino_t inode;
    bool tcp;
};

// The process's stream sockets (TCP and local): descriptor, inode and whether it is TCP.
std::vector<Socket> streamSockets()
{
    std::vector<Socket> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return found;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) {
            continue;
        }
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
        if (text.rfind("socket:[", 0) != 0) {
            continue;
        }
        int domain = 0;
        int type = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
            (domain != AF_INET && domain != AF_INET6 && domain != AF_UNIX)) {
            continue;
        }
        size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
            continue;
        }
        found.push_back({fd, static_cast<ino_t>(std::strtoull(text.c_str() + 8, nullptr, 10)), domain != AF_UNIX});
    }
    ::closedir(dir);
    return found;
}

} // namespace

void OpeningSockets::begin()
{
    std::set<ino_t> before;
    for (const Socket& s : streamSockets()) {
        before.insert(s.inode);
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    m_before = std::move(before);
    m_running = true;
}

void OpeningSockets::end() noexcept
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
}

void OpeningSockets::abort()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running) {
        return;
    }
    for (const Socket& s : streamSockets()) {
        if (s.tcp && !m_before.contains(s.inode)) {
            ::shutdown(s.fd, SHUT_RDWR); // the driver's wait ends with a lost connection
        }
    }
}

std::optional<StreamSocket> OpeningSockets::created() const
{
    std::optional<StreamSocket> found;
    for (const Socket& s : streamSockets()) {
        if (m_before.contains(s.inode)) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = StreamSocket{s.fd, s.inode, s.tcp};
    }
    return found;
}

} // namespace platform::db::odbc
