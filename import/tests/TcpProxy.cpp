/*
 * Relays TCP connections from a loopback port to a backend port on loopback, so that a test can
 * sever the program's database connection at a chosen moment. The constructor starts listening
 * along with an accept thread, and each accepted client gets its own relay thread that opens a
 * backend connection and copies bytes both ways. cut raises the generation, closes the listener
 * and shuts every open socket, which ends all relays; restore listens again. Client bytes are
 * split into MySQL protocol packets so that an armed hold or freeze can act on a single statement
 * and an observer sees each command. m_mutex guards the relay threads and the socket list, and
 * m_holdMutex guards the hold, freeze and observer settings.
 */
#include "import/tests/TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(uint16_t port)
{
    // Zero-initialised so that sin_zero and other unset fields are cleared; port and address are
    // put in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

TcpProxy::TcpProxy(uint16_t backendPort)
    : m_backendPort(backendPort)
{
    listen();
}

TcpProxy::~TcpProxy()
{
    // Set before cut so that restore cannot relisten and passOnLate stops waiting.
    m_stopping = true;
    cut();
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    // The relay list is swapped out under the lock and joined outside it, because a relay takes
    // m_mutex to remove its sockets and would block against the destructor otherwise.
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        relays.swap(m_relays);
    }
    for (std::thread& t : relays) {
        t.join();
    }
}

void TcpProxy::listen()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(m_port);
    // Binds m_port on loopback: when it is zero the system picks a free port, and getsockname then
    // records it, so a later restore binds that same port again.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0) {
        throw std::runtime_error("proxy cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void TcpProxy::acceptLoop()
{
    // The descriptor is copied, so the loop can tell that cut replaced m_listener with -1 and stop
    // within one 50 ms poll.
    const int listener = m_listener;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) < 0 || m_listener != listener) {
            return;
        }
        if (!(p.revents & POLLIN)) {
            continue;
        }
        // A failed accept, such as one on a listener that cut just shut down, ends the loop.
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each client gets its own relay thread; the thread is stored under m_mutex so the
        // destructor can join it.
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

namespace {

// MySQL protocol commands a client sends.
const unsigned char ComQuery = 0x03;
const unsigned char ComStmtPrepare = 0x16;
const unsigned char ComStmtExecute = 0x17;

bool writeAll(int fd, const char* data, size_t size)
{
    // Loops because write may send only part of the data; a zero or negative write counts as
    // failure.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Arms a one-shot hold: the first matching statement on a connection made after this call is kept
// from the server, and m_holdSettled reports when it has been dealt with.
void TcpProxy::holdFirstStatement(std::function<bool(const std::string&)> matches, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    m_holdMatches = std::move(matches);
    m_holdDelay = delay;
    m_holdSettled = false;
}

void TcpProxy::freezeAtStatement(std::function<bool(const std::string&)> matches)
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    // Once set, the next ComQuery that matches stops every relay from moving bytes.
    m_freezeMatches = std::move(matches);
}

void TcpProxy::observeCommands(std::function<void(unsigned char, const std::string&)> observer)
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    m_observer = std::move(observer);
}

// Polls m_holdSettled every 20 ms and returns false if limit passes first.
bool TcpProxy::waitUntilHeldStatementSettled(std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m_holdSettled) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void TcpProxy::passOnLate(int server, const std::string& packet)
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        delay = m_holdDelay;
    }
    const auto until = std::chrono::steady_clock::now() + delay;
    char buffer[4096];
    // The server may end the connection meanwhile (another connection ended it).
    while (!m_stopping && (delay.count() < 0 || std::chrono::steady_clock::now() < until)) {
        pollfd p{server, POLLIN, 0};
        // A read of zero or less means the server closed the connection, so the held statement is
        // never sent.
        if (::poll(&p, 1, 20) > 0 && ::read(server, buffer, sizeof buffer) <= 0) {
            m_holdSettled = true;
            return;
        }
    }
    if (!m_stopping) {
        writeAll(server, packet.data(), packet.size());
        // Its answer goes nowhere.
        pollfd p{server, POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    m_holdSettled = true;
}

void TcpProxy::relay(int client)
{
    // The generation at connection time; cut raises m_generation, which ends this relay on its
    // next loop.
    const int generation = m_generation;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(m_backendPort);
    // If the backend refuses, both sockets are closed and the client sees its connection end.
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Registered under m_mutex so that cut can shut these sockets down from another thread.
        m_sockets.push_back(client);
        m_sockets.push_back(server);
    }
    // Read packet by packet from the first, so that every packet boundary is known; a hold armed now applies
    // to this connection.
    std::function<bool(const std::string&)> matches;
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        // A local copy of the hold predicate: only a hold armed before this connection began
        // applies to it.
        matches = m_holdMatches;
    }
    std::string fromClient;
    bool preparedMatch = false;
    std::string held;
    char buffer[16384];
    for (;;) {
        if (m_generation != generation) {
            break;
        }
        // While frozen, nothing is read in either direction until cut changes the generation.
        if (m_frozen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) < 0) {
            break;
        }
        bool closed = false;
        // Server bytes pass straight through, since only client packets need their boundaries.
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(server, buffer, sizeof buffer);
            closed = n <= 0 || !writeAll(client, buffer, static_cast<size_t>(n));
        }
        if (!closed && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            closed = n <= 0;
            if (!closed) {
                fromClient.append(buffer, static_cast<size_t>(n));
                // Each MySQL packet has a 3-byte little-endian length and a sequence byte. Bytes
                // 05 00 00 00 give length 5, so the packet is 9 bytes; a partial packet stays in
                // fromClient until the rest arrives.
                while (!closed && held.empty() && fromClient.size() >= 4) {
                    const size_t length = static_cast<unsigned char>(fromClient[0]) |
                                          static_cast<unsigned char>(fromClient[1]) << 8 |
                                          static_cast<unsigned char>(fromClient[2]) << 16;
                    if (fromClient.size() < 4 + length) {
                        break;
                    }
                    const std::string packet = fromClient.substr(0, 4 + length);
                    fromClient.erase(0, 4 + length);
                    // A packet with sequence 0 and a body starts a command: its first body byte is
                    // the command, and the rest, in upper case, is the text the predicates see.
                    const bool command = packet[3] == 0 && length > 0;
                    const unsigned char kind = command ? static_cast<unsigned char>(packet[4]) : 0;
                    std::string text = command ? packet.substr(5) : std::string();
                    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
                        return static_cast<char>(std::toupper(c));
                    });
                    std::function<void(unsigned char, const std::string&)> observer;
                    bool freeze = false;
                    if (command) {
                        std::lock_guard<std::mutex> lock(m_holdMutex);
                        observer = m_observer;
                        // The freeze predicate is cleared when it matches, so only one statement
                        // freezes the proxy; the frozen packet and any bytes after it are never
                        // forwarded.
                        freeze = kind == ComQuery && m_freezeMatches && m_freezeMatches(text);
                        if (freeze) {
                            m_freezeMatches = nullptr;
                            m_frozen = true; // the statement goes nowhere
                        }
                    }
                    if (observer) {
                        observer(kind, text);
                    }
                    if (freeze) {
                        break;
                    }
                    bool hold = false;
                    // A matching prepare records preparedMatch, and the next ComStmtExecute is
                    // then held in its place, since the statement text travels only with the
                    // prepare.
                    if (matches && (kind == ComQuery || kind == ComStmtPrepare)) {
                        const bool match = matches(text);
                        hold = kind == ComQuery && match;
                        preparedMatch = kind == ComStmtPrepare ? match : preparedMatch;
                    } else if (kind == ComStmtExecute) {
                        hold = preparedMatch;
                    }
                    if (hold) {
                        std::lock_guard<std::mutex> lock(m_holdMutex);
                        // m_holdMatches is checked and cleared under the lock, so across all
                        // connections only the first matching statement is held.
                        if (m_holdMatches) {
                            m_holdMatches = nullptr;
                            held = packet;
                            break;
                        }
                    }
                    closed = !writeAll(server, packet.data(), packet.size());
                }
            }
        }
        if (!held.empty() || closed) {
            break;
        }
    }
    // The client side is shut at once while the server side stays open, so passOnLate can deliver
    // the held statement later.
    if (!held.empty()) {
        // The program loses its connection at once; the server's side stays open for the late statement.
        ::shutdown(client, SHUT_RDWR);
        passOnLate(server, held);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The sockets are removed before closing, so cut never shuts a descriptor that has been
        // closed and reused.
        std::erase(m_sockets, client);
        std::erase(m_sockets, server);
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

void TcpProxy::cut()
{
    // Raising the generation ends every relay loop; shutting the listener and joining the acceptor
    // stops new connections.
    ++m_generation;
    const int listener = m_listener;
    m_listener = -1;
    if (listener >= 0) {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_sockets) {
        ::shutdown(fd, SHUT_RDWR);
    }
    m_sockets.clear();
}

void TcpProxy::restore()
{
    // Relistens only after cut has closed the listener, and never once the destructor has begun.
    if (m_listener < 0 && !m_stopping) {
        listen();
    }
}
