// The target's catalogue written to CSV files and uploaded to the fake cloud: two facilities of the
// reference target on the private MariaDB server, each with a row limit that makes a follow-on file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonGlobals.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/CsvOutputState.h"
#include "import/CsvRuns.h"
#include "import/ProcessSettings.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"
#include "target/tests/TargetDbFixture.h"

namespace {

using cloud::testing::FakeCloud;
using platform::http::testing::RecordedRequest;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

class Lines : public foundation::ActivitySink
{
  public:
    void addActivityLine(const std::string& text) override { lines.push_back(text); }
    bool has(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    std::vector<std::string> lines;
};

class CloudTargetRoadTest : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_facilities = {facility("UPN"), facility("UPS")};
        createFacilities(m_facilities);
        ownCollector(collectorId());
        m_sourceDb = "nvx_import_cloud_src_" + std::to_string(::getpid());
        sql("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE DATABASE " + m_sourceDb);
        atTearDown("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE TABLE " + m_sourceDb + ".hist (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val DOUBLE NULL)");
        std::string rows;
        for (int f = 0; f < 2; ++f) {
            for (int m = 0; m < 45; ++m) {
                rows += std::string(rows.empty() ? "" : ",") + "('" +
                        vb::FormatDate(vb::makeDate(2024, 3, 5, 0, m), "yyyy-mm-dd hh:nn:ss") + "','FLOW" +
                        std::to_string(f) + "'," + vb::GeneralNumberText(f * 100 + m % 9) + ")";
            }
        }
        sql("INSERT INTO " + m_sourceDb + ".hist (ts, tag, val) VALUES " + rows);
        const std::string id = std::to_string(collectorId());
        sql("INSERT INTO NVXROOT.g2_server (interface_id, name, description, enabled, lu_id, lu_version, audituser, "
            "audittimestamp) VALUES (" +
            id + ", 'Cloud test', 'CSV output to the cloud', -1, 58237, '1.0.0', 'TEST', NOW())");
        for (int f = 0; f < 2; ++f) {
            sql("INSERT INTO " + m_facilities[f] +
                ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
                "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (1, 101, 'Flow', 'F', 'm3/h', 2, 'hist@@FLOW" +
                std::to_string(f) + "', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
        }
        m_out = appFolder() + "/out";
        std::filesystem::create_directories(m_out);
        writeConfiguration();
        m_cloud = std::make_unique<FakeCloud>();
        foundation::setActivitySink(&m_lines);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            foundation::setActivitySink(nullptr);
            m_cloud.reset();
            importing::setSourceEngineFactory({});
            importing::myCustomSource().reset();
            importing::setCsvRunHooks({});
            importing::setCloudServices({});
            cloud::setActivitySink({});
            vb::setClock({});
            foundation::setServiceMode(false);
            foundation::resetAppServices();
        }
        TargetDbFixture::TearDown();
    }

    void writeConfiguration()
    {
        platform::xml::installXmlComponent();
        foundation::NVXConfiguration config;
        config.setPath(appFolder() + "/" + vb::AppInfo::exeName() + ".xml");
        importing::defineRunControlKeys(config, vb::Now());
        source::DefineSourceConfigDefaults(config);
        const std::map<std::string, std::string> keys = {
            {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2"},
            {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", env("V58237_TEST_ODBC_DRIVER")},
            {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:" + env("V58237_TEST_DB_PORT")},
            {"KESTDRAV\\G2_SERVER_INTERFACE_ID", std::to_string(collectorId())},
            {"OPTIONS\\LOG_VERBOSITY", "1"},
            {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "03-05-2024 00:00:00"},
            {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "NO"},
            {"SOURCE\\RECOVERY\\SECONDS", "0"},
            {"V58237\\DB_CONN_DBMS_TYPE", "7"},
            {"V58237\\DB_CONN_OLE_DB_PROVIDER", env("V58237_TEST_DSN")},
            {"V58237\\DB_CONN_USERNAME", env("V58237_TEST_DB_USER")},
            {"V58237\\DB_CONN_PASSWORD", env("V58237_TEST_DB_PASSWORD")},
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
            {"CSV\\CSV_EXPORT", "YES"},
            {"CSV\\CSV_EXP_URL", FakeCloud::PortalUrl},
            {"CSV\\CSV_EXP_USER", "alice@example.test"},
            {"CSV\\CSV_EXP_PWD", cloud::ScrambleText("pa ss&=+é")},
            {"CSV\\CSV_EXP_PLANT", "Plant X"},
            {"CSV\\CSV_EXP_PLANT_ID", "OP-X"},
        };
        for (const auto& [k, v] : keys) {
            config.setItem(k, v);
        }
        ASSERT_TRUE(config.SaveConfig());
    }

    std::vector<std::string> m_facilities;
    std::string m_sourceDb;
    std::string m_out;
    std::unique_ptr<FakeCloud> m_cloud;
    Lines m_lines;
};

TEST_F(CloudTargetRoadTest, EveryFacilitysFilesAreUploaded)
{
    // Every reading of the clock is a minute later, so each opening expands to a name of its own.
    vb::VbDate now = vb::makeDate(2024, 3, 5, 2, 0, 0);
    vb::setClock([&now] {
        now = vb::DateAdd("n", 1, now);
        return now;
    });
    importing::installSourceEngine();
    importing::installCsvRuns();
    ASSERT_TRUE(importing::startUp("NTSERVICE"));
    importing::serviceActions().runImport();

    ASSERT_TRUE(m_lines.has("Import was successful.")) << testing::PrintToString(m_lines.lines);
    EXPECT_TRUE(m_lines.has("File upload succeeded.")) << testing::PrintToString(m_lines.lines);
    // Three quarter-hours a facility at two rows a file: two files each, all four sent in the order written.
    const std::vector<std::string>& files = importing::csvOutputState().CsvFileList;
    ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
    std::vector<std::vector<std::string>> written;
    for (const std::string& path : files) {
        written.push_back(
            {"/operations/spreadsheet/v1/OP-X/importfile", path.substr(path.rfind('/') + 1), readWholeFile(path)});
    }
    std::vector<std::vector<std::string>> received;
    for (const RecordedRequest& r : m_cloud->requests()) {
        if (FakeCloud::routeOf(r) == "upload" && r.parts.size() == 1) {
            received.push_back({r.path, r.parts[0].filename, r.parts[0].content});
        }
    }
    EXPECT_EQ(received, written);
    EXPECT_NE(written[0][2].find("\"FLOW0\""), std::string::npos);
    EXPECT_NE(written[3][2].find("\"FLOW1\""), std::string::npos);
    EXPECT_EQ(m_cloud->routes(), (std::vector<std::string>{"token", "upload", "upload", "upload", "upload"}));
}

} // namespace
