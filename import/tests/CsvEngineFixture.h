/*
 * Sets up a shared gtest fixture that runs the CSV-listed import engine end to end. SetUp writes
 * and saves the configuration, plugs a FakeSource in as the source engine, records sleeps and
 * writes the two-line variable list. run() turns that list into a catalogue and calls StartImport.
 * Tests compare the output file with ExpectedLines and read the write counts that run() copies out
 * of the engine.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonGlobals.h"
#include "import/CommonImportCSVFromCSV.h"
#include "import/CommonVarGathererCSV.h"
#include "import/ConfigKeys.h"
#include "import/CsvCatalogue.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvTestSupport.h"
#include "import/tests/FakeSource.h"
#include "platform/xml/XmlDocumentElement.h"

// The CSV-listed engine over a fake source: a list of FLOW (three quarter-hours on 5 March, factor 2)
// and LEVEL (the day of the 4th), a service configuration whose last run is 4 March 00:00, the clock at
// 01:00 on the 5th, and sleeps recorded instead of slept.
namespace csvtest {

using namespace importing;

// The header line every output file starts with; it is also the first entry of ExpectedLines.
inline const std::string Header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";

class CsvEngineFixture : public CsvFixture
{
  protected:
    void SetUp() override
    {
        CsvFixture::SetUp();
        platform::xml::installXmlComponent();
        // setNow comes first because defineRunControlKeys is passed m_now.
        setNow(vb::makeDate(2024, 3, 5, 1, 0, 0));
        foundation::NVXConfiguration& config = foundation::AppConfig();
        defineRunControlKeys(config, m_now);
        config.setPath(m_home.file("v58237.xml"));
        // The date reads month-day-year, so this is 4 March at 00:00. A run with the clock at
        // 01:00 on the 5th therefore covers the whole 4th and the first hour of the 5th.
        config.setItem("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "03-04-2024 00:00:00");
        config.setItem("SOURCE\\RECOVERY\\SECONDS", "3");
        config.setItem("TARGET\\RECOVERY\\ATTEMPTS", "2");
        config.setItem("TARGET\\RECOVERY\\SECONDS", "3");
        config.setItem("OPTIONS\\DONT_OVERWRITE_DRAV", "YES");
        // Saved to the file so that tests calling ReadConfig get this state back; SetUp stops here
        // if the save fails.
        ASSERT_TRUE(config.SaveConfig());
        m_source = std::make_shared<FakeSource>();
        // The factory hands the engine the same FakeSource the test fills, so values and hooks set
        // on m_source reach the run.
        setSourceEngineFactory([this] { return m_source; });
        vb::setSleep([this](int64_t ms) { m_slept.push_back(ms); });
        csvGlobals().CsvInPath = m_home.path();
        csvGlobals().CsvInFileName = "vars.csv";
        writeWholeFile(m_home.file("vars.csv"),
                       "Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type\r\n"
                       "S1@@FLOW,00:00,23:59,SAME,average,2,1,F\r\n"
                       "S1@@LEVEL,00:00,23:59,SAME,LAST,1,9999,P\r\n");
        // FLOW has three quarter-hours on the 5th, LEVEL the day of the 4th.
        for (int q = 0; q < 3; ++q) {
            // Keys are minutes since the epoch. q = 0, 1, 2 gives 00:00, 00:15 and 00:30 with
            // 10.26, 11.26 and 12.26, which factor 2 and one decimal show as 20.5, 22.5 and 24.5
            // in ExpectedLines.
            m_source->values[{"S1@@FLOW", vb::toSeconds(vb::makeDate(2024, 3, 5, 0, 15 * q)) / 60}] = 10.26 + q;
        }
        // With factor 1, this value appears in ExpectedLines as 0.333333333333333.
        m_source->values[{"S1@@LEVEL", vb::toSeconds(vb::makeDate(2024, 3, 4)) / 60}] = 1.0 / 3;
    }
    void TearDown() override
    {
        // The factory, custom source and sleep are reset before the base TearDown, so no test's
        // FakeSource or recorder outlives the test.
        setSourceEngineFactory({});
        myCustomSource().reset();
        vb::setSleep({});
        foundation::setServiceMode(false);
        CsvFixture::TearDown();
    }

    void serviceMode()
    {
        foundation::setServiceMode(true);
        foundation::AppMsgBox().setSilentOperation(true);
    }

    // Reads the list, sets the range as a service run does and runs the engine.
    bool run(bool testMode = false)
    {
        auto gatherer = std::make_shared<CommonVarGathererCSV>();
        // A failed list read is only reported; the run still goes on to the engine.
        EXPECT_TRUE(gatherer->ReadKestDRAV());
        // The stored last run is parsed through a Variant into a date, so it must stay in the
        // format SetUp wrote.
        gatherer->LookupLastRun->DefaultStart(
            vb::CDate(vb::Variant(foundation::AppConfig().item(key::DefaultLastRun))));
        gatherer->LookupLastRun->DefaultEnd(vb::Now());
        CsvCatalogue catalogue(gatherer);
        CommonImportCSVFromCSV engine;
        const bool ok = engine.StartImport(catalogue, testMode);
        // The counts are copied out before the engine goes out of scope; a full run gives 4 for
        // each, one per line written.
        m_logicalWrites = engine.LogicalWrites;
        m_physicalWrites = engine.PhysicalWrites;
        return ok;
    }

    std::shared_ptr<FakeSource> m_source;
    std::vector<int64_t> m_slept;
    int32_t m_logicalWrites = 0;
    int32_t m_physicalWrites = 0;
};

// Order matters because fileLines is compared line by line: FLOW's three quarter-hours come first,
// then LEVEL's day. Each stop is one minute before the next slot.
inline const std::vector<std::string> ExpectedLines = {
    Header,
    R"("2024/3/5 0:00","2024/3/5 0:14","FLOW","20.5")",
    R"("2024/3/5 0:15","2024/3/5 0:29","FLOW","22.5")",
    R"("2024/3/5 0:30","2024/3/5 0:44","FLOW","24.5")",
    R"("2024/3/4 0:00","2024/3/4 23:59","LEVEL","0.333333333333333")",
};

} // namespace csvtest
