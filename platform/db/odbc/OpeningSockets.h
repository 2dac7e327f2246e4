#pragma once

// The sockets a connection's opening creates. A server that accepts and never answers holds the driver
// for its whole login time-out (for ever without one); an opening that was called off is ended instead, by
// shutting down the socket it opened to its server, at once or as soon as the driver has made it, so that
// its thread and socket go with it. Sockets of other connections, to other servers, are left alone.

#include "platform/db/odbc/OwnSocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::db::odbc {

struct StreamSocket
{
    OwnSocket socket; // a descriptor of our own
    bool tcp = false;
};

class OpeningSockets
{
  public:
    OpeningSockets();
    ~OpeningSockets();
    OpeningSockets(const OpeningSockets&) = delete;
    OpeningSockets& operator=(const OpeningSockets&) = delete;

    // On the opening's thread, before the driver connects to host and port ("" and 0 when unknown), once
    // the openings to them that were called off before have ended (waiting patience at most). Raises
    // VbError 18 when this opening was called off already: it never starts.
    void begin(const std::string& host, uint16_t port, std::chrono::seconds patience);
    // Once the opening is over, whatever its outcome; true when it was called off meanwhile, and then a
    // connection it made must not be used.
    bool end() noexcept;
    // From another thread, once the opening was called off, for good: a later begin() is refused, and while
    // the opening runs, its socket to the host and port is shut down as soon as it exists, so the driver's
    // wait ends with a lost connection.
    void abort();
    // On the opening's thread, after the driver connected: its stream socket, the one new TCP socket to the
    // opening's port (or, with none, the one new local socket); none when that cannot be told.
    std::optional<StreamSocket> created() const;

    struct State; // of one opening

  private:
    // On a thread of its own while a called-off opening runs: shuts each new socket to the opening's host and
    // port down as it appears.
    static void shutDownWhileRunning(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state; // shared with the thread that shuts a called-off opening's socket down
};

} // namespace platform::db::odbc
