#pragma once

// The TCP sockets a connection's opening creates. A server that accepts and never answers holds the
// driver for its whole login time-out (for ever without one); an opening that was called off is ended at
// once instead, by shutting down the sockets it opened, so that its thread and socket go with it.

#include <mutex>
#include <set>
#include <sys/types.h>

namespace platform::db::odbc {

class OpeningSockets
{
  public:
    // On the opening's thread, around the driver's connect.
    void begin();
    void end() noexcept;
    // From another thread, once the opening was called off: while it still runs, shuts down every TCP socket
    // of the process created since begin() (nothing else opens sockets while a window waits on an opening).
    void abort();

  private:
    std::mutex m_lock;
    bool m_running = false;
    std::set<ino_t> m_before;
};

} // namespace platform::db::odbc
