#pragma once

// A silent peer (a frozen server, or a relay that stopped passing data on) must not hold a call for
// ever. The MariaDB and MySQL drivers can bound each wait on their socket themselves, but then every
// wait arms a kernel timer, a cost paid on each round trip; one watcher thread that looks once a second
// costs nothing per call. It ends a call that has waited past its limit without a byte either way by
// shutting the connection's socket down: the driver then reports a lost connection, as its own
// time-out would. It acts on a descriptor of its own for the socket, never on the driver's number, which
// the driver may close (and the process give to another socket) at any moment.

#include "platform/db/odbc/OwnSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::db::odbc {

class WatchedSocket
{
  public:
    WatchedSocket(OwnSocket socket, bool tcp, int32_t limitSeconds);

    // Around each driver call that may wait on the peer; calls on one connection do not overlap.
    void callBegins() noexcept;
    void callEnds() noexcept { m_calling.store(false, std::memory_order_release); }
    bool calling() const noexcept { return m_calling.load(std::memory_order_acquire); }

    // The watched socket (a descriptor of our own).
    int fd() const noexcept { return m_socket.fd(); }
    // Whether the watcher ended a call by shutting the socket down.
    bool shutDown() const noexcept { return m_shutDown.load(std::memory_order_acquire); }

    // On the watcher's thread, at each tick: shuts the socket down if a call has waited past the limit.
    void look(uint32_t tick) noexcept;

  private:
    const OwnSocket m_socket;
    const bool m_tcp;
    const uint32_t m_limit;
    std::atomic<bool> m_calling{false};
    std::atomic<uint32_t> m_since{0}; // the watcher's tick when the call began
    std::atomic<bool> m_shutDown{false};
};

class SocketWatch
{
  public:
    // Watches the socket while the returned object lives (the watcher keeps a weak reference).
    static std::shared_ptr<WatchedSocket> watch(OwnSocket socket, bool tcp, int32_t limitSeconds);
    // Seconds since the watcher started; what a call's start is measured in.
    static uint32_t tick() noexcept;
};

} // namespace platform::db::odbc
