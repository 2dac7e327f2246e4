#pragma once

// A database of its own on the private test server (scripts/mariadb.sh), for tests that need one:
//
//   class MyTest : public platform::db::testing::ScratchDatabaseTest {};
//   TEST_F(MyTest, Something)
//   {
//       cnn().execute("create table t (id int primary key)"); // cnn() is open on the scratch database
//       platform::db::Connection other;
//       other.open(scratch().oleDbByDriver());
//   }
//
// Without V58237_TEST_DSN the test is skipped. The name is unique per process, so parallel ctest
// runs of the same executable do not meet; the database is dropped when the fixture ends.

#include "platform/db/Connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::db::testing {

// The private server's coordinates, from the environment `scripts/mariadb.sh env` prints.
struct TestServer
{
    std::string dsn, driver, host, port, user, password;
    std::string socket; // the server's local socket file; "" when unknown

    static std::optional<TestServer> fromEnvironment(); // empty when V58237_TEST_DSN is unset
    std::string oleDbByDriver(const std::string& database = {}) const;
    // Through the local socket ("localhost"), port given or not.
    std::string oleDbByLocalSocket(const std::string& database = {}, bool withPort = false) const;
    std::string oleDbByDsn(const std::string& database = {}) const;
};

// A counter of the connection's own server session ("COM_STMT_PREPARE"), -1 when the server has none.
// Its own query is prepared once per connection, so reading it does not move COM_STMT_PREPARE.
long sessionCounter(Connection& cnn, const std::string& name);

class ScratchDatabase
{
  public:
    // Creates "<prefix>_<pid>" (dropped first if left over); throws DbError.
    ScratchDatabase(const TestServer& server, const std::string& prefix);
    ~ScratchDatabase(); // drops the database
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return m_name; }
    const TestServer& server() const { return m_server; }
    std::string oleDbByDriver() const { return m_server.oleDbByDriver(m_name); }
    std::string oleDbByDsn() const { return m_server.oleDbByDsn(m_name); }

  private:
    TestServer m_server;
    std::string m_name;
    Connection m_admin;
};

class ScratchDatabaseTest : public ::testing::Test
{
  protected:
    // The prefix names the database; override databasePrefix() to tell test executables apart.
    virtual std::string databasePrefix() const { return "nvx_scratch"; }
    void SetUp() override;
    void TearDown() override;

    ScratchDatabase& scratch() { return *m_scratch; }
    Connection& cnn() { return m_cnn; }

  private:
    std::unique_ptr<ScratchDatabase> m_scratch;
    Connection m_cnn;
};

} // namespace platform::db::testing
