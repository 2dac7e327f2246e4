#pragma once

// The sockets a connection's opening makes. A server that accepts and never answers holds the driver for its
// whole login time-out (for ever without one); an opening that was called off is ended instead, by shutting
// down the sockets it made, at once or as soon as the driver makes them, so that its thread and socket go
// with it. A socket is the opening's when the driver made it on the opening's own thread while the opening
// ran: the program takes socket() and connect() for the whole process (the executable exports them), and
// notes each stream socket made on that thread. Nothing is guessed from addresses or ports, so sockets of
// other threads are never touched; a socket the driver makes on a thread of its own is never seen, and
// then the driver's own time-outs bound its waits.
//
// Every stream socket made on an opening's thread, or on a thread inside a DriverSocketsScope, is
// close-on-exec: a program the process starts must not hold a database session open.

#include "platform/db/odbc/OwnSocket.h"

#include <memory>
#include <optional>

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

    // On the opening's thread, before the driver connects. Raises VbError 18 when this opening was called off
    // already: it never starts.
    void begin();
    // On the opening's thread, once the opening is over, whatever its outcome; true when it was called off
    // meanwhile, and then a connection it made must not be used.
    bool end() noexcept;
    // From another thread, once the opening was called off, for good: a later begin() is refused, and while
    // the opening runs, each socket it made is shut down and the driver may make or connect no other, so the
    // driver's wait ends with a lost connection.
    void abort();
    // On the opening's thread, after the driver connected: the one stream socket the opening made that is
    // still open; none when there is no such socket or more than one.
    std::optional<StreamSocket> created() const;

    struct State; // of one opening

  private:
    std::shared_ptr<State> m_state;
};

// While it lives, each stream socket a driver makes on this thread is close-on-exec (a second session's).
class DriverSocketsScope
{
  public:
    DriverSocketsScope() noexcept;
    ~DriverSocketsScope();
    DriverSocketsScope(const DriverSocketsScope&) = delete;
    DriverSocketsScope& operator=(const DriverSocketsScope&) = delete;
};

// A test's seam: called at the start of each socket() of the process, on the calling thread, before the
// socket is made. Null: none.
using SocketSeam = void (*)(int domain, int type);
void setSocketSeam(SocketSeam seam) noexcept;

} // namespace platform::db::odbc
