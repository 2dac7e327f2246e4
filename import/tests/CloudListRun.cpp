/*
 * Sets up and runs one service pass for the cloud road tests. saveCloudListConfiguration writes
 * the program's XML configuration into `home` from the run-control keys, the source defaults, the
 * CSV list keys and the fake cloud's account. runServiceTick starts the program as "NTSERVICE" and
 * does one read-config/import pass. The file must be saved before the tick, because the tick reads
 * it.
 */
#include "import/tests/CloudListRun.h"

#include <gtest/gtest.h>

#include "cloud/CloudLogin.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "import/CommonGlobals.h"
#include "import/ConfigKeys.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"

namespace {
constexpr const char* FakeCloudPassword = "pa ss&=+é"; // the fake's account; blanks and non-ASCII on purpose
}

void saveCloudListConfiguration(const platform::db::testing::TestServer& server,
                                const std::string& database,
                                const TempFolder& home,
                                const std::map<std::string, std::string>& extra)
{
    platform::xml::installXmlComponent();
    foundation::NVXConfiguration config;
    config.setPath(home.file(vb::AppInfo::exeName() + ".xml"));
    importing::defineRunControlKeys(config, vb::Now());
    source::DefineSourceConfigDefaults(config);
    std::map<std::string, std::string> keys = csvListRunKeys(server, database, home);
    // insert never replaces a key that csvListRunKeys already set, so on a clash the list keys win
    // over these cloud keys.
    keys.insert({
        {"CSV\\CSV_EXP_URL", cloud::testing::FakeCloud::PortalUrl},
        {"CSV\\CSV_EXP_USER", "alice@example.test"},
        {"CSV\\CSV_EXP_PWD", cloud::ScrambleText(FakeCloudPassword)},
        {"CSV\\CSV_EXP_PLANT", "Plant X"},
        {"CSV\\CSV_EXP_PLANT_ID", "OP-X"},
    });
    // Unlike the insert above, operator[] overwrites, so `extra` overrides both the list keys and
    // the cloud account.
    for (const auto& [k, v] : extra) {
        keys[k] = v;
    }
    for (const auto& [k, v] : keys) {
        config.setItem(k, v);
    }
    // An ASSERT in a void helper only leaves this function, so callers need
    // ASSERT_NO_FATAL_FAILURE or HasFatalFailure to stop the test.
    ASSERT_TRUE(config.SaveConfig());
}

void runServiceTick()
{
    importing::installSourceEngine();
    importing::installCsvRuns();
    ASSERT_TRUE(importing::startUp("NTSERVICE"));
    const importing::CommonNTSERVICE::Actions tick = importing::serviceActions();
    // Verbosity is applied only after readConfig, so it follows the saved file.
    ASSERT_TRUE(tick.readConfig());
    tick.applyVerbosity();
    tick.runImport();
}
