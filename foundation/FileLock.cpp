#include "foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace foundation {

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience, const std::atomic<bool>* stop)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Read-only and readable by all: it holds nothing, and a flock needs no write access, so another
        // account that may replace the guarded file may take the lock as well.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat locked
            {
            };
            struct stat named
            {
            };
            if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                m_fd = fd;
                m_error = 0;
                return;
            }
            // Removed or replaced while its holder had it: the file at the path now is the one to lock.
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
            m_error = error;
            return;
        }
        if (stop && *stop) {
            m_error = ECANCELED;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string FileLock::reason() const
{
    if (m_error == EWOULDBLOCK) {
        return "held by another process";
    }
    if (m_error == ECANCELED) {
        return "the wait for it was called off";
    }
    return std::strerror(m_error);
}

} // namespace foundation
