// The CSV-listed road against the private MariaDB source: start-up in service mode, one service
// import, and the files, values and stored last run it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonImport.h"
#include "import/CsvOutputState.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/db/testing/ScratchDatabase.h"

namespace {

// The configuration file with the given keys (backslash paths) and defaults for everything else.
struct ConfigNode
{
    // Text written before the children's elements; for the last segment of a key it holds that
    // key's value.
    std::string value;
    // A std::map keeps children sorted by tag, so siblings come out in tag order rather than
    // insertion order, and keys that share a prefix share its node.
    std::map<std::string, ConfigNode> children;

    // Recursively emits the value, then each child wrapped in its tag: a CSV node with child
    // CSV_OUT_MAXROWS valued 5 gives <CSV><CSV_OUT_MAXROWS>5</CSV_OUT_MAXROWS></CSV> around it.
    std::string xml() const
    {
        std::string out = value;
        for (const auto& [tag, child] : children) {
            out += "<" + tag + ">" + child.xml() + "</" + tag + ">";
        }
        return out;
    }
};

// Splits each key at backslashes and walks or creates one node per segment, so CSV\CSV_OUT_MAXROWS
// sets the value of data's CSV child's CSV_OUT_MAXROWS child; the tree is then wrapped in the
// configuration root with an unencrypted version 1 spec.
std::string configXml(const std::map<std::string, std::string>& keys)
{
    ConfigNode data;
    for (const auto& [path, value] : keys) {
        ConfigNode* node = &data;
        for (size_t start = 0;;) {
            // On the last segment bs is npos, and npos - start wraps to a huge count, so substr
            // takes the rest of the path.
            const size_t bs = path.find('\\', start);
            node = &node->children[path.substr(start, bs - start)];
            // The break comes after the node is made, so the value below lands on the last
            // segment's node.
            if (bs == std::string::npos) {
                break;
            }
            start = bs + 1;
        }
        node->value = value;
    }
    return "<nvxconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>" + data.xml() +
           "</data></nvxconfigurationxml>";
}

class CsvRoadTest : public platform::db::testing::ScratchDatabaseTest, public CsvSandbox
{
  protected:
    std::string databasePrefix() const override { return "nvx_import_csv_road"; }

    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        // A skipped scratch database leaves nothing started; TearDown checks the same flag so it
        // undoes nothing that was never set up.
        if (IsSkipped()) {
            return;
        }
        start();
        cnn().execute(SourceSamples::CreateTable);
        // FLOW and TEMP every minute of 5 March 00:00 to 02:59, LEVEL every hour of the 4th.
        for (int n = 0; n < 180; ++n) {
            // FLOW runs from 0 to 25 in quarter steps; minute 1 gives 37 / 4.0 = 9.25. In TEMP, n
            // / 40 is integer division, adding 1 every 40 minutes: minute 41 gives 20 + 6 / 8.0 +
            // 1 = 21.75.
            m_source.add("FLOW", vb::makeDate(2024, 3, 5, 0, n), (n * 37) % 101 / 4.0);
            m_source.add("TEMP", vb::makeDate(2024, 3, 5, 0, n), 20 + (n * 13) % 17 / 8.0 + n / 40);
        }
        for (int h = 0; h < 24; ++h) {
            // LEVEL falls by a seventh an hour, from 3.0 at 00:00 to about -0.29 at 23:00.
            m_source.add("LEVEL", vb::makeDate(2024, 3, 4, h), 3.0 - h / 7.0);
        }
        cnn().execute(m_source.insertSql());
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The engine factory, custom source and service mode are process-wide, so they are
            // reset before stop() to keep later tests from inheriting them.
            importing::setSourceEngineFactory({});
            importing::myCustomSource().reset();
            foundation::setServiceMode(false);
            stop();
        }
        ScratchDatabaseTest::TearDown();
    }

    SourceSamples m_source;
};

TEST_F(CsvRoadTest, ServiceRunWritesTheSourceStatisticsAndCarriesItsLastRun)
{
    const auto& server = scratch().server();
    // 02:00 becomes the end of the run's date range and the stamp in the output file names.
    setNow(vb::makeDate(2024, 3, 5, 2, 0, 0));
    // The list mixes quoted and bare fields and CRLF and LF endings. The rows expected below pair
    // type F with quarter-hours, H with hours and P with a whole day.
    writeWholeFile(m_home.file("in.csv"),
                   "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                   "\"FLOW\",\"00:00\",\"23:59\",\"SAME\",\"AVERAGE\",\"1\",\"2\",\"F\"\r\n"
                   "TEMP,00:00,23:59,SAME,MAXIMUM,1,1,H\n"
                   "LEVEL,00:00,23:59,SAME,LAST,1,3,P\r\n");
    const std::string configPath = m_home.file(vb::AppInfo::exeName() + ".xml");
    writeWholeFile(configPath, configXml([&] {
                       auto keys = csvListRunKeys(server, scratch().name(), m_home);
                       // Overrides the listed-run default so the 11 expected rows split five, five
                       // and one across three files.
                       keys["CSV\\CSV_OUT_MAXROWS"] = "5";
                       return keys;
                   }()));

    // Start-up in service mode comes first, then the engine and CSV runs are installed, then one
    // tick reads the configuration and imports.
    ASSERT_TRUE(importing::startUp("NTSERVICE"));
    importing::installSourceEngine();
    importing::installCsvRuns();
    const importing::CommonNTSERVICE::Actions tick = importing::serviceActions();
    ASSERT_TRUE(tick.readConfig());
    tick.applyVerbosity();
    tick.runImport();

    ASSERT_TRUE(activityHas("Import was successful.")) << testing::PrintToString(m_activity);
    // The range opens at midnight on the 4th, the day whose LEVEL row is expected.
    EXPECT_TRUE(activityHas("Date Range for import into CSVSCADA is set to 03/04/2024 00:00:00 to 03/05/2024 "
                            "02:00:00"));
    std::vector<std::string> rows;
    // Quarters 00:00 to 01:45; the last one ends exactly at 02:00.
    for (int q = 0; q < 8; ++q) { // the quarter-hours that ended by 02:00
        const vb::VbDate at = vb::makeDate(2024, 3, 5, 0, 15 * q);
        rows.push_back(
            SourceSamples::line(at, 15, "FLOW", m_source.expected("FLOW", "AVERAGE", at, vb::DateAdd("n", 15, at), 2)));
    }
    for (int h = 0; h < 2; ++h) {
        const vb::VbDate at = vb::makeDate(2024, 3, 5, h);
        rows.push_back(
            SourceSamples::line(at, 60, "TEMP", m_source.expected("TEMP", "MAXIMUM", at, vb::DateAdd("h", 1, at), 1)));
    }
    // Only the 4th is a whole day; the 5th has not ended by 02:00.
    const vb::VbDate day = vb::makeDate(2024, 3, 4);
    rows.push_back(
        SourceSamples::line(day, 1440, "LEVEL", m_source.expected("LEVEL", "LAST", day, vb::DateAdd("d", 1, day), 3)));

    const std::string header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";
    // All three files carry the same 0200 stamp, so the second and third get the (1) and (2)
    // suffixes.
    const std::vector<std::string> files = {
        "plant_20240305_0200.csv", "plant_20240305_0200(1).csv", "plant_20240305_0200(2).csv"};
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        std::vector<std::string> want = {header};
        // File f takes rows 5f up to 5f + 4, capped at 11 rows, so the third file holds only row
        // 10.
        for (size_t r = f * 5; r < std::min(rows.size(), f * 5 + 5); ++r) {
            want.push_back(rows[r]);
        }
        EXPECT_EQ(fileLines(out(files[f])), want);
    }
    EXPECT_EQ(importing::csvOutputState().CsvFileList,
              (std::vector<std::string>{out(files[0]), out(files[1]), out(files[2])}));

    // The next tick starts where this one ended.
    foundation::AppConfig().setItem("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "");
    // Blanking the key and reading the file again shows that the run's end, 02:00 on 5 March, was
    // saved to disk, not just kept in memory.
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    EXPECT_EQ(foundation::AppConfig().item("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"), "03-05-2024 02:00:00");
}

} // namespace
