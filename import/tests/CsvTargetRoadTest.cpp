// The target's catalogue written to CSV files, against the private MariaDB server: two facilities of
// the reference target, a MySQL-dialect source, one service import with CSV output.
#include <gtest/gtest.h>

#include "foundation/vb/NumberText.h"
#include "import/CsvOutputState.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "import/tests/CsvTestSupport.h"
#include "platform/db/Recordset.h"

namespace {

class CsvTargetRoadTest : public CsvTargetRoadFixture
{
  protected:
    CsvTargetRoadTest()
        : CsvTargetRoadFixture("CSV")
    {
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
};

TEST_F(CsvTargetRoadTest, EachFacilityGetsItsFileSetAndTheRunListsThemAll)
{
    ASSERT_NO_FATAL_FAILURE(runServiceImport());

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
