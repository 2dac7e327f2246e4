#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::db {
class Connection;
}

namespace target {

// The server session through which a facility's last run is stored. When the answer to a store is
// lost, its outcome stays open until that session has ended: a commit sent through it may still reach
// the server (a stalled network or server) until then.
struct LastRunSession
{
    int64_t connection = 0;  // the connection's id on the server; 0 when the driver cannot name it
    int64_t serverStart = 0; // when the server started (seconds since 1970); 0 when unknown

    // "<connection>:<serverStart>", and back; the second throws VbError for anything else.
    std::string text() const;
    static LastRunSession parse(const std::string& text);
};

// Called by PersistLastRunDate once its connection is open and before it writes anything, with the
// session its writes go through. What the observer throws fails the store before any write. Empty: none.
void setLastRunSessionObserver(std::function<void(const LastRunSession&)> observer);
// Tells the observer (if any) the session of a store's connection, just opened.
void reportLastRunSession(platform::db::Connection& cnn);

// Ends the session if it is still on the target's server and returns once it is gone, so that nothing
// sent through it can still be committed. Throws VbError when the server cannot be asked, refuses to
// end it, or still shows it after a while.
void endLastRunSession(const LastRunSession& session);

} // namespace target
