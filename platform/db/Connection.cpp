/*
 * A Connection is a handle over a shared ConnectionImpl, which holds the settings, the errors, the
 * transaction state and the driver handles. Queries first call dbc, which raises when the
 * connection is closed, and then delegate. Opening runs inside a cancellable wait. A cancelled
 * open leaves its worker's impl behind and swaps in a fresh one carrying the same settings. Shared
 * ownership lets a worker or a canceller keep an impl alive after this object has replaced it or
 * let it go.
 */
#include "platform/db/Connection.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Names.h"
#include "platform/db/odbc/Statement.h"

#include <utility>

namespace platform::db {

void letEventsRunDuringCalls(bool on)
{
    odbc::ConnectionImpl::setEventsRunDuringCalls(on);
}

Connection::Connection()
    : m_impl(std::make_shared<odbc::ConnectionImpl>())
{
}

Connection::~Connection()
{
    if (m_impl) {
        m_impl->close();
    }
}

Connection::Connection(Connection&& other)
    : m_impl(std::exchange(other.m_impl, std::make_shared<odbc::ConnectionImpl>()))
{
}

Connection& Connection::operator=(Connection&& other)
{
    // Without this guard a self-move would close the impl and then replace it with a fresh empty
    // one.
    if (this != &other) {
        m_impl->close();
        m_impl = std::exchange(other.m_impl, std::make_shared<odbc::ConnectionImpl>());
    }
    return *this;
}

void Connection::setConnectionString(std::string oleDb)
{
    m_impl->connectionString = std::move(oleDb);
}

const std::string& Connection::connectionString() const
{
    return m_impl->connectionString;
}

void Connection::setConnectionTimeout(int32_t seconds)
{
    m_impl->connectionTimeout = seconds;
}

int32_t Connection::connectionTimeout() const
{
    return m_impl->connectionTimeout;
}

void Connection::setCommandTimeout(int32_t seconds)
{
    m_impl->commandTimeout = seconds;
}

int32_t Connection::commandTimeout() const
{
    return m_impl->commandTimeout;
}

void Connection::setCursorLocation(CursorLocation location)
{
    m_impl->cursorLocation = location;
}

CursorLocation Connection::cursorLocation() const
{
    return m_impl->cursorLocation;
}

void Connection::refuseOpen(int32_t number, std::string description)
{
    // While set, every open raises this error before the driver is touched. The overload without
    // arguments clears it.
    m_impl->refusal.emplace(number, std::move(description));
}

void Connection::refuseOpen()
{
    m_impl->refusal.reset();
}

void Connection::open()
{
    open({}, {}, {});
}

void Connection::open(const std::string& oleDb, const std::string& user, const std::string& password)
{
    if (m_impl->refusal) {
        vb::raiseError(m_impl->refusal->first, m_impl->refusal->second);
    }
    // An empty string keeps the connection string set earlier; open() with no arguments relies on
    // this.
    if (!oleDb.empty()) {
        m_impl->connectionString = oleDb;
    }
    // A server that accepts and never answers holds the opening for its whole time-out: the windows
    // keep painting and answering meanwhile, and the operator may call it off. The worker keeps the
    // handles it opens on; called off, its wait on the server is cut short, this connection starts over
    // with fresh handles and the same settings, and whatever the worker opened is closed with its own.
    std::shared_ptr<odbc::ConnectionImpl> opening = m_impl;
    try {
        vb::RunCancellable([opening, user, password] { opening->open(user, password); });
    } catch (const vb::VbError& e) {
        // Resets only on an operator interrupt, and only if m_impl was not replaced during the
        // wait. Any other error, and the interrupt itself, is rethrown unchanged.
        if (e.number == vb::err::UserInterrupt && m_impl == opening) {
            opening->abortOpening();
            m_impl = std::make_shared<odbc::ConnectionImpl>();
            // Each setting, including a pending refusal, is copied so the next open behaves as
            // this one would have.
            m_impl->connectionString = opening->connectionString;
            m_impl->connectionTimeout = opening->connectionTimeout;
            m_impl->commandTimeout = opening->commandTimeout;
            m_impl->cursorLocation = opening->cursorLocation;
            m_impl->refusal = opening->refusal;
        }
        throw;
    }
}

void Connection::close()
{
    m_impl->close();
}

ObjectState Connection::state() const
{
    return m_impl->isOpen() ? ObjectState::Open : ObjectState::Closed;
}

long Connection::execute(const std::string& sql)
{
    // dbc is called only for its closed check.
    m_impl->dbc("Connection::execute"); // raises when closed
    odbc::Statement statement(*m_impl);
    statement.executeDirect(sql);
    // The row count is read before drainResults moves past any further results.
    const long affected = statement.rowCount();
    statement.drainResults();
    return affected;
}

long Connection::execute(const std::string& sql, const std::vector<vb::Variant>& parameters)
{
    // Without parameters the direct path is used; with them the call goes through executeCached.
    if (parameters.empty()) {
        return execute(sql);
    }
    m_impl->dbc("Connection::execute"); // raises when closed
    return m_impl->executeCached(sql, parameters);
}

vb::Variant Connection::probe(const std::string& sql)
{
    m_impl->dbc("Connection::probe"); // raises when closed
    return m_impl->probe(sql);
}

void Connection::ping(const std::string& sql)
{
    m_impl->dbc("Connection::ping"); // raises when closed
    m_impl->ping(sql);
}

Connection::PingAnswer Connection::answerPing(const std::string& sql)
{
    PingAnswer answer;
    bool serverError = false;
    // A failed ping still counts as answered when handledStatementError reports an error from the
    // server itself. The error text takes the form "number - description".
    const bool ran = vb::trap([&] { ping(sql); },
                              [&](int32_t number, const std::string& description) {
                                  answer.error = std::to_string(number) + " - " + description;
                                  serverError = answeredByServer(handledStatementError());
                              });
    answer.answered = ran || serverError;
    return answer;
}

std::optional<vb::Variant> Connection::firstValue(const std::string& sql, const std::vector<vb::Variant>& parameters)
{
    m_impl->dbc("Connection::firstValue"); // raises when closed
    return m_impl->firstValue(sql, parameters);
}

void Connection::runCancellable(const std::function<void()>& work)
{
    // The canceller keeps the connection's state alive, should the wait's caller let it go.
    const std::shared_ptr<odbc::ConnectionImpl> impl = m_impl;
    // Calls are allowed again both before the work and after it, whether it finished or was called
    // off.
    impl->allowCalls();
    const bool calledOff = vb::RunStoppable(
        work, [impl] { impl->cancel(); }, vb::OnExit::EndProcess);
    impl->allowCalls();
    if (calledOff) {
        impl->errors.clear(); // the driver's answer to the cancel is no failure of the server
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
}

std::string Connection::dataSource() const
{
    // When open, this is the data source as the driver translated it. When closed, it is read from
    // the connection string: "Data Source" first, then "DSN".
    if (m_impl->isOpen()) {
        return m_impl->translated().dataSource;
    }
    std::string source = oleDbValue(m_impl->connectionString, "Data Source");
    return source.empty() ? oleDbValue(m_impl->connectionString, "DSN") : source;
}

vb::Variant Connection::property(std::string_view name) const
{
    // "data source" (compared through odbc::sameName) is the only property; any other name raises
    // itemNotFound.
    if (odbc::sameName(name, "data source")) {
        return vb::Variant(dataSource());
    }
    throw DbError::itemNotFound("Connection::property");
}

const std::vector<ProviderError>& Connection::errors() const
{
    return m_impl->errors;
}

void Connection::clearErrors()
{
    m_impl->errors.clear();
}

void Connection::beginTrans()
{
    m_impl->beginTrans();
}

void Connection::commitTrans()
{
    m_impl->endTrans(true);
}

void Connection::rollbackTrans()
{
    m_impl->endTrans(false);
}

bool Connection::inTransaction() const
{
    return m_impl->inTransaction();
}

std::string Connection::driverName() const
{
    return m_impl->translated().driver;
}

Connection::ServerSession Connection::serverSession() const
{
    // A closed connection returns a default-constructed session.
    if (!m_impl->isOpen()) {
        return {};
    }
    const odbc::ServerSession& s = m_impl->serverSession();
    return {static_cast<int64_t>(s.id), s.server, s.marker};
}

bool Connection::endServerSession(const ServerSession& session, std::chrono::milliseconds patience)
{
    // The id is cast to unsigned below; refusing zero and negative ids first keeps a negative id
    // from wrapping to a huge one.
    if (session.id <= 0) {
        return false;
    }
    return m_impl->endOtherSession({static_cast<uint64_t>(session.id), session.server, session.marker}, patience);
}

DriverFamily Connection::driverFamily() const
{
    return m_impl->family();
}

std::string Connection::quoteIdentifier(std::string_view name) const
{
    return m_impl->quoteIdentifier(name);
}

} // namespace platform::db
