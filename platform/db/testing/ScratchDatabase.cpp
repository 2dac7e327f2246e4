/*
 * Test support for a database of its own on a test server whose coordinates come from environment
 * variables. TestServer builds OLE DB connection texts from those values. ScratchDatabase opens an
 * admin connection through the DSN, drops and creates "<prefix>_<pid>", and drops it again when
 * destroyed. ScratchDatabaseTest skips the test when no DSN is set; otherwise it creates the
 * scratch database and opens cnn() on it, and it closes cnn() before the database is dropped.
 */
#include "platform/db/testing/ScratchDatabase.h"

#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::db::testing {
namespace {

std::string env(const char* name)
{
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An OLE DB text of a server's: where it is, then the database when one is given, and the login.
std::string withDatabaseAndLogin(std::string where, const std::string& database, const TestServer& server)
{
    if (!database.empty()) {
        where += "Initial Catalog=" + database + ";";
    }
    // The login values are quoted with quoteOleDbValue; the database name is inserted as it is.
    return where + "User ID=" + quoteOleDbValue(server.user) + ";Password=" + quoteOleDbValue(server.password) + ";";
}

} // namespace

long sessionCounter(Connection& cnn, const std::string& name)
{
    Recordset rs;
    // The counter name is passed as a parameter; a static cursor that finds no row gives -1.
    rs.open("select variable_value from information_schema.session_status where variable_name = ?",
            cnn,
            {vb::Variant(name)},
            CursorType::Static);
    return rs.eof() ? -1 : vb::CLng(rs.value(0));
}

std::optional<TestServer> TestServer::fromEnvironment()
{
    // Only the DSN is required; any other variable left unset comes through as "".
    if (env("V58237_TEST_DSN").empty()) {
        return std::nullopt;
    }
    return TestServer{env("V58237_TEST_DSN"),
                      env("V58237_TEST_ODBC_DRIVER"),
                      env("V58237_TEST_DB_HOST"),
                      env("V58237_TEST_DB_PORT"),
                      env("V58237_TEST_DB_USER"),
                      env("V58237_TEST_DB_PASSWORD"),
                      env("V58237_TEST_DB_SOCKET")};
}

std::string TestServer::oleDbByLocalSocket(const std::string& database, bool withPort) const
{
    // With withPort and a port of "3307", the source reads "Data
    // Source=localhost:3307;SOCKET=<quoted socket>;".
    return withDatabaseAndLogin("Provider=" + driver + ";Data Source=localhost" + (withPort ? ":" + port : "") +
                                    ";SOCKET=" + quoteOleDbValue(socket) + ";",
                                database,
                                *this);
}

std::string TestServer::oleDbByDriver(const std::string& database) const
{
    return withDatabaseAndLogin("Provider=" + driver + ";Data Source=" + host + ":" + port + ";", database, *this);
}

std::string TestServer::oleDbByDsn(const std::string& database) const
{
    // A DSN text carries no user or password of its own here.
    std::string s = "DSN=" + dsn + ";";
    if (!database.empty()) {
        s += "Initial Catalog=" + database + ";";
    }
    return s;
}

ScratchDatabase::ScratchDatabase(const TestServer& server, const std::string& prefix)
    : m_server(server)
    , m_name(prefix + "_" + std::to_string(::getpid()))
{
    // The admin connection names no database, so it can drop and create the scratch one.
    m_admin.open(m_server.oleDbByDsn());
    m_admin.execute("DROP DATABASE IF EXISTS " + m_admin.quoteIdentifier(m_name));
    m_admin.execute("CREATE DATABASE " + m_admin.quoteIdentifier(m_name));
}

ScratchDatabase::~ScratchDatabase()
{
    // Errors are caught here because a destructor must not throw; only DbError is caught.
    try {
        if (!m_admin.isOpen()) {
            m_admin.open();
        }
        m_admin.execute("DROP DATABASE IF EXISTS " + m_admin.quoteIdentifier(m_name));
    } catch (const DbError&) {
        // A database left behind is dropped by the next run of the same process id.
    }
}

void ScratchDatabaseTest::SetUp()
{
    const std::optional<TestServer> server = TestServer::fromEnvironment();
    if (!server) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    m_scratch = std::make_unique<ScratchDatabase>(*server, databasePrefix());
    m_cnn.open(m_scratch->oleDbByDriver());
}

void ScratchDatabaseTest::TearDown()
{
    // cnn() is closed before the scratch database is dropped, so the drop does not run while the
    // test's own connection is still open on it.
    m_cnn.close();
    m_scratch.reset();
}

} // namespace platform::db::testing
