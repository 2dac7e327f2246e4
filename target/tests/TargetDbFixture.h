#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"

// Facility databases of the reference target on the private MariaDB server, created for one test
// and dropped after it. NVXROOT is shared: every test uses facility names and collector ids of its
// own and removes its rows again. The application folder is a fresh temporary folder holding the
// password file, and the configuration points at the server as target type 2.
class TargetDbFixture : public ::testing::Test
{
  protected:
    static constexpr const char* Password = "nvxdb"; // the reference target's password for NVXDBA

    void SetUp() override;
    void TearDown() override;

    // Creates the facility databases (and NVXROOT when missing) through scripts/target-db.sh.
    void createFacilities(const std::vector<std::string>& facilities);
    // Runs SQL as the test server's administrator.
    void sql(const std::string& statement);
    // Removes these collectors' rows from the root tables after the test.
    void ownCollector(int32_t interfaceId) { m_collectors.push_back(interfaceId); }
    // Runs the statement (as the administrator) when the test ends.
    void atTearDown(std::string statement) { m_cleanup.push_back(std::move(statement)); }
    // A connection to a facility database (or NVXROOT) as the administrator.
    platform::db::Connection& admin() { return *m_admin; }
    // An open root connection through the program's own connection settings.
    std::unique_ptr<platform::db::Connection> openRoot();

    const std::string& appFolder() const { return m_appFolder; }
    // A number of this test's own (from its name), so that tests running at once never share a
    // facility database or a collector: facility names end in it, collector ids are built from it.
    static int32_t testTag();
    static std::string facility(const std::string& base) { return base + std::to_string(testTag()); }
    static int32_t collectorId() { return 600000 + testTag(); }

  private:
    std::string m_appFolder;
    std::vector<std::string> m_facilities;
    std::vector<int32_t> m_collectors;
    std::vector<std::string> m_cleanup;
    std::unique_ptr<platform::db::Connection> m_admin;
};

// Declares and sets the configuration keys the target layer reads.
void configureTarget(const std::string& provider, const std::string& dataSource);
// Makes V58237_HOME a fresh folder two levels below a temporary folder of its own; returns it.
std::string freshAppFolder();
void removeAppFolder(const std::string& folder);
