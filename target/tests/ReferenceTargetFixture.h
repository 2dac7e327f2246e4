#pragma once

// Helpers for the tests of the reference target database (db/target, scripts/target-db.sh): the
// set-up script run against the private test server, a facility database of the test's own, and
// the program's stored-procedure calls with their parameters in the program's order.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/ScratchDatabase.h"

namespace target::testing {

// The password the set-up script gives NVXDBA when none is named.
inline constexpr const char* ScriptFallbackPassword = "nvxdb";

// Runs scripts/target-db.sh against the test server with the given arguments (already quoted for
// the shell); returns its exit code and puts standard output and error into output.
int runTargetScript(const std::string& arguments, std::string& output);

// Runs a shell command; returns its exit code and its standard output and error.
int runShell(const std::string& command, std::string& output);

// One parameter of a procedure as the program creates it.
struct ParameterSpec
{
    const char* name;
    platform::db::DataType type;
    platform::db::ParameterDirection direction;
    int32_t size = 0;
};

// The stored-procedure command of a stem with its parameters created: procedure(cnn, "SEEKFDD", "F")
// calls SEEKFDDF, procedure(cnn, "SEEKDD_C", "F") SEEKDDF_C, procedure(cnn, "writedtbl") writedtbl.
platform::db::Command procedure(platform::db::Connection& cnn, const std::string& stem, const std::string& suffix = "");

// The parameter list of a procedure, by its stem: "SEEKFDD", "WRITEDD", "DELETEDD", "SETFDD",
// "SEEKNEXTDD", "SEEKDD_C", "WRITEDD_C", "DELETEDD_C" (intra-day) or the daily and comment names.
const std::vector<ParameterSpec>& parametersOf(const std::string& stem);

// A facility database of the test's own, created by the set-up script and dropped at the end;
// cnn() is open on it as the test user.
class FacilityDatabaseTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    const platform::db::testing::TestServer& server() const { return *m_server; }
    const std::string& facility() const { return m_facility; }
    platform::db::Connection& cnn() { return m_cnn; }
    // A number read by a one-value query on cnn().
    double scalar(const std::string& sql);

  private:
    std::optional<platform::db::testing::TestServer> m_server;
    std::string m_facility;
    platform::db::Connection m_cnn;
};

} // namespace target::testing
