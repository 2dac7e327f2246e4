/*
 * Keeps a process-wide list of given-up sessions whose end on the server was never confirmed.
 * endGivenUpSession tries to end one through a second session and keeps it when that fails.
 * endGivenUpSessionsOf runs at each opening: it retries, through the new connection, those kept
 * for the same server, and throws if one still cannot be confirmed.
 */
#include "platform/db/odbc/GivenUpSessions.h"

#include "platform/db/DbError.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

namespace platform::db::odbc {
namespace {

std::mutex g_lock;
// Shared by every connection on every thread; touched only under g_lock.
std::vector<GivenUpSession> g_unconfirmed;

// On out of memory the sessions are dropped without a trace.
void keep(std::span<const GivenUpSession> sessions) noexcept
{
    try {
        const std::lock_guard<std::mutex> lock(g_lock);
        g_unconfirmed.insert(g_unconfirmed.end(), sessions.begin(), sessions.end());
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

bool endGivenUpSession(const GivenUpSession& session) noexcept
{
    if (session.session.marker.empty() || session.session.server.empty()) {
        return false; // nothing can prove its end, now or later
    }
    try {
        QueryKiller killer(session.connectText, session.session);
        if (killer.endSession(SessionEndPatience) == SessionEnd::Ended) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // No second session to be had: the next opening to its server proves its end.
    }
    keep({&session, 1});
    return false;
}

void endGivenUpSessionsOf(SQLHDBC dbc, const std::string& here)
{
    if (here.empty()) {
        return;
    }
    std::vector<GivenUpSession> pending;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        const auto of = [&](const GivenUpSession& s) { return s.session.server == here; };
        std::copy_if(g_unconfirmed.begin(), g_unconfirmed.end(), std::back_inserter(pending), of);
        // Taken out under the lock, so each kept session goes to one opening only.
        std::erase_if(g_unconfirmed, of);
    }
    for (auto s = pending.begin(); s != pending.end(); ++s) {
        if (endServerSession(dbc, here, s->session, SessionEndPatience) != SessionEnd::Ended) {
            // Keeps the failing session and every later untried one; earlier ones, proven ended,
            // stay dropped.
            keep({s, pending.end()});
            DbError error("Connection::open",
                          "a statement of session " + std::to_string(s->session.id) +
                              " that was given up on may still run on the server: its end cannot be confirmed");
            error.earlierCallUnconfirmed = true;
            throw error;
        }
    }
}

} // namespace platform::db::odbc
