#include "platform/db/odbc/GivenUpSessions.h"

#include "platform/db/DbError.h"
#include "platform/db/odbc/QueryKiller.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::db::odbc {
namespace {

std::mutex g_lock;
std::vector<GivenUpSession> g_unconfirmed;

bool end(const GivenUpSession& session) noexcept
{
    QueryKiller killer(session.connectText, session.id);
    return killer.endSession(session.openedAt, SessionEndPatience);
}

} // namespace

bool endGivenUpSession(const GivenUpSession& session) noexcept
{
    if (end(session)) {
        return true;
    }
    try {
        const std::lock_guard<std::mutex> lock(g_lock);
        g_unconfirmed.push_back(session);
    } catch (const std::bad_alloc&) {
    }
    return false;
}

void endGivenUpSessionsOf(const std::string& server)
{
    std::vector<GivenUpSession> pending;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        const auto of = [&](const GivenUpSession& s) { return s.server == server; };
        std::copy_if(g_unconfirmed.begin(), g_unconfirmed.end(), std::back_inserter(pending), of);
        std::erase_if(g_unconfirmed, of);
    }
    for (auto s = pending.begin(); s != pending.end(); ++s) {
        if (!end(*s)) {
            const std::lock_guard<std::mutex> lock(g_lock);
            g_unconfirmed.insert(g_unconfirmed.end(), s, pending.end());
            throw DbError("Connection::open",
                          "a statement of session " + std::to_string(s->id) +
                              " that was given up on may still run on the server: its end cannot be confirmed");
        }
    }
}

} // namespace platform::db::odbc
