#pragma once

#include <string>

namespace platform::service {

// The lock that lets one service run per application folder, held until the process ends. It locks the
// folder itself, opened as a directory: a folder cannot be removed or replaced from under its running
// service as a lock file can, and the kernel drops the lock with the process, however it ends, so a killed
// holder leaves nothing stale behind. The holder's process id is also written into a note file in the
// folder for whoever looks.
class InstanceLock
{
  public:
    enum class Outcome
    {
        Held,    // this process holds the lock (taken now or earlier)
        Busy,    // another process holds it
        Unusable // the folder could not be locked or the note file not written
    };

    // One try, never waiting. holder receives the running process's id for Busy ("" when it cannot be
    // told), the reason for Unusable.
    static Outcome acquire(const std::string& folder, const std::string& notePath, std::string& holder);

    // Whether the folder's path still names the directory this process locked: false once it was moved
    // away (and perhaps copied back, when another service may take the copy), or when this process holds
    // no lock on it.
    static bool stillNamesLocked(const std::string& folder);

    // The process that holds the folder's lock, 0 when none does (or it cannot be told). Only looks at
    // the kernel's table of locks: asking by taking the lock, even briefly, could turn a starting service away.
    static long holderOf(const std::string& folder);
};

} // namespace platform::service
