#pragma once

// A database connection, opened from an OLE DB connection string:
//
//   platform::db::Connection cnn;
//   cnn.setCursorLocation(platform::db::CursorLocation::UseClient);
//   cnn.setConnectionString("Provider=MariaDB;Data Source=127.0.0.1:3306;Initial Catalog=NVXROOT;"
//                           "User ID=u;Password=p");
//   cnn.setCommandTimeout(30);    // seconds, every statement of this connection
//   cnn.setConnectionTimeout(15); // seconds, the login
//   cnn.open();                   // throws DbError; cnn.errors() then lists every diagnostic record
//   long n = cnn.execute("delete from t where id = ?", {vb::Variant(int32_t(4))});
//   cnn.close();
//
// Text statements with parameters are prepared once per connection and reused (cached by SQL text).
// Record sets and commands on a connection keep it alive; closing the connection invalidates them.
//
// Every call that waits on the server is bounded (the command time-out; on MariaDB and MySQL the socket
// watch past it). A call that loses its connection there (the watch's limit, an answer that never came)
// ends its session on the server before it throws: a second session of the same server sends KILL CONNECTION
// where the login may and waits until the session's own lock is free, so a caller's retry never meets the
// first statement still running (see odbc/GivenUpSessions.h).

#include "foundation/vb/Variant.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/DbTypes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

namespace odbc {
class ConnectionImpl;
}

// In a program with windows: each driver call that can wait on the server (an execute, a prepare, a move
// to the next result, a transaction's end) runs on a worker while the window thread lets events run, so a
// silent peer never freezes a window. Off by default: a program without windows keeps its calls on its
// own thread, where a handover would cost every statement.
void letEventsRunDuringCalls(bool on);

class Connection
{
  public:
    Connection();
    ~Connection(); // closes; never throws
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&); // the moved-from connection is a fresh, closed one
    Connection& operator=(Connection&&);

    // OLE DB form; translated when the connection opens. Holds the password: never log it as is.
    void setConnectionString(std::string oleDb);
    const std::string& connectionString() const;
    void setConnectionTimeout(int32_t seconds); // 0 = driver default
    int32_t connectionTimeout() const;
    void setCommandTimeout(int32_t seconds); // 0 = no limit; applies to statements of this connection
    int32_t commandTimeout() const;
    void setCursorLocation(CursorLocation location); // recorded; record sets opened here inherit it
    CursorLocation cursorLocation() const;

    // Makes every open fail with VbError(number, description) without reaching the server, for a
    // login known to be wrong before it is tried; refuseOpen() with no arguments lifts it.
    void refuseOpen(int32_t number, std::string description);
    void refuseOpen();

    // Opens with the stored string; a non-empty user or password replaces the string's own.
    void open();
    void open(const std::string& oleDb, const std::string& user = {}, const std::string& password = {});
    void close(); // closing a closed connection does nothing
    ObjectState state() const;
    bool isOpen() const { return state() == ObjectState::Open; }

    // Runs a text command, discarding any rows; returns the rows affected (-1 when unknown).
    long execute(const std::string& sql);
    long execute(const std::string& sql, const std::vector<vb::Variant>& parameters);

    // Runs a liveness probe through one statement prepared for this connection and re-executed, so a
    // probe before every read or write costs a round trip and no statement handle. Another text
    // replaces the prepared one. The first value of the first row, Empty without rows. Throws DbError.
    vb::Variant probe(const std::string& sql);
    // The same probe when its answer does not matter: executed, its row left unread.
    void ping(const std::string& sql);
    // Whether the server answers a ping. An error the server gives about the statement itself (its table
    // dropped or renamed, a permission taken; see answeredByServer) is an answer too: the connection
    // works, and what failed is for each later statement to tell on its own. No answer: a lost or closed
    // connection, a time limit, a lock wait, a failure of the driver. Never throws.
    struct PingAnswer
    {
        bool answered = false;
        std::string error; // of a ping that failed, as "number - description"; "" when it ran
    };
    PingAnswer answerPing(const std::string& sql);

    // The first value of the first row of a statement with parameters (prepared once, as execute
    // prepares), read without keeping a row set; none when it returns no row. Throws DbError.
    std::optional<vb::Variant> firstValue(const std::string& sql, const std::vector<vb::Variant>& parameters);

    // Runs work, statements of this connection, off the window thread as vb::RunWithEvents does, in a wait
    // the operator may call off (Cancel, Escape, the waiting form's close box): the statement running at
    // the server is ended (on MariaDB and MySQL by KILL QUERY from a second session), a row loop stops at
    // its next row, a statement not yet started never starts, and once the driver gives the work back the
    // wait ends with VbError 18 "Cancelled by the operator", whatever the work did meanwhile. A driver
    // that ignores the cancel keeps the statement to its command time-out, the window answering meanwhile.
    void runCancellable(const std::function<void()>& work);

    // Statements with parameters stay prepared per connection, the least recently used dropped beyond this.
    static constexpr size_t PreparedStatementLimit = 32;

    // "Data Source": the server, file or DSN the connection string names.
    std::string dataSource() const;
    vb::Variant property(std::string_view name) const; // "Data Source"; others raise 3265

    // Diagnostic records of the last failed operation (first one first).
    const std::vector<ProviderError>& errors() const;
    void clearErrors();

    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    bool inTransaction() const;

    // Facts of the open connection.
    std::string driverName() const; // the registered driver name, "" when unknown
    // What proves a session of a MySQL-dialect server the program's own from another session, read once after
    // opening: its id, its server (unique id, host and port) and the name of a lock it holds for its life,
    // which any session of that server may ask about without a privilege. Empty fields where unknown.
    struct ServerSession
    {
        int64_t id = 0;
        std::string server;
        std::string marker;
    };
    ServerSession serverSession() const;
    // Through this connection: ends that session where it is proven the program's own on this connection's
    // server (a kill where the login may, else only a wait) and waits up to patience for the proof of its
    // end. True once proven gone (a restart of the server ended it too); false when it still runs, cannot
    // be asked about or proven, or is on another server: nothing is then done to it. Throws DbError when
    // the connection is closed.
    bool endServerSession(const ServerSession& session, std::chrono::milliseconds patience);
    DriverFamily driverFamily() const;
    // Wraps a name in the database's identifier quotes (doubling any quote inside).
    std::string quoteIdentifier(std::string_view name) const;

    // For Recordset and Command of this layer.
    const std::shared_ptr<odbc::ConnectionImpl>& impl() const { return m_impl; }

  private:
    std::shared_ptr<odbc::ConnectionImpl> m_impl;
};

} // namespace platform::db
