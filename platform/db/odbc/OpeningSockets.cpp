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

// The process's TCP sockets: descriptor and inode.
std::vector<std::pair<int, ino_t>> tcpSockets()
{
    std::vector<std::pair<int, ino_t>> found;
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
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6)) {
            continue;
        }
        size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
            continue;
        }
        found.emplace_back(fd, static_cast<ino_t>(std::strtoull(text.c_str() + 8, nullptr, 10)));
    }
    ::closedir(dir);
    return found;
}

} // namespace

void OpeningSockets::begin()
{
    std::set<ino_t> before;
    for (const auto& [fd, inode] : tcpSockets()) {
        before.insert(inode);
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
    for (const auto& [fd, inode] : tcpSockets()) {
        if (!m_before.contains(inode)) {
            ::shutdown(fd, SHUT_RDWR); // the driver's wait ends with a lost connection
        }
    }
}

} // namespace platform::db::odbc
