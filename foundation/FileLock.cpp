/*
 * Takes an exclusive flock on a lock file, retrying every 5 ms until a deadline passes or a stop
 * flag is set, and records why it failed. After locking, it checks that the locked file is still
 * the one at the path, and retries when the previous holder removed or replaced it. On contention
 * it finds the holding process in /proc/locks and reads that process's command line for reason()
 * to report. The lock lasts as long as the object keeps the descriptor, which it closes on
 * destruction.
 */
#include "foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace foundation {

namespace {

// A process's command line as ps shows it, cut short for a message.
std::string commandLine(long pid)
{
    // The arguments in cmdline are NUL-separated; trailing NULs are dropped before the rest become
    // spaces. For example, "/usr/bin/app\0--x\0" gives "app --x".
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    const size_t programEnd = text.find('\0');
    // Searching back from the first NUL finds a slash only within the program path, never in the
    // later arguments.
    const size_t slash = text.rfind('/', programEnd);
    if (slash != std::string::npos) {
        text.erase(0, slash + 1); // the program's name without its folder
    }
    std::replace(text.begin(), text.end(), '\0', ' ');
    constexpr size_t Longest = 80;
    // For example, a 100-character line becomes its first 80 characters plus "...".
    if (text.size() > Longest) {
        text = text.substr(0, Longest) + "...";
    }
    return text;
}

} // namespace

long flockHolderOf(dev_t device, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        // Only FLOCK lines count. A waiter's line has "->" in the kind position, so it is skipped
        // too.
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> id)) {
            continue;
        }
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long node = 0;
        // The id field is major:minor in hex followed by the inode in decimal. It is compared with
        // the device split by major() and minor().
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3 || node != inode ||
            major != major(device) || minor != minor(device)) {
            continue;
        }
        // Returns the first matching holder; 0 means none was found or /proc/locks could not be
        // read.
        if (const long holder = std::strtol(pid.c_str(), nullptr, 10); holder > 0) {
            return holder;
        }
    }
    return 0;
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience, const std::atomic<bool>* stop)
{
    const auto started = std::chrono::steady_clock::now();
    // The deadline is fixed once, so retries after a replaced file also count against the
    // patience.
    const auto until = started + patience;
    for (;;) {
        // Read-only and readable by all: it holds nothing, and a flock needs no write access, so another
        // account that may replace the guarded file may take the lock as well.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            // An open failure ends at once, without a retry.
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
            // The descriptor's device and inode must equal those of the path now. Otherwise the
            // lock sits on a file that no longer has that name.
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
        const auto now = std::chrono::steady_clock::now();
        // Any error other than EWOULDBLOCK ends the loop at once, as does a passed deadline. With
        // zero patience, exactly one attempt is made.
        if (error != EWOULDBLOCK || now >= until) {
            m_error = error;
            m_waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
            if (error == EWOULDBLOCK) {
                struct stat locked
                {
                };
                // The holder is looked up only on contention; when the lookup fails, m_holder
                // stays empty.
                const long holder = ::fstat(fd, &locked) == 0 ? flockHolderOf(locked.st_dev, locked.st_ino) : 0;
                if (holder > 0) {
                    const std::string command = commandLine(holder);
                    m_holder = "process " + std::to_string(holder) + (command.empty() ? std::string() : ": " + command);
                }
            }
            ::close(fd);
            return;
        }
        ::close(fd);
        // The stop flag is read only between attempts, after the lock was found busy.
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
        const auto ms = m_waited.count();
        // Waits of a second or more are rounded to whole seconds: 1499 ms gives "1 s" and 1500 ms
        // gives "2 s". Shorter waits print milliseconds.
        const std::string waited = ms >= 1000 ? std::to_string((ms + 500) / 1000) + " s" : std::to_string(ms) + " ms";
        return "held by another process" + (m_holder.empty() ? std::string() : " (" + m_holder + ")") + "; waited " +
               waited + " for it";
    }
    if (m_error == ECANCELED) {
        return "the wait for it was called off";
    }
    // Any other error from open or flock uses the system message.
    return std::strerror(m_error);
}

} // namespace foundation
