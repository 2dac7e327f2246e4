#include "platform/service/InstanceLock.h"

#include "foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::service {
namespace {

// The folders this process holds, with the locked directory's descriptor.
std::mutex g_mutex;
std::map<std::string, int> g_held;

std::string readAll(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return "";
    }
    std::string text;
    char buffer[64];
    ssize_t n = 0;
    while (text.size() < 64 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

InstanceLock::Outcome InstanceLock::acquire(const std::string& folder, const std::string& notePath, std::string& holder)
{
    // A flock belongs to its open file: a second one from this process would find the first.
    const std::lock_guard<std::mutex> guard(g_mutex);
    holder.clear();
    if (g_held.count(folder)) {
        return Outcome::Held;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        holder = std::strerror(errno);
        return Outcome::Unusable;
    }
    if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(dir);
        if (error != EWOULDBLOCK) {
            holder = std::strerror(error);
            return Outcome::Unusable;
        }
        const long pid = holderOf(folder);
        holder = pid > 0 ? std::to_string(pid) : readAll(notePath);
        return Outcome::Busy;
    }
    // Something other than a file of ours at the note's name (a folder, a link) is refused: the service
    // would run without its note, and whoever put it there meant something else.
    const int note = ::open(notePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    const int openError = errno;
    struct stat st
    {
    };
    if (note < 0 || ::fstat(note, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Named, since the folder itself was locked: the file's name is what the operator has to clear.
        holder = notePath + ": " + (note < 0 ? std::strerror(openError) : "not a regular file");
        if (note >= 0) {
            ::close(note);
        }
        ::close(dir);
        return Outcome::Unusable;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(note, 0) != 0 || ::pwrite(note, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const int error = errno;
        holder = notePath + ": " + std::strerror(error);
        ::close(note);
        ::close(dir);
        return Outcome::Unusable;
    }
    ::close(note);
    // The folder's descriptor stays open (and locked) for the rest of the process.
    g_held.emplace(folder, dir);
    return Outcome::Held;
}

bool InstanceLock::stillNamesLocked(const std::string& folder)
{
    const std::lock_guard<std::mutex> guard(g_mutex);
    const auto it = g_held.find(folder);
    struct stat locked
    {
    };
    struct stat named
    {
    };
    return it != g_held.end() && ::fstat(it->second, &locked) == 0 && ::stat(folder.c_str(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

long InstanceLock::holderOf(const std::string& folder)
{
    struct stat st
    {
    };
    return ::stat(folder.c_str(), &st) == 0 ? foundation::flockHolderOf(st.st_dev, st.st_ino) : 0;
}

} // namespace platform::service
