#include "target/LastRunSession.h"

#include <cstdlib>

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"

namespace target {
namespace {

using platform::db::CursorType;
using platform::db::LockType;

// How long a session that was told to end may take to leave the server (a rollback to finish).
const double EndPatienceSeconds = 10;
const int32_t UnknownThreadId = 1094;

std::function<void(const LastRunSession&)> g_observer;

int64_t number(platform::db::Connection& cnn, const std::string& sql)
{
    platform::db::Recordset rs;
    rs.open(sql, cnn, CursorType::Static, LockType::ReadOnly);
    return rs.eof() ? 0 : static_cast<int64_t>(vb::CDbl(rs.value(0)));
}

// The server's start, from its uptime and its clock of one moment (a statement's start): the same
// value for as long as the server runs, another one once it restarted. 0 when it cannot be read.
int64_t serverStart(platform::db::Connection& cnn)
{
    // MariaDB keeps the status in information_schema, MySQL 8 in performance_schema.
    for (const char* schema : {"information_schema.GLOBAL_STATUS", "performance_schema.global_status"}) {
        try {
            return number(cnn,
                          std::string("SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE FROM ") + schema +
                              " WHERE UPPER(VARIABLE_NAME) = 'UPTIME'");
        } catch (const vb::VbError&) {
            cnn.clearErrors();
        }
    }
    return 0;
}

bool onServer(platform::db::Connection& cnn, int64_t connection)
{
    return number(cnn,
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(connection)) != 0;
}

} // namespace

std::string LastRunSession::text() const
{
    return std::to_string(connection) + ":" + std::to_string(serverStart);
}

LastRunSession LastRunSession::parse(const std::string& text)
{
    const std::vector<std::string> parts = vb::Split(text, ":");
    const auto isNumber = [](const std::string& t) {
        return !t.empty() && t.size() < 19 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (parts.size() != 2 || !isNumber(parts[0]) || !isNumber(parts[1])) {
        vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown connection");
    }
    return {std::stoll(parts[0]), std::stoll(parts[1])};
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
    LastRunSession session;
    session.connection = cnn.serverConnectionId();
    if (session.connection != 0) {
        session.serverStart = serverStart(cnn);
    }
    g_observer(session);
}

void endLastRunSession(const LastRunSession& session)
{
    if (session.connection == 0) {
        vb::raiseError(vb::err::InvalidProcedureCall, "the connection that stored the last run cannot be named");
    }
    ConnectionManager manager;
    if (!InitTargetConnectionManager(manager)) {
        vb::raiseError(vb::err::InvalidProcedureCall, "Unable to init Kest DRAV Connection Manager");
    }
    platform::db::Connection cnn;
    manager.ConfigCnn4NVXROOT(cnn);
    cnn.open();
    // A server that started again since has ended every session of before; an id it gave anew names
    // another one, which is left alone.
    if (cnn.serverConnectionId() == session.connection) {
        return;
    }
    if (session.serverStart != 0) {
        const int64_t start = serverStart(cnn);
        if (start != 0 && std::llabs(start - session.serverStart) > 1) {
            return;
        }
    }
    if (!onServer(cnn, session.connection)) {
        return;
    }
    try {
        cnn.execute("KILL CONNECTION " + std::to_string(session.connection));
    } catch (const platform::db::DbError& e) {
        if (e.nativeError != UnknownThreadId) {
            throw;
        }
        cnn.clearErrors();
        return;
    }
    const double until = vb::Timer() + EndPatienceSeconds;
    while (onServer(cnn, session.connection)) {
        if (vb::Timer() >= until) {
            vb::raiseError(vb::err::InvalidProcedureCall,
                           "the connection " + std::to_string(session.connection) +
                               " that stored the last run is still open on the target");
        }
        vb::SleepWithEvents(100, [] { return false; });
    }
}

} // namespace target
