#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>

namespace foundation {

// An exclusive lock on a small lock file, held for one short critical section (the object's life).
// Two processes that lock the same path take turns. The file is never removed by its takers; one that
// finds, after locking, that the path no longer names the file it locked (removed or replaced from
// outside meanwhile) locks the file now at the path instead.
class FileLock
{
  public:
    // Tries for up to patience while another process holds the lock, or until stop (when given) becomes
    // true; held() tells the outcome.
    FileLock(const std::string& path, std::chrono::milliseconds patience, const std::atomic<bool>* stop = nullptr);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // The errno of the failure (EWOULDBLOCK when the patience ran out, ECANCELED when stopped), 0 when held.
    int error() const { return m_error; }
    // Why the lock is not held, for a log line and the operator: who holds it, how long this waited.
    std::string reason() const;

  private:
    int m_fd = -1;
    int m_error = 0;
    std::string m_holder; // "process 4711: v58237 NTSERVICE" when the patience ran out, "" when not told
    std::chrono::milliseconds m_waited{0};
};

// The process that holds a flock on the file or folder with this device and inode, from the kernel's lock
// table; 0 when none is found or the table cannot be read.
long flockHolderOf(dev_t device, ino_t inode);

} // namespace foundation
