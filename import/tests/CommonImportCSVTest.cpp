/*
 * Runs the CSV-writing import engine over two facilities with one flow variable each, and checks
 * the files it writes and the file list the run keeps. TwoFacilities walks the facilities and
 * records each last run stored; when it reaches the second facility it moves the fixture's clock
 * forward. EngineUnderTest supplies one record per facility in place of reading them. The fixture
 * points the engine at a fake source holding three quarter-hour values per tag. Each facility's
 * files take their names from the time then current, and rows beyond the row limit go to a
 * numbered sibling file.
 */
#include "import/CommonImportCSV.h"

#include <gtest/gtest.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"
#include "import/tests/CsvTestSupport.h"
#include "import/tests/FakeSource.h"

using namespace importing;

namespace {

// Two facilities of one variable each; the clock moves on when the second facility starts, so its
// files carry a later time.
class TwoFacilities : public ImportCatalogue
{
  public:
    // Stored and called once, when the walk moves from the first facility to the second, so the
    // test can change the time between the two facilities' files.
    explicit TwoFacilities(std::function<void()> secondStarts)
        : m_secondStarts(std::move(secondStarts))
    {
    }
    void MoveFirst() override { m_facility = m_variable = 0; }
    bool EOF_Facility() const override { return m_facility >= 2; }
    void MoveNext_Facility() override
    {
        ++m_facility;
        m_variable = 0;
        // Index 1 is the second facility: the clock moves before its variables are read, so its
        // file names take the later time.
        if (m_facility == 1) {
            m_secondStarts();
        }
    }
    std::string Current_Facility() const override { return m_facility == 0 ? "NORTH" : "SOUTH"; }
    bool EOF_Variable() const override { return m_variable >= 1; }
    void MoveNext_Variable() override { ++m_variable; }
    std::string currentVariableKey() const override { return "7"; }
    int32_t TotalVariable() const override { return 2; }
    std::string facilityName(const std::string& key) const override { return key + " plant"; }
    int32_t CollectorID() const override { return 3; }
    std::string CollectorWriteAsUser() const override { return ""; }
    double CollectorTimeZoneOffset() const override { return 0; }
    double InterfaceTimezoneOffset() const override { return 0; }
    vb::VbDate startdate(const std::string&) override { return vb::makeDate(2024, 3, 5); }
    vb::VbDate enddate(const std::string&) const override { return vb::makeDate(2024, 3, 5, 1, 0, 0); }
    vb::VbDate LockDate(const std::string&) const override { return vb::makeDate(2024, 3, 6); }
    bool ViolatesLockDate(const std::string&) const override { return false; }
    bool LockDateUnreadable(const std::string&) const override { return false; }
    // Keys are appended in call order; the test expects both facilities in walk order, each once.
    bool PersistLastRunDate(int32_t, const std::string& key, vb::VbDate) override
    {
        persisted.push_back(key);
        return true;
    }
    std::vector<std::string> persisted;

  private:
    std::function<void()> m_secondStarts;
    int m_facility = 0;
    int m_variable = 0;
};

// The target engine's records come from vardesc; here each facility's variable 7 is given.
class EngineUnderTest : public CommonImportCSV
{
  protected:
    // Both records share id 7 and differ only in facility and tag; a factor of 1 with 2 decimals
    // leaves the source values unchanged in the rows.
    bool loadRecords(ImportCatalogue&) override
    {
        for (const char* facility : {"NORTH", "SOUTH"}) {
            auto rec = std::make_shared<CommonTypeVarRec>();
            rec->Vartype("F");
            rec->id(7);
            rec->facilID(facility);
            rec->Name(vb::Variant(std::string("Flow")));
            rec->Number(vb::Variant(int32_t{107}));
            rec->ScadaFactor(vb::Variant(1.0));
            rec->DecPlaces(vb::Variant(int16_t{2}));
            rec->ScadaStat(vb::Variant(std::string("AVERAGE")));
            rec->ScadaTag(vb::Variant(std::string(facility) + "@@FLOW"));
            rec->StopTime(vb::Variant(vb::Null));
            m_records.add(facility, "7", rec);
        }
        return true;
    }
};

class CsvTargetRunTest : public CsvFixture
{
  protected:
    void SetUp() override
    {
        CsvFixture::SetUp();
        defineRunControlKeys(foundation::AppConfig(), m_now);
        // Turned on so the test can check that a CSV run does not act on it or log that it is set.
        foundation::AppConfig().setItem("OPTIONS\\DONT_OVERWRITE_DRAV", "YES");
        m_source = std::make_shared<FakeSource>();
        // Values are keyed by tag and by whole minutes since the epoch: q = 1 gives 00:15 and 1.5.
        // Nothing is given for 00:45, so each tag has three rows.
        for (const char* tag : {"NORTH@@FLOW", "SOUTH@@FLOW"}) {
            for (int q = 0; q < 3; ++q) {
                m_source->values[{tag, vb::toSeconds(vb::makeDate(2024, 3, 5, 0, 15 * q)) / 60}] = q + 0.5;
            }
        }
        // The factory hands out the same fake each time, so the values set here are the ones the
        // engine reads.
        setSourceEngineFactory([this] { return m_source; });
        // {hh}{nn} takes the hour and minute of the current time, which yields names such as
        // flow_0615 and flow_0620.
        csvGlobals().CsvOutFileName = "flow_{hh}{nn}.csv";
        csvGlobals().CsvOutOverwrite = true;
    }
    void TearDown() override
    {
        // Clears every global this fixture set before the base fixture tears down, so later tests
        // start without this source or service mode.
        setSourceEngineFactory({});
        myCustomSource().reset();
        foundation::setServiceMode(false);
        CsvFixture::TearDown();
    }

    std::shared_ptr<FakeSource> m_source;
};

TEST_F(CsvTargetRunTest, EachFacilityWritesItsOwnFilesAndTheRunListsThemAll)
{
    foundation::setServiceMode(true);
    // With two rows per file, each facility's three rows fill one file and spill one row into a
    // "(1)" file.
    foundation::AppConfig().setItem("CSV\\CSV_OUT_MAXROWS", "2");
    // A stale entry; the expected list below lacks it, so the run starts its list afresh.
    csvOutputState().CsvFileList = {"left over from an earlier run"};
    TwoFacilities catalogue([this] { setNow(vb::makeDate(2024, 3, 5, 6, 20, 0)); });
    EngineUnderTest engine;
    ASSERT_TRUE(engine.StartImport(catalogue, true));
    const std::string header = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";
    // Each facility's files carry its own time in the name, and each has the header row first.
    for (const char* name : {"flow_0615", "flow_0620"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileLines(out(std::string(name) + ".csv")),
                  (std::vector<std::string>{header,
                                            R"("2024/3/5 0:00","2024/3/5 0:14","FLOW","0.5")",
                                            R"("2024/3/5 0:15","2024/3/5 0:29","FLOW","1.5")"}));
        EXPECT_EQ(fileLines(out(std::string(name) + "(1).csv")),
                  (std::vector<std::string>{header, R"("2024/3/5 0:30","2024/3/5 0:44","FLOW","2.5")"}));
    }
    // Files are listed in the order written: both of the first facility's, then both of the
    // second's.
    EXPECT_EQ(csvOutputState().CsvFileList,
              (std::vector<std::string>{
                  out("flow_0615.csv"), out("flow_0615(1).csv"), out("flow_0620.csv"), out("flow_0620(1).csv")}));
    // Test mode and lock dates do not hold CSV lines back; the last runs still go to the target.
    EXPECT_EQ(engine.LogicalWrites, 6);
    EXPECT_EQ(engine.PhysicalWrites, 6);
    // The run is started in test mode, yet both facilities still store their last runs.
    EXPECT_EQ(catalogue.persisted, (std::vector<std::string>{"NORTH", "SOUTH"}));
    EXPECT_FALSE(activityHas("Configuration set to 'Not' overwrite DRAV data"));
}

} // namespace
