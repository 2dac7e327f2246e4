// The target's catalogue written to CSV files, against the private MariaDB server: two facilities of
// the reference target, a MySQL-dialect source, one service import with CSV output.
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonImport.h"
#include "import/CommonGlobals.h"
#include "import/ConfigKeys.h"
#include "import/CsvOutputState.h"
#include "import/CsvRuns.h"
#include "import/ProcessSettings.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/db/Recordset.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"
#include "target/tests/TargetDbFixture.h"

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Quarter-hour values of each facility's flow from 00:00 to 00:44 on 5 March 2024.
double flow(int facility, int minute)
{
    return facility * 100 + (minute * 7) % 23 * 0.25;
}

class CsvTargetRoadTest : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_facilities = {facility("CSVN"), facility("CSVS")};
        createFacilities(m_facilities);
        ownCollector(collectorId());
        m_sourceDb = "nvx_import_csv_src_" + std::to_string(::getpid());
        sql("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE DATABASE " + m_sourceDb);
        atTearDown("DROP DATABASE IF EXISTS " + m_sourceDb);
        sql("CREATE TABLE " + m_sourceDb + ".hist (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val DOUBLE NULL)");
        std::string rows;
        for (int f = 0; f < 2; ++f) {
            for (int m = 0; m < 45; ++m) {
                rows += std::string(rows.empty() ? "" : ",") + "('" +
                        vb::FormatDate(vb::makeDate(2024, 3, 5, 0, m), "yyyy-mm-dd hh:nn:ss") + "','FLOW" +
                        std::to_string(f) + "'," + vb::GeneralNumberText(flow(f, m)) + ")";
            }
        }
        sql("INSERT INTO " + m_sourceDb + ".hist (ts, tag, val) VALUES " + rows);
        const std::string id = std::to_string(collectorId());
        sql("INSERT INTO NVXROOT.g2_server (interface_id, name, description, enabled, lu_id, lu_version, audituser, "
            "audittimestamp) VALUES (" +
            id + ", 'CSV test', 'CSV output', -1, 58237, '1.0.0', 'TEST', NOW())");
        for (int f = 0; f < 2; ++f) {
            sql("INSERT INTO " + m_facilities[f] +
                ".Vardesc (Varid, varnum, name, vartype, units, decplaces, scadatag, statistic, scalefactor, "
                "INTERFACETYPE, G2_Interface_ID, G2_Enabled) VALUES (1, 101, 'Flow', 'F', 'm3/h', 2, 'hist@@FLOW" +
                std::to_string(f) + "', 'AVERAGE', 1, 'SAME', " + id + ", -1)");
        }
        m_out = appFolder() + "/out";
        std::filesystem::create_directories(m_out);
        writeConfiguration();
    }
    void TearDown() override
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
        };
        for (const auto& [k, v] : keys) {
            config.setItem(k, v);
        }
        ASSERT_TRUE(config.SaveConfig());
    }

    static std::string expectedLine(int facility, int quarter)
    {
        double sum = 0;
        for (int m = 15 * quarter; m < 15 * quarter + 15; ++m) {
            sum += flow(facility, m);
        }
        const vb::VbDate at = vb::makeDate(2024, 3, 5, 0, 15 * quarter);
        return "\"" + vb::FormatDate(at, "yyyy/m/d h:nn") + "\",\"" +
               vb::FormatDate(vb::DateAdd("n", 14, at), "yyyy/m/d h:nn") + "\",\"FLOW" + std::to_string(facility) +
               "\",\"" + vb::GeneralNumberText(vb::RoundToDecimals(sum / 15, 2)) + "\"";
    }

    std::vector<std::string> m_facilities;
    std::string m_sourceDb;
    std::string m_out;
};

TEST_F(CsvTargetRoadTest, EachFacilityGetsItsFileSetAndTheRunListsThemAll)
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

    const std::vector<std::string>& files = importing::csvOutputState().CsvFileList;
    ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
    const std::string header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(m_facilities[f]);
        const std::string first = files[2 * f];
        const std::string second = files[2 * f + 1];
        // A follow-on file carries the time of its roll-over and the sequence number.
        EXPECT_EQ(second.substr(second.size() - 7), "(1).csv");
        EXPECT_EQ(fileLines(first), (std::vector<std::string>{header, expectedLine(f, 0), expectedLine(f, 1)}));
        EXPECT_EQ(fileLines(second), (std::vector<std::string>{header, expectedLine(f, 2)}));
    }
    EXPECT_NE(files[0], files[2]);
    // The target's catalogue keeps its last runs in the target.
    platform::db::Recordset rs;
    rs.open("select count(*) from NVXROOT.g2_server_run where interface_id = " + std::to_string(collectorId()),
            admin(),
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    EXPECT_EQ(vb::CDbl(rs.value(0)), 2);
}

} // namespace
