#pragma once

// The TCP sockets a connection's opening creates. A server that accepts and never answers holds the
// driver for its whole login time-out (for ever without one); an opening that was called off is ended at
// once instead, by shutting down the sockets it opened, so that its thread and socket go with it.

#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>

namespace platform::db::odbc {

struct StreamSocket
{
    int fd = -1;
    ino_t inode = 0;
    bool tcp = false;
};

class OpeningSockets
{
  public:
    // On the opening's thread, around the driver's connect.
    void begin();
    void end() noexcept;
    // From another thread, once the opening was called off: while it still runs, shuts down every TCP socket
    // of the process created since begin() (nothing else opens sockets while a window waits on an opening).
    void abort();
    // After end(), on the opening's thread: the one stream socket (TCP or local) created since begin(), the
    // driver's own; none when there is not exactly one, as when another thread opened one meanwhile.
    std::optional<StreamSocket> created() const;

  private:
    std::mutex m_lock;
    bool m_running = false;
    std::set<ino_t> m_before;
};

} // namespace platform::db::odbc
