/*
 * Provides the shared machinery for the reference-target tests. runShell captures a shell
 * command's combined output and exit code, and runTargetScript builds on it to run the set-up
 * script against the test server's socket with the password tool. procedure builds a
 * stored-procedure Command whose parameters come, in order, from the per-stem table in
 * parametersOf. FacilityDatabaseTest's SetUp has the script create a facility database named after
 * the process and opens cnn() on it. Its TearDown closes cnn() and, through a separate admin
 * connection, drops that database and its NVXROOT.Facility row. Any other database a test creates
 * must be removed by that test.
 */
#include "target/tests/ReferenceTargetFixture.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <sys/wait.h>

#include "foundation/vb/Variant.h"
#include "platform/db/Recordset.h"

namespace target::testing {

using platform::db::DataType;
using platform::db::ParameterDirection;

namespace {

constexpr ParameterDirection In = ParameterDirection::Input;
constexpr ParameterDirection Out = ParameterDirection::Output;

// Wraps text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell expands nothing inside.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// An unset variable gives an empty string rather than a null pointer into std::string, so an unset
// socket reaches the script as --socket ''.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// Clears output first, so a caller's earlier text never mixes in. The appended 2>&1 captures
// standard error along with standard output. The result is -1 when popen fails or when the shell
// did not exit normally (for example, when killed by a signal); otherwise it is the exit code.
int runShell(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // fread returns 0 both at end of output and on a read error, so either one ends the loop.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// env -u takes the password variable out of the script's environment, so a value set in the
// caller's shell cannot change the login the tests expect. Paths are quoted here, but arguments
// are appended as given, so callers must quote them for the shell.
int runTargetScript(const std::string& arguments, std::string& output)
{
    // The script's fallback password: tests of other executables share the NVXDBA login of this server.
    return runShell("env -u V58237_TARGET_PASSWORD bash " + shellQuote(V58237_SOURCE_DIR "/scripts/target-db.sh") +
                        " --socket " + shellQuote(env("V58237_TEST_DB_SOCKET")) + " --pwd-tool " +
                        shellQuote(V58237_PWD_TOOL) + " " + arguments,
                    output);
}

// The map is built once, on the first call. at() throws std::out_of_range for an unknown stem.
// Each list's order is the order in which procedure creates the parameters, and any entry without
// a size gets 0.
const std::vector<ParameterSpec>& parametersOf(const std::string& stem)
{
    static const std::map<std::string, std::vector<ParameterSpec>> lists = {
        {"SEEKFDD",
         {{"datestamp_1", DataType::Date, In},
          {"varid_2", DataType::Integer, In},
          {"curvalue_3", DataType::Double, Out},
          {"textvalue_4", DataType::VarWChar, Out, 255},
          {"varid_5", DataType::Integer, Out},
          {"audituser", DataType::VarChar, Out, 50},
          {"audittimestamp", DataType::Date, Out},
          {"datestamp_out", DataType::Date, Out},
          {"slotstarttime", DataType::Date, In},
          {"slotendtime", DataType::Date, In},
          {"status", DataType::Integer, Out},
          {"forced", DataType::Integer, Out}}},
        {"WRITEDD",
         {{"date", DataType::Date, In},
          {"varid", DataType::Integer, In},
          {"value", DataType::Double, In},
          {"textvalue", DataType::VarWChar, In, 255},
          {"audituser", DataType::VarChar, In, 50},
          {"slotstarttime", DataType::Date, In},
          {"slotendtime", DataType::Date, In},
          {"status", DataType::Integer, In}}},
        {"DELETEDD",
         {{"slotstarttime", DataType::Date, In},
          {"varid", DataType::Integer, In},
          {"audituser", DataType::VarChar, In, 50},
          {"slotendtime", DataType::Date, In}}},
        {"SETFDD",
         {{"slotstarttime", DataType::Date, In},
          {"slotendtime", DataType::Date, In},
          {"varid", DataType::Integer, In},
          {"audituser", DataType::VarChar, In, 50},
          {"forced", DataType::Integer, In}}},
        {"SEEKNEXTDD",
         {{"varid_in", DataType::Integer, In},
          {"slotstart_in", DataType::Date, In},
          {"slotend_in", DataType::Date, In},
          {"topnum_in", DataType::Integer, In},
          {"varid_out", DataType::Integer, Out},
          {"datestamp_out", DataType::Date, Out},
          {"curvalue_out", DataType::Double, Out},
          {"textvalue_out", DataType::VarWChar, Out, 255},
          {"audituser_out", DataType::VarChar, Out, 50},
          {"audittimestamp_out", DataType::Date, Out},
          {"status_out", DataType::Integer, Out},
          {"forced_out", DataType::Integer, Out}}},
        {"SEEKDD_C",
         {{"varid_in", DataType::Integer, In},
          {"comment_out", DataType::VarWChar, Out, 2000},
          {"audituser", DataType::VarChar, Out, 50},
          {"audittimestamp", DataType::Date, Out},
          {"slotstarttime", DataType::Date, In},
          {"slotendtime", DataType::Date, In}}},
        {"WRITEDD_C",
         {{"datestamp_1", DataType::Date, In},
          {"varid_2", DataType::Integer, In},
          {"comment_in", DataType::VarWChar, In, 2000},
          {"audituser", DataType::VarChar, In, 50},
          {"slotstarttime", DataType::Date, In},
          {"slotendtime", DataType::Date, In}}},
        {"DELETEDD_C",
         {{"slotstarttime", DataType::Date, In},
          {"varid_2", DataType::Integer, In},
          {"slotendtime", DataType::Date, In},
          {"audituser", DataType::VarChar, In, 50}}},
        {"seekddatevarid",
         {{"datestamp_1", DataType::Date, In},
          {"varid_2", DataType::Integer, In},
          {"curvalue_3", DataType::Double, Out},
          {"textvalue_4", DataType::VarWChar, Out, 255},
          {"varid_5", DataType::Integer, Out},
          {"audituser", DataType::VarChar, Out, 50},
          {"audittimestamp", DataType::Date, Out},
          {"forced", DataType::Integer, Out},
          {"status", DataType::Integer, Out}}},
        {"writedtbl",
         {{"date", DataType::Date, In},
          {"varid", DataType::Integer, In},
          {"value", DataType::Double, In},
          {"textvalue", DataType::VarWChar, In, 255},
          {"audituser", DataType::VarChar, In, 50},
          {"status", DataType::Integer, In}}},
        {"deletedtbl",
         {{"date", DataType::Date, In}, {"varid", DataType::Integer, In}, {"audituser", DataType::VarChar, In, 50}}},
        {"SETFORCED",
         {{"date", DataType::Date, In},
          {"varid", DataType::Integer, In},
          {"audituser", DataType::VarChar, In, 50},
          {"forced", DataType::Integer, In}}},
        {"WRITETBL_C",
         {{"date", DataType::Date, In},
          {"varId", DataType::Integer, In},
          {"comment_in", DataType::VarWChar, In, 2000},
          {"audittuser", DataType::VarChar, In, 50}}},
        {"deletecmts",
         {{"date", DataType::Date, In}, {"varId", DataType::Integer, In}, {"audituser", DataType::VarChar, In, 50}}},
    };
    return lists.at(stem);
}

// A stem ending in "_C" takes the suffix before its "_C": "SEEKDD_C" with "F" gives SEEKDDF_C,
// while "SEEKFDD" with "F" gives SEEKFDDF. The stem must be longer than two characters to count as
// a comment stem. Parameters are always looked up by the stem, not by the built name.
platform::db::Command procedure(platform::db::Connection& cnn, const std::string& stem, const std::string& suffix)
{
    std::string name = stem;
    const bool comment = stem.size() > 2 && stem.compare(stem.size() - 2, 2, "_C") == 0;
    if (comment) {
        name = stem.substr(0, stem.size() - 2) + suffix + "_C";
    } else {
        name += suffix;
    }
    platform::db::Command command;
    command.setActiveConnection(cnn);
    command.setCommandType(platform::db::CommandType::StoredProc);
    command.setCommandText(name);
    for (const ParameterSpec& spec : parametersOf(stem)) {
        command.createParameter(spec.name, spec.type, spec.direction, spec.size);
    }
    return command;
}

// GTEST_SKIP leaves SetUp early and skips the test body. TearDown still runs, and it returns at
// once because m_server is empty.
void FacilityDatabaseTest::SetUp()
{
    m_server = platform::db::testing::TestServer::fromEnvironment();
    if (!m_server) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    // One process per test under ctest: the process id keeps parallel tests apart.
    m_facility = "RTS_" + std::to_string(::getpid());
    std::string output;
    // A failing script stops SetUp before cnn() is opened. TearDown still runs and drops whatever
    // the script created under this name.
    ASSERT_EQ(runTargetScript(m_facility, output), 0) << output;
    // Opens the test's connection on the new facility database.
    m_cnn.open(m_server->oleDbByDriver(m_facility));
}

void FacilityDatabaseTest::TearDown()
{
    if (!m_server) {
        return;
    }
    // The test connection is closed before the drop, because it is opened on the database being
    // dropped.
    m_cnn.close();
    platform::db::Connection admin;
    // With no catalog named, this admin connection is not tied to the facility database.
    admin.open(m_server->oleDbByDriver());
    admin.execute("DROP DATABASE IF EXISTS " + admin.quoteIdentifier(m_facility));
    admin.execute("DELETE FROM NVXROOT.Facility WHERE filename = ?", {vb::Variant(m_facility)});
}

// Converts the first column of the first row to a double. An empty result gives 0.0, so a missing
// row and a zero read the same.
double FacilityDatabaseTest::scalar(const std::string& sql)
{
    platform::db::Recordset rs;
    rs.open(sql, m_cnn, platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
    return rs.eof() ? 0.0 : vb::CDbl(rs.value(size_t{0}));
}

} // namespace target::testing
