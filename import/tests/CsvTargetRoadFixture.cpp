/*
 * Builds a world for CSV output tests on top of TargetDbFixture: two facilities, a per-process
 * source database whose hist table holds 45 minutes of flow for tags FLOW0 and FLOW1, an interface
 * row and one Vardesc flow variable per facility pointing at its tag, an output folder and a saved
 * configuration file. startService fixes a clock that ticks a minute per reading, then installs
 * the source engine and CSV runs before starting up in service mode. runServiceImport adds one
 * automatic import. TearDown resets the global hooks, clock and service mode that these calls set.
 */
#include "import/tests/CsvTargetRoadFixture.h"

#include <filesystem>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "import/CommonGlobals.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/CsvRuns.h"
#include "import/ProcessSettings.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"

double CsvTargetRoadFixture::flow(int facility, int minute)
{
    // facility * 100 plus a quarter of (minute * 7) % 23; facility 1 at minute 5 gives 100 + 12 *
    // 0.25 = 103. The offset never exceeds 5.5, so the two facilities' values never meet.
    return facility * 100 + (minute * 7) % 23 * 0.25;
}

void CsvTargetRoadFixture::SetUp()
{
    TargetDbFixture::SetUp();
    if (IsSkipped()) {
        return;
    }
    m_facilities = {facility(m_name + "N"), facility(m_name + "S")};
    createFacilities(m_facilities);
    ownCollector(collectorId());
    // The process id keeps source databases of tests running side by side on one server apart; a
    // leftover of the same name is dropped first, and the drop is registered for teardown.
    m_sourceDb = "nvx_import_" + vb::LCase(m_name) + "_src_" + std::to_string(::getpid());
    sql("DROP DATABASE IF EXISTS " + m_sourceDb);
    sql("CREATE DATABASE " + m_sourceDb);
    atTearDown("DROP DATABASE IF EXISTS " + m_sourceDb);
    sql("CREATE TABLE " + m_sourceDb + ".hist (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val DOUBLE NULL)");
    std::string rows;
    for (int f = 0; f < 2; ++f) {
        for (int m = 0; m < 45; ++m) {
            // A comma goes before every tuple but the first: 90 tuples in all, FLOW0 and FLOW1 at
            // each minute 00:00 to 00:44.
            rows += std::string(rows.empty() ? "" : ",") + "('" +
                    vb::FormatDate(vb::makeDate(2024, 3, 5, 0, m), "yyyy-mm-dd hh:nn:ss") + "','FLOW" +
                    std::to_string(f) + "'," + vb::GeneralNumberText(flow(f, m)) + ")";
        }
    }
    sql("INSERT INTO " + m_sourceDb + ".hist (ts, tag, val) VALUES " + rows);
    const std::string id = std::to_string(collectorId());
    // lu_id 58237 matches the V58237 section of the configuration, which holds the source
    // connection and table columns.
    sql("INSERT INTO NVXROOT.g2_server (interface_id, name, description, enabled, lu_id, lu_version, audituser, "
        "audittimestamp) VALUES (" +
        id + ", '" + m_name + " test', 'CSV output', -1, 58237, '1.0.0', 'TEST', NOW())");
    for (int f = 0; f < 2; ++f) {
        // scadatag joins table and tag as hist@@FLOW0 or hist@@FLOW1; G2_Interface_ID ties the
        // variable to the interface row above.
        sql("INSERT INTO " + m_facilities[f] +
            ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
            "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (1, 101, 'Flow', 'F', 'm3/h', 2, 'hist@@FLOW" +
            std::to_string(f) + "', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
    }
    m_out = appFolder() + "/out";
    std::filesystem::create_directories(m_out);
    writeConfiguration();
}

void CsvTargetRoadFixture::TearDown()
{
    if (!IsSkipped()) {
        importing::setSourceEngineFactory({});
        importing::myCustomSource().reset();
        importing::setCsvRunHooks({});
        importing::setCloudServices({});
        vb::setClock({});
        foundation::setServiceMode(false);
        foundation::resetAppServices();
    }
    TargetDbFixture::TearDown();
}

void CsvTargetRoadFixture::writeConfiguration()
{
    platform::xml::installXmlComponent();
    foundation::NVXConfiguration config;
    config.setPath(appFolder() + "/" + vb::AppInfo::exeName() + ".xml");
    // Run-control defaults come from the real clock and source defaults are added next, both
    // before the keys below, which overwrite them.
    importing::defineRunControlKeys(config, vb::Now());
    source::DefineSourceConfigDefaults(config);
    const platform::db::testing::TestServer server = *platform::db::testing::TestServer::fromEnvironment();
    // A last run of 00:00 makes the import read 00:00 to 00:44, which gives three quarter-hour
    // lines per facility; at two rows a file they fill one file and start another.
    std::map<std::string, std::string> keys = {
        {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", server.driver},
        {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", server.host + ":" + server.port},
        {"KESTDRAV\\G2_SERVER_INTERFACE_ID", std::to_string(collectorId())},
        {"OPTIONS\\LOG_VERBOSITY", "1"},
        {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "03-05-2024 00:00:00"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "NO"},
        {"SOURCE\\RECOVERY\\SECONDS", "0"},
        {"V58237\\DB_CONN_DBMS_TYPE", "7"},
        {"V58237\\DB_CONN_OLE_DB_PROVIDER", server.dsn},
        {"V58237\\DB_CONN_USERNAME", server.user},
        {"V58237\\DB_CONN_PASSWORD", server.password},
        {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + m_sourceDb},
        {"V58237\\TABLE_COUNT", "1"},
        {"V58237\\TABLE1\\NAME", "hist"},
        {"V58237\\TABLE1\\DATE_COL", "ts"},
        {"V58237\\TABLE1\\TAG_COL", "tag"},
        {"V58237\\TABLE1\\VALUE_COL", "val"},
        {"CSV\\CSV_OUTPUT", "YES"},
        {"CSV\\CSV_OUT_PATH", m_out},
        {"CSV\\CSV_OUT_FILENAME", "flow_{hh}{nn}.csv"},
        {"CSV\\CSV_OUT_MAXROWS", "2"},
        {"CSV\\CSV_OUT_OVERWRITE", "YES"},
    };
    // Test keys are merged after the defaults, so they replace them.
    for (const auto& [k, v] : extraKeys()) {
        keys[k] = v;
    }
    for (const auto& [k, v] : keys) {
        config.setItem(k, v);
    }
    ASSERT_TRUE(config.SaveConfig());
}

void CsvTargetRoadFixture::startService()
{
    m_now = vb::makeDate(2024, 3, 5, 2, 0, 0);
    // Each reading first adds a minute, so the first returns 02:01 and the next 02:02.
    vb::setClock([this] {
        m_now = vb::DateAdd("n", 1, m_now);
        return m_now;
    });
    // The source engine and CSV runs are installed before start-up.
    importing::installSourceEngine();
    importing::installCsvRuns();
    ASSERT_TRUE(importing::startUp("NTSERVICE"));
}

void CsvTargetRoadFixture::runServiceImport()
{
    // A fatal failure in start-up stops here, before runImport.
    ASSERT_NO_FATAL_FAILURE(startService());
    importing::serviceActions().runImport();
}
