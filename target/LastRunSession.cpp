#include "target/LastRunSession.h"

#include <chrono>
#include <optional>

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"

namespace target {
namespace {

// How long a session that was told to end may take to leave the server (a rollback to finish).
const int64_t EndPatienceMs = 10000;

std::function<void(const LastRunSession&)> g_observer;

bool isNumber(const std::string& t)
{
    return !t.empty() && t.size() < 19 && t.find_first_not_of("0123456789") == std::string::npos;
}

std::string hex(const std::string& text)
{
    static const char Digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out.push_back(Digits[c >> 4]);
        out.push_back(Digits[c & 0xf]);
    }
    return out;
}

std::optional<std::string> unhex(const std::string& text)
{
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace

std::string LastRunSession::text() const
{
    return std::to_string(connection) + ":" + hex(server) + ":" + marker;
}

LastRunSession LastRunSession::parse(const std::string& text)
{
    const std::vector<std::string> parts = vb::Split(text, ":");
    // Older journals: the id and the server's start, by which no session can be proven.
    if (parts.size() == 2 && isNumber(parts[0]) && isNumber(parts[1])) {
        return {std::stoll(parts[0]), {}, {}};
    }
    const std::optional<std::string> server = parts.size() == 3 ? unhex(parts[1]) : std::nullopt;
    if (!server || !isNumber(parts[0]) ||
        parts[2].find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
        vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown connection");
    }
    return {std::stoll(parts[0]), *server, parts[2]};
}

void setLastRunSessionObserver(std::function<void(const LastRunSession&)> observer)
{
    g_observer = std::move(observer);
}

void reportLastRunSession(platform::db::Connection& cnn)
{
    if (!g_observer) {
        return;
    }
    const platform::db::Connection::ServerSession s = cnn.serverSession();
    g_observer({s.id, s.server, s.marker});
}

void endLastRunSession(const LastRunSession& session)
{
    if (session.connection == 0) {
        vb::raiseError(vb::err::InvalidProcedureCall, "the connection that stored the last run cannot be named");
    }
    if (session.marker.empty() || session.server.empty()) {
        // Nothing tells this session from another client's that holds its id now: it is left alone, and
        // what it sent has this long to arrive.
        vb::SleepWithEvents(EndPatienceMs, [] { return false; });
        return;
    }
    ConnectionManager manager;
    if (!InitTargetConnectionManager(manager)) {
        vb::raiseError(vb::err::InvalidProcedureCall, "Unable to init Kest DRAV Connection Manager");
    }
    platform::db::Connection cnn;
    manager.ConfigCnn4NVXROOT(cnn);
    cnn.open();
    // A refused kill, a session the login cannot see or another server behind the address prove nothing.
    if (!cnn.endServerSession({session.connection, session.server, session.marker},
                              std::chrono::milliseconds(EndPatienceMs))) {
        vb::raiseError(vb::err::InvalidProcedureCall,
                       "the connection " + std::to_string(session.connection) +
                           " that stored the last run may still be open on the target: its end cannot be confirmed");
    }
}

} // namespace target
