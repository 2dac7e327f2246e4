#pragma once

#include <string>

namespace platform::service {

// An exclusive lock on a file, held until the process ends: the kernel drops it with the process,
// however it ends, so a killed holder leaves nothing stale behind. The holder's process id is written
// into the file for whoever finds it locked.
class InstanceLock
{
  public:
    enum class Outcome
    {
        Held,    // this process holds the lock (taken now or earlier)
        Busy,    // another process holds it
        Unusable // the file could not be opened or locked
    };

    // One try, never waiting. holder receives the running process's id for Busy ("" when it has not
    // written it yet), the reason for Unusable.
    static Outcome acquire(const std::string& path, std::string& holder);
};

} // namespace platform::service
