#include "platform/service/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace platform::service {
namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[64];
    ssize_t n = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

InstanceLock::Outcome InstanceLock::acquire(const std::string& path, std::string& holder)
{
    // A flock belongs to its open file: a second one from this process would find the first.
    static std::mutex mutex;
    static std::set<std::string> held;
    const std::lock_guard<std::mutex> guard(mutex);
    holder.clear();
    if (held.count(path)) {
        return Outcome::Held;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        holder = std::strerror(errno);
        return Outcome::Unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            holder = readAll(fd);
        } else {
            holder = std::strerror(error);
        }
        ::close(fd);
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unusable;
    }
    // The descriptor stays open (and locked) for the rest of the process.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds all the same; only the note for others is missing.
    }
    held.insert(path);
    return Outcome::Held;
}

} // namespace platform::service
