#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback TCP relay to a server port that a test can cut and restore, or freeze and thaw, so that a
// program sees its database go away (or stop answering) in the middle of a run and come back later.
class TcpProxy
{
  public:
    explicit TcpProxy(uint16_t backendPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    uint16_t port() const { return m_port; }
    // Connections opened from now on reach this server port instead, as behind a fail-over address.
    void redirect(uint16_t backendPort) { m_backendPort = backendPort; }
    // Drops every open connection and refuses new ones.
    void cut();
    // Accepts connections again on the same port.
    void restore();
    // Stops passing bytes either way while every connection stays open, as a frozen peer does.
    void freeze() { m_frozen = true; }
    void thaw() { m_frozen = false; }
    // Connections accepted so far.
    int accepted() const { return m_accepted; }

    // On the next connection opened: the first statement a client sends whose text matches (a query, or
    // the execution of a prepared one) is held, the client's connection cut at once, as a stalled network
    // does it, and the statement passed on to the server after delay (never, when delay is negative) on
    // the server connection that stayed open.
    void holdFirstStatement(std::function<bool(const std::string& sql)> matches, std::chrono::milliseconds delay);
    // Waits up to limit until the held statement was passed on, or the server ended that connection
    // first; false when neither happened.
    bool waitUntilHeldStatementSettled(std::chrono::milliseconds limit) const;
    // The next query a client sends whose text matches is not passed on, and the relay freezes right there
    // (as freeze() does), that client waiting for its answer.
    void freezeAtStatement(std::function<bool(const std::string& sql)> matches);
    // Each command a client sends (the protocol's command byte and the rest of its packet, upper-cased),
    // before it is passed on; called on the relay's threads. Empty: none.
    void observeCommands(std::function<void(unsigned char command, const std::string& text)> observer);

  private:
    void listen();
    void acceptLoop();
    void relay(int client);
    void passOnLate(int server, const std::string& packet);

    std::atomic<uint16_t> m_backendPort;
    uint16_t m_port = 0;
    std::atomic<int> m_listener{-1};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_generation{0};
    std::atomic<int> m_accepted{0};
    std::mutex m_holdMutex;
    std::function<bool(const std::string&)> m_holdMatches; // armed while set
    std::chrono::milliseconds m_holdDelay{0};
    std::atomic<bool> m_holdSettled{false};
    std::function<bool(const std::string&)> m_freezeMatches;           // armed while set; under m_holdMutex
    std::function<void(unsigned char, const std::string&)> m_observer; // under m_holdMutex
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_relays;
};
