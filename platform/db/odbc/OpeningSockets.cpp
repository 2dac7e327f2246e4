#include "platform/db/odbc/OpeningSockets.h"

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::db::odbc {
namespace {

struct Socket
{
    int fd;
    ino_t inode;
};

// The process's sockets by descriptor and inode, read from /proc without touching a descriptor: other
// threads open and close theirs meanwhile.
std::vector<Socket> sockets()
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
        if (text.rfind("socket:[", 0) == 0) {
            found.push_back({fd, static_cast<ino_t>(std::strtoull(text.c_str() + 8, nullptr, 10))});
        }
    }
    ::closedir(dir);
    return found;
}

// An IPv6 address; IPv4 ones mapped into it (::ffff:a.b.c.d).
using Address = std::array<uint8_t, 16>;

Address mapped(const uint8_t* ipv4)
{
    Address a{};
    a[10] = 0xff;
    a[11] = 0xff;
    std::copy(ipv4, ipv4 + 4, a.begin() + 12);
    return a;
}

struct Peer
{
    Address address{};
    uint16_t port = 0;
};

// The remote ends of this network's TCP sockets by inode (/proc/net/tcp and tcp6), connections still being
// made included; no descriptor is touched.
std::unordered_map<ino_t, Peer> tcpPeers()
{
    std::unordered_map<ino_t, Peer> peers;
    for (const bool six : {false, true}) {
        std::ifstream table(six ? "/proc/self/net/tcp6" : "/proc/self/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string skip, remote;
            unsigned long long inode = 0;
            fields >> skip >> skip >> remote >> skip >> skip >> skip >> skip >> skip >> skip >> inode;
            const size_t digits = six ? 32 : 8;
            if (!fields || remote.size() < digits + 2 || remote[digits] != ':') {
                continue;
            }
            // Each 32-bit word of the address is printed as the number it is in this machine's order.
            uint8_t bytes[16] = {};
            for (size_t word = 0; word < digits / 8; ++word) {
                const auto value = static_cast<uint32_t>(std::strtoul(remote.substr(word * 8, 8).c_str(), nullptr, 16));
                std::memcpy(bytes + word * 4, &value, 4);
            }
            Peer peer;
            if (six) {
                std::copy(bytes, bytes + 16, peer.address.begin());
            } else {
                peer.address = mapped(bytes);
            }
            peer.port = static_cast<uint16_t>(std::strtoul(remote.c_str() + digits + 1, nullptr, 16));
            peers[static_cast<ino_t>(inode)] = peer;
        }
    }
    return peers;
}

// A socket's integer option; -1 when it cannot be read.
int intOption(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// Whether a socket is a TCP one (an IPv4 or IPv6 stream).
bool isTcp(int fd)
{
    const int domain = intOption(fd, SO_DOMAIN);
    return intOption(fd, SO_TYPE) == SOCK_STREAM && (domain == AF_INET || domain == AF_INET6);
}

// The peer of a connected TCP socket; none while it is still connecting.
std::optional<Peer> peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return std::nullopt;
    }
    Peer peer;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        peer.address = mapped(reinterpret_cast<const uint8_t*>(&in->sin_addr));
        peer.port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        std::copy(in6->sin6_addr.s6_addr, in6->sin6_addr.s6_addr + 16, peer.address.begin());
        peer.port = ntohs(in6->sin6_port);
    } else {
        return std::nullopt;
    }
    return peer;
}

// The addresses a host name stands for; none when it cannot be resolved.
std::vector<Address> addressesOf(const std::string& host)
{
    std::vector<Address> found;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) {
        return found;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            found.push_back(mapped(reinterpret_cast<const uint8_t*>(&in->sin_addr)));
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            Address address{};
            std::copy(in6->sin6_addr.s6_addr, in6->sin6_addr.s6_addr + 16, address.begin());
            found.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    return found;
}

} // namespace

struct OpeningSockets::State
{
    bool running = false;
    bool aborted = false; // for good
    std::set<ino_t> before;
    std::string host;
    uint16_t port = 0;
    std::vector<Address> addresses; // what host stands for; none when it could not be resolved
    std::set<ino_t> settled;        // new sockets shut down since it was called off, or known to go elsewhere
};

namespace {

// One lock for every opening: openings are few and short.
std::mutex g_lock;
std::condition_variable g_changed;
// Openings called off that still run. Their sockets to their server are shut down as they appear, and which
// new socket is whose cannot be told, so another opening to the same server begins once they have ended.
std::vector<std::shared_ptr<OpeningSockets::State>> g_calledOff;

bool calledOffOpeningTo(const std::string& host, uint16_t port)
{
    return std::any_of(g_calledOff.begin(), g_calledOff.end(), [&](const auto& s) {
        return s->port == port && vb::LCase(s->host) == vb::LCase(host);
    });
}

// Under g_lock, while a called-off opening runs: shuts down each socket it made to its server so far.
void shutDownNewSockets(OpeningSockets::State& state)
{
    std::vector<Socket> fresh;
    for (const Socket& s : sockets()) {
        if (!state.before.contains(s.inode) && !state.settled.contains(s.inode)) {
            fresh.push_back(s);
        }
    }
    // Each is asked through a duplicate of its own; only a TCP socket still connecting, which has no peer to
    // ask for yet, is looked up in /proc/net/tcp, a read that walks every TCP socket of the machine.
    std::optional<std::unordered_map<ino_t, Peer>> connecting;
    for (const Socket& s : fresh) {
        const OwnSocket own = OwnSocket::duplicate(s.fd, s.inode);
        if (!own) {
            continue; // closed meanwhile
        }
        if (!isTcp(own.fd())) {
            state.settled.insert(s.inode); // no socket to a server by host and port
            continue;
        }
        std::optional<Peer> peer = peerOf(own.fd());
        if (!peer) {
            if (!connecting) {
                connecting = tcpPeers();
            }
            const auto found = connecting->find(s.inode);
            if (found == connecting->end()) {
                continue; // not connecting yet
            }
            peer = found->second;
        }
        if ((state.port != 0 && peer->port != state.port) ||
            (!state.addresses.empty() &&
             std::find(state.addresses.begin(), state.addresses.end(), peer->address) == state.addresses.end())) {
            state.settled.insert(s.inode); // another thread's, to another server
            continue;
        }
        ::shutdown(own.fd(), SHUT_RDWR); // the driver's wait ends with a lost connection
        state.settled.insert(s.inode);
    }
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

void OpeningSockets::begin(const std::string& host, uint16_t port, std::chrono::seconds patience)
{
    const auto refuseIfCalledOff = [this] {
        if (m_state->aborted) {
            vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
        }
    };
    std::unique_lock<std::mutex> lock(g_lock);
    g_changed.wait_for(lock, patience, [&] { return m_state->aborted || !calledOffOpeningTo(host, port); });
    refuseIfCalledOff();
    lock.unlock();
    std::set<ino_t> before;
    for (const Socket& s : sockets()) {
        before.insert(s.inode);
    }
    std::vector<Address> addresses = addressesOf(host); // here, not where a window waits on a call-off
    lock.lock();
    refuseIfCalledOff();
    m_state->before = std::move(before);
    m_state->host = host;
    m_state->port = port;
    m_state->addresses = std::move(addresses);
    m_state->settled.clear();
    m_state->running = true;
}

bool OpeningSockets::end() noexcept
{
    const std::lock_guard<std::mutex> lock(g_lock);
    m_state->running = false;
    std::erase(g_calledOff, m_state);
    g_changed.notify_all();
    return m_state->aborted;
}

void OpeningSockets::abort()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    const bool first = !m_state->aborted;
    m_state->aborted = true;
    g_changed.notify_all(); // an opening waiting to begin gives up
    if (!first || !m_state->running) {
        return;
    }
    shutDownNewSockets(*m_state); // at once where the socket exists
    try {
        g_calledOff.push_back(m_state);
        std::thread([state = m_state] { shutDownWhileRunning(state); }).detach();
    } catch (const std::exception&) {
        // No thread to be had: a socket made later ends with its driver's own time-out.
        std::erase(g_calledOff, m_state);
    }
}

void OpeningSockets::shutDownWhileRunning(const std::shared_ptr<State>& state)
{
    std::unique_lock<std::mutex> lock(g_lock);
    while (state->running) {
        shutDownNewSockets(*state);
        g_changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return !state->running; });
    }
}

std::optional<StreamSocket> OpeningSockets::created() const
{
    std::set<ino_t> before;
    uint16_t port = 0;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        before = m_state->before;
        port = m_state->port;
    }
    std::vector<Socket> fresh;
    for (const Socket& s : sockets()) {
        if (!before.contains(s.inode)) {
            fresh.push_back(s);
        }
    }
    if (fresh.empty()) {
        return std::nullopt;
    }
    // Other threads may have opened sockets meanwhile (a relay in the same process, a second connection).
    // Each is asked through a duplicate of its own, not through /proc/net/tcp, whose reading walks every TCP
    // socket of the machine: milliseconds of CPU at each opening on a busy server.
    std::vector<StreamSocket> tcp;
    std::vector<StreamSocket> local;
    for (const Socket& s : fresh) {
        OwnSocket own = OwnSocket::duplicate(s.fd, s.inode);
        if (!own) {
            continue;
        }
        if (isTcp(own.fd())) {
            const std::optional<Peer> peer = peerOf(own.fd());
            if (port == 0 || (peer && peer->port == port)) {
                tcp.push_back({std::move(own), true});
            }
        } else if (intOption(own.fd(), SO_DOMAIN) == AF_UNIX && intOption(own.fd(), SO_TYPE) == SOCK_STREAM) {
            local.push_back({std::move(own), false});
        }
    }
    std::vector<StreamSocket>& found = tcp.empty() ? local : tcp;
    if (found.size() != 1) {
        return std::nullopt;
    }
    return std::move(found.front());
}

} // namespace platform::db::odbc
