#include "platform/db/odbc/SocketWatch.h"
#include "platform/db/testing/SilentPort.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using platform::db::odbc::OwnSocket;
using platform::db::odbc::SocketWatch;
using platform::db::odbc::WatchedSocket;
using platform::db::testing::SilentPort;

namespace {

// A connected pair of stream sockets; `near` is the one a connection would own.
struct Pair
{
    int near = -1;
    int far = -1;
    ~Pair()
    {
        ::close(near);
        ::close(far);
    }
};

void localPair(Pair& p)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    p.near = fds[0];
    p.far = fds[1];
}

void tcpPair(Pair& p)
{
    const SilentPort server;
    ASSERT_GT(server.port(), 0);
    p.near = server.connect();
    p.far = server.accept();
    ASSERT_GE(p.near, 0);
    ASSERT_GE(p.far, 0);
}

ino_t inodeOf(int fd)
{
    struct stat st
    {
    };
    ::fstat(fd, &st);
    return st.st_ino;
}

// Whether the near end was shut down: a read no longer waits and finds the end of the stream.
bool shutDown(int fd)
{
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

} // namespace

TEST(SocketWatch, EndsOnlyACallThatWaitedItsLimitWithoutAByte)
{
    constexpr int32_t Limit = 1;
    struct Case
    {
        const char* name;
        bool tcp;
        bool calling;
        bool peerKeepsSending; // a long answer still arriving
        bool expectShutDown;
    };
    const Case cases[] = {
        {"a local socket in a call", false, true, false, true},
        {"a TCP socket in a call", true, true, false, true},
        {"a local socket between calls", false, false, false, false},
        {"a TCP socket between calls", true, false, false, false},
        {"a TCP socket in a call whose answer keeps arriving", true, true, true, false},
    };
    // All at once: each needs the watcher's limit and a tick to pass.
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::shared_ptr<WatchedSocket>> watched;
    std::atomic<bool> sending = true;
    std::vector<std::thread> senders;
    for (const Case& c : cases) {
        auto p = std::make_unique<Pair>();
        if (c.tcp) {
            tcpPair(*p);
        } else {
            localPair(*p);
        }
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        auto socket = SocketWatch::watch(OwnSocket::duplicate(p->near, inodeOf(p->near)), c.tcp, Limit);
        if (c.calling) {
            socket->callBegins();
        }
        if (c.peerKeepsSending) {
            senders.emplace_back([fd = p->far, &sending] {
                while (sending) {
                    ::send(fd, "x", 1, MSG_NOSIGNAL);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        }
        watched.push_back(std::move(socket));
        pairs.push_back(std::move(p));
    }
    // Each limit is over after two ticks; a loaded machine may be slower to get there, never faster.
    const auto start = std::chrono::steady_clock::now();
    const auto allEnded = [&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].expectShutDown && !watched[i]->shutDown()) {
                return false;
            }
        }
        return true;
    };
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500) ||
           (!allEnded() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    sending = false;
    for (std::thread& t : senders) {
        t.join();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(watched[i]->shutDown(), cases[i].expectShutDown);
        if (!cases[i].peerKeepsSending) {
            EXPECT_EQ(shutDown(pairs[i]->near), cases[i].expectShutDown);
        }
    }
}

// The driver may close its socket's number at any moment and the process give it to another socket: the
// watch acts on a descriptor of its own, so the socket it ends is the connection's, never the new one.
TEST(SocketWatch, ActsOnTheConnectionsSocketNeverOnANumberTheDriverGaveUp)
{
    Pair first;
    localPair(first);
    ASSERT_FALSE(HasFatalFailure());
    const int fd = first.near;
    auto socket = SocketWatch::watch(OwnSocket::duplicate(fd, inodeOf(fd)), false, 1);
    ASSERT_NE(socket, nullptr);
    // The connection's number now names another socket.
    Pair second;
    localPair(second);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(::dup2(second.near, fd), fd);
    socket->callBegins();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!socket->shutDown() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(socket->shutDown());
    EXPECT_TRUE(shutDown(first.far)) << "the connection's own socket ends";
    EXPECT_FALSE(shutDown(fd)) << "the socket that took the number stays";
}
