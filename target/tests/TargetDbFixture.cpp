/*
 * Builds and tears down each database test's setting: a private temporary application folder
 * holding the password file, configuration keys pointing at the test server, facility databases
 * made by an external script, and an administrator connection. SetUp runs in that order because
 * the password file needs the folder and the connection is opened only after the script has run.
 * Each facility, collector id and cleanup statement a test registers is undone by TearDown through
 * the administrator connection. After that the folder is removed and the services are reset.
 */
#include "target/tests/TargetDbFixture.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/PasswordFile.h"

namespace {

// Unset and empty variables both give an empty string, so callers test only for emptiness.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen); for example it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

// Hashes the suite and test name byte by byte (xor, then multiply, wrapping at 32 bits), so a test
// gets the same tag on every run. The modulo and offset keep it in 10000..99999, always five
// digits, so collectorId lies in 610000..699999. It dereferences current_test_info, so it must be
// called while a test is running.
int32_t TargetDbFixture::testTag()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    return static_cast<int32_t>(hash % 90000) + 10000;
}

std::string freshAppFolder()
{
    // mkdtemp replaces the six X characters in place through the string's writable buffer; on
    // failure this throws instead of falling back to a shared folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "v58237-target-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Two levels down, so the password search above the program folder stays inside the test's own folder.
    const std::string folder = pattern + "/install/app";
    std::filesystem::create_directories(folder);
    // Overwrites any earlier value, so each test sees only its own folder.
    setenv("V58237_HOME", folder.c_str(), 1);
    return folder;
}

void removeAppFolder(const std::string& folder)
{
    std::error_code ec;
    // Removes the whole mkdtemp folder two levels above the given one; errors go into ec and are
    // ignored, so a missing folder does not throw.
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path(), ec);
}

void configureTarget(const std::string& provider, const std::string& dataSource)
{
    foundation::resetAppServices();
    auto& config = foundation::AppConfig();
    const std::pair<const char*, std::string> keys[] = {
        {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", provider},
        {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", dataSource},
        {"KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS", ""},
        {"KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "15"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT", "30"},
        {"OPTIONS\\NOIU\\LIMITFACILITY", ""},
        {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "YES"},
        {"OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "0"},
    };
    for (const auto& [key, value] : keys) {
        config.DefineTree(key, value);
        config.setItem(key, value);
    }
    // The target globals are set back to fixed starting values, since they live for the whole test
    // process.
    target::TargetDbType = 0;
    target::LastAuditUserDetected.clear();
    foundation::setServiceMode(false);
}

void TargetDbFixture::SetUp()
{
    // GTEST_SKIP returns from SetUp before anything is created; m_admin stays null, which makes
    // TearDown return at once.
    if (env("V58237_TEST_DSN").empty()) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh";
    }
    m_appFolder = freshAppFolder();
    target::PasswordFile::write(m_appFolder + "/" + target::PasswordFile::FileName, Password);
    configureTarget(env("V58237_TEST_ODBC_DRIVER"), "127.0.0.1:" + env("V58237_TEST_DB_PORT"));
    // An empty list runs the script with only the socket, preparing the shared root database
    // without adding any facility.
    createFacilities({});
    m_admin = std::make_unique<platform::db::Connection>();
    m_admin->open("DSN=" + env("V58237_TEST_DSN"));
}

void TargetDbFixture::createFacilities(const std::vector<std::string>& facilities)
{
    // The script itself runs one set-up at a time on the shared server.
    const std::string socket = env("V58237_TEST_DB_SOCKET");
    std::string command =
        "bash " + shellQuote(V58237_SOURCE_DIR "/scripts/target-db.sh") + " --socket " + shellQuote(socket);
    for (const std::string& facility : facilities) {
        command += " " + shellQuote(facility);
        // Names are recorded before the script runs, so TearDown drops them even when the script
        // fails part way.
        m_facilities.push_back(facility);
    }
    command += " >/dev/null";
    // Any non-zero status fails the test and prints the full command; the script's standard output
    // is discarded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void TargetDbFixture::sql(const std::string& statement)
{
    m_admin->execute(statement);
}

std::unique_ptr<platform::db::Connection> TargetDbFixture::openRoot()
{
    target::ConnectionManager cm;
    // EXPECT rather than ASSERT: a failed initialisation is recorded, but the connection is still
    // configured, opened and handed to the caller, who owns it.
    EXPECT_TRUE(target::InitTargetConnectionManager(cm));
    auto cnn = std::make_unique<platform::db::Connection>();
    cm.ConfigCnn4NVXROOT(*cnn);
    cnn->open();
    return cnn;
}

void TargetDbFixture::TearDown()
{
    if (!m_admin) {
        return;
    }
    // Cleanup runs in a fixed order: facility databases and their root rows, then collector rows,
    // then the test's own statements in the order they were registered.
    for (const std::string& facility : m_facilities) {
        m_admin->execute("DROP DATABASE IF EXISTS `" + facility + "`");
        m_admin->execute("DELETE FROM NVXROOT.Facility WHERE filename = ?", {vb::Variant(facility)});
        m_admin->execute("DELETE FROM NVXROOT.CALCQUEUE WHERE facility = ?", {vb::Variant(facility)});
    }
    for (int32_t id : m_collectors) {
        m_admin->execute("DELETE FROM NVXROOT.g2_server WHERE interface_id = ?", {vb::Variant(id)});
        m_admin->execute("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = ?", {vb::Variant(id)});
    }
    for (const std::string& statement : m_cleanup) {
        m_admin->execute(statement);
    }
    // The connection is closed before the folder with the password file is removed and the
    // services are reset.
    m_admin.reset();
    removeAppFolder(m_appFolder);
    foundation::resetAppServices();
}
