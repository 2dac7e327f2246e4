#include "platform/db/odbc/OpeningSockets.h"

#include "foundation/vb/VbError.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace platform::db::odbc {

struct OpeningSockets::State
{
    struct Made
    {
        int fd;
        ino_t inode;
    };
    bool running = false;
    bool aborted = false;   // for good
    std::vector<Made> made; // stream sockets made on the opening's thread while it ran
};

namespace {

// One lock for every opening: openings are few, and it is never held across a call that waits.
std::mutex g_lock;

struct ThreadSockets
{
    OpeningSockets::State* opening = nullptr; // the opening running on this thread
    int scopes = 0;                           // DriverSocketsScope objects alive on this thread
};
constinit thread_local ThreadSockets t_sockets;

std::atomic<SocketSeam> g_seam{nullptr};

bool isStream(int type)
{
    return (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM;
}

// A socket's integer option; -1 when it cannot be read.
int intOption(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

ino_t inodeOf(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// The C library's function (or a sanitizer's in front of it), found once.
template <class Function> Function next(std::atomic<Function>& cache, const char* name)
{
    Function f = cache.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

int makeSocket(int domain, int type, int protocol)
{
    using Function = int (*)(int, int, int);
    static std::atomic<Function> cache{nullptr};
    const Function real = next(cache, "socket");
    return real ? real(domain, type, protocol) : static_cast<int>(::syscall(SYS_socket, domain, type, protocol));
}

int connectSocket(int fd, const sockaddr* address, socklen_t size)
{
    using Function = int (*)(int, const sockaddr*, socklen_t);
    static std::atomic<Function> cache{nullptr};
    const Function real = next(cache, "connect");
    return real ? real(fd, address, size) : static_cast<int>(::syscall(SYS_connect, fd, address, size));
}

bool madeBy(const OpeningSockets::State& opening, int fd)
{
    return std::any_of(opening.made.begin(), opening.made.end(), [&](const auto& m) { return m.fd == fd; });
}

// Under g_lock: shuts down each socket the opening made that is still open.
void shutDownMade(const OpeningSockets::State& opening)
{
    for (const auto& m : opening.made) {
        // A duplicate, so that a number the driver closed meanwhile, and another thread took, is left alone.
        if (const OwnSocket own = OwnSocket::duplicate(m.fd, m.inode)) {
            ::shutdown(own.fd(), SHUT_RDWR); // the driver's wait ends with a lost connection
        }
    }
}

int openingSocket(OpeningSockets::State& opening, int domain, int type, int protocol)
{
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        if (opening.aborted) {
            errno = ECONNABORTED;
            return -1;
        }
    }
    const int fd = makeSocket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd < 0 || !isStream(type)) {
        return fd;
    }
    const int saved = errno;
    const ino_t inode = inodeOf(fd);
    const std::lock_guard<std::mutex> lock(g_lock);
    try {
        opening.made.push_back({fd, inode});
    } catch (const std::bad_alloc&) {
        // Not noted: a call-off cannot reach it, and the driver's own time-outs bound its waits.
    }
    errno = saved;
    return fd;
}

} // namespace

OpeningSockets::OpeningSockets()
    : m_state(std::make_shared<State>())
{
}

OpeningSockets::~OpeningSockets()
{
    end();
}

void OpeningSockets::begin()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    if (m_state->aborted) {
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
    m_state->made.clear();
    m_state->running = true;
    t_sockets.opening = m_state.get();
}

bool OpeningSockets::end() noexcept
{
    const std::lock_guard<std::mutex> lock(g_lock);
    m_state->running = false;
    if (t_sockets.opening == m_state.get()) {
        t_sockets.opening = nullptr;
    }
    return m_state->aborted;
}

void OpeningSockets::abort()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    m_state->aborted = true;
    if (m_state->running) {
        shutDownMade(*m_state);
    }
}

std::optional<StreamSocket> OpeningSockets::created() const
{
    std::vector<State::Made> made;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        made = m_state->made;
    }
    // A connection tried first and given up on (another address of the host) was closed by now.
    std::optional<StreamSocket> found;
    for (const auto& m : made) {
        OwnSocket own = OwnSocket::duplicate(m.fd, m.inode);
        if (!own) {
            continue;
        }
        if (found) {
            return std::nullopt; // which one the connection uses cannot be told
        }
        const int domain = intOption(own.fd(), SO_DOMAIN);
        found = StreamSocket{std::move(own), domain == AF_INET || domain == AF_INET6};
    }
    return found;
}

DriverSocketsScope::DriverSocketsScope() noexcept
{
    ++t_sockets.scopes;
}

DriverSocketsScope::~DriverSocketsScope()
{
    --t_sockets.scopes;
}

void setSocketSeam(SocketSeam seam) noexcept
{
    g_seam.store(seam, std::memory_order_release);
}

} // namespace platform::db::odbc

using platform::db::odbc::t_sockets;

// The process's socket() and connect(), the driver's included (the executable exports them): on a thread
// that is not a driver's they only pass the call on.
extern "C" int socket(int domain, int type, int protocol)
{
    if (const auto seam = platform::db::odbc::g_seam.load(std::memory_order_acquire)) {
        seam(domain, type);
    }
    if (t_sockets.opening) {
        return platform::db::odbc::openingSocket(*t_sockets.opening, domain, type, protocol);
    }
    if (t_sockets.scopes > 0) {
        type |= SOCK_CLOEXEC;
    }
    return platform::db::odbc::makeSocket(domain, type, protocol);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t size)
{
    using namespace platform::db::odbc;
    OpeningSockets::State* const opening = t_sockets.opening;
    if (!opening) {
        return connectSocket(fd, address, size);
    }
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        if (opening->aborted) {
            errno = ECONNABORTED;
            return -1;
        }
    }
    const int rc = connectSocket(fd, address, size);
    const int saved = errno;
    {
        // Called off while it connected: a shutdown before the connection began may not have ended it.
        const std::lock_guard<std::mutex> lock(g_lock);
        if (opening->aborted && madeBy(*opening, fd)) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    errno = saved;
    return rc;
}
