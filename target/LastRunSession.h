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
    int64_t connection = 0; // the connection's id on the server; 0 when the driver cannot name it
    std::string server;     // which server it is on (unique id, host and port); empty when unknown
    std::string marker;     // the lock it holds for its life; empty when it holds none, or in older journals

    // "<connection>:<server, in hex>:<marker>", and back; the second also reads the "<connection>:<seconds>"
    // of older journals, which carry no proof, and throws VbError for anything else.
    std::string text() const;
    static LastRunSession parse(const std::string& text);
};

// Called by PersistLastRunDate once its connection is open and before it writes anything, with the
// session its writes go through. What the observer throws fails the store before any write. Empty: none.
void setLastRunSessionObserver(std::function<void(const LastRunSession&)> observer);
// Tells the observer (if any) the session of a store's connection, just opened.
void reportLastRunSession(platform::db::Connection& cnn);

// Returns once the session is proven gone from its server, so that nothing sent through it can still be
// committed: it is ended there first where it still holds its lock (a kill where the login may, else a
// wait). A session that carries no proof is not acted on: the call only waits a while for what it sent.
// Throws VbError when the target cannot be asked, is another server, or the end is not proven in time.
void endLastRunSession(const LastRunSession& session);

} // namespace target
