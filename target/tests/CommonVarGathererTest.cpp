/*
 * Tests how CommonVarGatherer reads a collector's data from the catalogue database. It covers the
 * enabled variables of each facility, the LIMITFACILITY option, the collector's own record and its
 * time zone offset, lists built by hand, and the static zoneOffset rule. The walk helper turns the
 * two-level cursor (facilities, then the variables of each) into a map that can be compared in one
 * step. The Catalogue fixture seeds three facilities, and every database test reads through a root
 * connection opened by the fixture.
 */
#include "target/CommonVarGatherer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/Text.h"
#include "target/tests/TargetDbFixture.h"

using target::CommonVarGatherer;
using vb::makeDate;

namespace {

// Walks facility by facility. It returns each visited facility id with its variable ids in walk
// order. A facility enters the map only when the walk visits it, so facilities the gatherer skips
// stay absent.
std::map<std::string, std::vector<int32_t>> walk(CommonVarGatherer& g)
{
    std::map<std::string, std::vector<int32_t>> seen;
    for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
        auto& ids = seen[g.Current_Facility()];
        // The inner loop has no initializer. It depends on MoveFirst and MoveNext_Facility leaving
        // the variable cursor on the first variable of the current facility.
        for (; !g.EOF_Variable(); g.MoveNext_Variable()) {
            ids.push_back(g.Current_Variable());
        }
    }
    return seen;
}

// Seeds F1 and F2 with Vardesc rows for the collector and gives F3 a name but no variables.
class Catalogue : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        // Without a reachable database the fixture skips, and no seeding may run.
        if (IsSkipped()) {
            return;
        }
        Collector = collectorId();
        F1 = facility("TGTC1_");
        F2 = facility("TGTC2_");
        F3 = facility("TGTC3_");
        createFacilities({F1, F2, F3});
        ownCollector(Collector);
        const std::string id = std::to_string(Collector);
        // Of the four F1 rows, only 3 and 5 belong to the collector and are enabled: 4 has
        // G2_Enabled 0, and 7 carries the next collector id. Vartypes 'P' and 'H' are both
        // accepted.
        sql("insert into " + F1 + ".Vardesc (Varid, vartype, G2_Interface_ID, G2_Enabled) values (5, 'H', " + id +
            ", -1), (3, 'P', " + id + ", -1), (4, 'H', " + id + ", 0), (7, 'H', " + id + " + 1, -1)");
        sql("insert into " + F2 + ".Vardesc (Varid, vartype, G2_Interface_ID, G2_Enabled) values (12, 'F', " + id +
            ", -1)");
        // F3 has no variables, so it can only show up in the name hash.
        sql("update NVXROOT.Facility set name = 'Third' where filename = '" + F3 + "'");
    }

    int32_t Collector = 0;
    std::string F1, F2, F3;
};

} // namespace

TEST_F(Catalogue, ListsTheEnabledVariablesOfTheCollectorPerFacility)
{
    auto root = openRoot();
    CommonVarGatherer g;
    ASSERT_TRUE(g.ReadKestDRAV(Collector, *root));
    EXPECT_EQ(g.CollectorID(), Collector);
    // Inserted 5 before 3, yet the walk expects {3, 5}, so variables come in ascending id order.
    // F3 is absent because a facility without variables is not walked.
    const std::map<std::string, std::vector<int32_t>> expected = {{F1, {3, 5}}, {F2, {12}}};
    EXPECT_EQ(walk(g), expected);
    // Only facilities that hold variables are counted: 2, not 3.
    EXPECT_EQ(g.TotalFacility(), 2);
    EXPECT_EQ(g.TotalVariable(), 3);
    EXPECT_TRUE(g.FacilID2FacilNameHash->Exists(F3)) << "listed even without variables";
    EXPECT_EQ(vb::Concat(g.FacilID2FacilNameHash->item(F3)), "Third");
    // A second walk from MoveFirst must give the same map, so walking leaves the loaded data
    // intact.
    EXPECT_EQ(walk(g), expected) << "the walk repeats";
}

TEST_F(Catalogue, LimitFacilityReadsOnlyThatFacility)
{
    // The setting is given in lower case, yet F2 is still matched, so the facility name is
    // compared without regard to case.
    foundation::AppConfig().setItem("OPTIONS\\NOIU\\LIMITFACILITY", vb::LCase(F2));
    auto root = openRoot();
    CommonVarGatherer g;
    ASSERT_TRUE(g.ReadKestDRAV(Collector, *root));
    const std::map<std::string, std::vector<int32_t>> expected = {{F2, {12}}};
    EXPECT_EQ(walk(g), expected);
    // The limit also keeps every other facility out of the name hash, not only out of the walk.
    EXPECT_EQ(g.FacilID2FacilNameHash->Count(), 1);
}

TEST_F(Catalogue, CollectorRecordAndTimeZoneOffsets)
{
    // Pins the process time zone so that the injected dates and the stored switch times compare as
    // written.
    const ScopedTimeZone zone("UTC");
    const int32_t north = Collector;
    const int32_t south = Collector + 1;
    atTearDown("delete from NVXROOT.nvxtimezone_bias where nvxtimezoneid in (" + std::to_string(north) + ", " +
               std::to_string(south) + ")");
    // Per zone and year, the third and fourth values are the standard and daylight biases, and the
    // two dates are the switches to standard and to daylight time. The expected offsets are the
    // chosen bias negated: north 300 gives -300, south -660 gives 660.
    sql("insert into NVXROOT.nvxtimezone_bias values (" + std::to_string(north) +
        ", 2024, 300, 240, '2024-11-03 02:00:00', '2024-03-10 02:00:00'), (" + std::to_string(south) +
        ", 2024, -600, -660, '2024-04-07 03:00:00', '2024-10-06 02:00:00')");
    // The padded name and override user check trimming. enabled -1 reads as true, and a NULL
    // audittimestamp gives a zero date. The zone id 0 is replaced by each case.
    sql("insert into NVXROOT.g2_server (interface_id, name, description, enabled, override_audituser, "
        "collector_dateadjust, collector_nvxtimezoneid, audituser, audittimestamp) values (" +
        std::to_string(Collector) + ", ' North ', NULL, -1, ' writer ', 1.5, 0, 'ADMIN', NULL)");
    struct Case
    {
        const char* name;
        int32_t zone;
        vb::VbDate now;
        double offset;
    };
    const Case cases[] = {
        {"north in winter", north, makeDate(2024, 1, 15, 12), -300},
        {"north in summer", north, makeDate(2024, 7, 1, 12), -240},
        {"north at the switch to standard time", north, makeDate(2024, 11, 3, 2), -300},
        {"south in January (daylight over the year end)", south, makeDate(2024, 1, 15, 12), 660},
        {"south in July", south, makeDate(2024, 7, 1, 12), 600},
        {"south in December", south, makeDate(2024, 12, 1, 12), 660},
        {"no row for the year", north, makeDate(2025, 1, 15, 12), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("update NVXROOT.g2_server set collector_nvxtimezoneid = " + std::to_string(c.zone) +
            " where interface_id = " + std::to_string(Collector));
        // The offset is taken from the clock while ReadAboutCollector runs. The clock is put back
        // before the checks so a failing assertion cannot leave it injected.
        vb::setClock([&] { return c.now; });
        auto root = openRoot();
        CommonVarGatherer g;
        ASSERT_TRUE(g.ReadAboutCollector(Collector, *root));
        vb::setClock({});
        EXPECT_EQ(g.CollectorTimeZoneOffset(), c.offset);
        EXPECT_EQ(g.InterfaceTimezoneOffset(), 0);
        EXPECT_EQ(g.CollectorName(), "North");
        EXPECT_EQ(g.CollectorWriteAsUser(), "writer");
        EXPECT_EQ(g.CollectorChangedAuditUSer(), "ADMIN");
        EXPECT_TRUE(g.CollectorEnabled());
        EXPECT_EQ(g.CollectorDateAdjust(), 1.5);
        EXPECT_EQ(g.CollectorTimeZoneID(), c.zone);
        EXPECT_TRUE(g.CollectorChangedTimeStamp().isZero());
    }
    auto root = openRoot();
    CommonVarGatherer missing;
    // A collector id with no g2_server row makes the read return false.
    EXPECT_FALSE(missing.ReadAboutCollector(Collector + 7, *root));
}

TEST(CommonVarGathererList, AddsEachVariableOnceAndWalksNothingWhenEmpty)
{
    CommonVarGatherer g;
    // On an empty gatherer, MoveFirst leaves both cursors at EOF.
    g.MoveFirst();
    EXPECT_TRUE(g.EOF_Facility());
    EXPECT_TRUE(g.EOF_Variable());
    EXPECT_TRUE(g.ADHOCAddVariable("plant1", 123));
    // Facility ids differing only in case share one facility, whose key is upper-cased. Adding 12
    // twice still returns true but stores it once, so the totals are 2 variables in 1 facility.
    EXPECT_TRUE(g.ADHOCAddVariable("PLANT1", 12));
    EXPECT_TRUE(g.ADHOCAddVariable("Plant1", 12));
    EXPECT_EQ(g.TotalVariable(), 2);
    EXPECT_EQ(g.TotalFacility(), 1);
    const std::map<std::string, std::vector<int32_t>> expected = {{"PLANT1", {123, 12}}};
    EXPECT_EQ(walk(g), expected);
    try {
        // An empty facility id raises VbError InvalidKey instead of returning false.
        g.ADHOCAddVariable("", 1);
        FAIL() << "an empty facility id is an invalid key";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::InvalidKey);
    }
    g.Clear();
    EXPECT_EQ(g.TotalVariable(), 0);
    g.MoveFirst();
    EXPECT_TRUE(g.EOF_Facility());

    CommonVarGatherer copy;
    // Copying from a gatherer that never read a collector leaves the collector id at 0.
    copy.CopyCollectorInfo(g);
    EXPECT_EQ(copy.CollectorID(), 0);
}

// zoneOffset takes the standard and daylight biases, both switch dates and the current time, and
// returns the negated bias in force. North switches to daylight before standard within the year,
// while south switches to standard first, so daylight spans the year end.
TEST(CommonVarGathererZones, DaylightPeriodsOfBothHemispheres)
{
    const vb::VbDate northDaylight = makeDate(2024, 3, 10, 2);
    const vb::VbDate northStandard = makeDate(2024, 11, 3, 2);
    const vb::VbDate southStandard = makeDate(2024, 4, 7, 3);
    const vb::VbDate southDaylight = makeDate(2024, 10, 6, 2);
    struct Case
    {
        const char* name;
        const vb::VbDate* standard;
        const vb::VbDate* daylight;
        vb::VbDate now;
        double expected;
    };
    // Each switch instant already belongs to the new period: one second before the north switch at
    // 2024-03-10 02:00 gives -300, the switch itself gives -240. A null daylight date always gives
    // the standard offset.
    const Case cases[] = {
        {"north, a second before daylight", &northStandard, &northDaylight, makeDate(2024, 3, 10, 1, 59, 59), -300},
        {"north, at daylight start", &northStandard, &northDaylight, northDaylight, -240},
        {"north, a second before standard", &northStandard, &northDaylight, makeDate(2024, 11, 3, 1, 59, 59), -240},
        {"south, a second before standard", &southStandard, &southDaylight, makeDate(2024, 4, 7, 2, 59, 59), -240},
        {"south, at standard start", &southStandard, &southDaylight, southStandard, -300},
        {"south, at daylight start", &southStandard, &southDaylight, southDaylight, -240},
        {"no daylight start: standard", &northStandard, nullptr, makeDate(2024, 7, 1), -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommonVarGatherer::zoneOffset(300, 240, c.standard, c.daylight, c.now), c.expected);
    }
}
