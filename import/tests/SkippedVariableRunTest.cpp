// Service runs into the reference target in which one facility's variable is skipped: the run must not
// say it succeeded nor store that facility's last run, and once the cause is gone the next run writes
// exactly the slots that were skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/ActivityLog.h"
#include "foundation/vb/NumberText.h"
#include "import/ProgramEntryPoint.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "platform/db/Recordset.h"

namespace {

class SkippedVariableRun : public CsvTargetRoadFixture, public foundation::ActivitySink
{
  protected:
    SkippedVariableRun()
        : CsvTargetRoadFixture("SKIP")
    {
    }
    std::map<std::string, std::string> extraKeys() const override { return {{"CSV\\CSV_OUTPUT", "NO"}}; }
    void TearDown() override
    {
        foundation::setActivitySink(nullptr);
        CsvTargetRoadFixture::TearDown();
    }

    // Runs after the catalogue was gathered and before the variable records are read.
    void addActivityLine(const std::string& text) override
    {
        m_activity.push_back(text);
        if (m_afterGathering && text == "Import started.") {
            std::exchange(m_afterGathering, nullptr)();
        }
    }

    void runImport()
    {
        m_activity.clear();
        foundation::setActivitySink(this);
        importing::serviceActions().runImport();
        foundation::setActivitySink(nullptr);
    }
    bool said(const std::string& text) const
    {
        return std::find(m_activity.begin(), m_activity.end(), text) != m_activity.end();
    }
    bool saidStarting(const std::string& prefix) const
    {
        return std::any_of(
            m_activity.begin(), m_activity.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    int count(const std::string& query)
    {
        platform::db::Recordset rs;
        rs.open(query, admin(), platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
        return static_cast<int>(vb::CDbl(rs.value(0)));
    }
    int values(int f) { return count("SELECT COUNT(*) FROM " + m_facilities[f] + ".DATADDF WHERE VARID = 1"); }
    int lastRuns(int f)
    {
        return count("SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE interface_id = " +
                     std::to_string(collectorId()) + " AND upper(FileName) = upper('" + m_facilities[f] + "')");
    }

    std::vector<std::string> m_activity;
    std::function<void()> m_afterGathering;
};

} // namespace

TEST_F(SkippedVariableRun, ASkippedVariableFailsTheRunAndKeepsItsFacilitysSlotsForTheNextRun)
{
    const std::string north = m_facilities[0];
    const std::string grants = "ON " + north + ".* TO 'NVXDBA'@'%', 'NVXDBA'@'localhost'";
    struct Case
    {
        const char* name;
        std::function<void()> cause;
        std::function<void()> fix;
        std::string line;         // the level-0 line that names the skipped variable, by its start
        std::string reasonLine{}; // a line before it that gives the driver's reason, "" for none
    };
    const Case cases[] = {
        {"its source table is not configured",
         [&] { sql("UPDATE " + north + ".Vardesc SET scadatag = 'other@@FLOW0' WHERE varid = 1"); },
         [&] { sql("UPDATE " + north + ".Vardesc SET scadatag = 'hist@@FLOW0' WHERE varid = 1"); },
         "Validation failed for Flow (#101). Skipping import for this variable. Validation Error : The Source Tag "
         "other@@FLOW0 names no configured source table"},
        {"its facility's database refuses the record read",
         [&] {
             m_afterGathering = [&] {
                 sql("REVOKE ALL PRIVILEGES ON " + north + ".* FROM 'NVXDBA'@'%', 'NVXDBA'@'localhost'");
             };
         },
         [&] { sql("GRANT ALL PRIVILEGES " + grants); },
         "Skipping variable 1 of facility " + north + ": the variables of its facility could not be read.",
         "Unable to read the variables of facility '" + north + "' from Kest DRAV: -2147467259 - "},
        {"its record is gone from the facility's variable table",
         [&] { m_afterGathering = [&] { sql("UPDATE " + north + ".Vardesc SET varid = 2 WHERE varid = 1"); }; },
         [&] { sql("UPDATE " + north + ".Vardesc SET varid = 1 WHERE varid = 2"); },
         "Skipping variable 1 of facility " + north + ": it has no record in its facility's variable table."},
    };
    ASSERT_NO_FATAL_FAILURE(startService());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : m_facilities) {
            sql("DELETE FROM " + f + ".DATADDF");
        }
        sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + std::to_string(collectorId()));

        c.cause();
        runImport();
        m_afterGathering = nullptr;
        EXPECT_TRUE(saidStarting(c.line)) << testing::PrintToString(m_activity);
        EXPECT_TRUE(c.reasonLine.empty() || saidStarting(c.reasonLine));
        EXPECT_FALSE(said("Import was successful."));
        EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
        EXPECT_EQ(values(0), 0);
        EXPECT_EQ(lastRuns(0), 0) << "the skipped variable's facility keeps its last run";
        EXPECT_EQ(values(1), 3);
        EXPECT_EQ(lastRuns(1), 1) << "the other facility is complete";

        c.fix();
        runImport();
        EXPECT_EQ(m_activity.back(), "Import was successful.");
        EXPECT_EQ(values(0), 3) << "00:00, 00:15 and 00:30, which the failed run skipped";
        EXPECT_EQ(values(1), 3) << "nothing new for the other facility";
        EXPECT_EQ(lastRuns(0), 1);
    }
}

TEST_F(SkippedVariableRun, AFacilityWhoseLastRunCannotBeReadKeepsItUntilItCanBeRead)
{
    const std::string collector = std::to_string(collectorId());
    const std::string stored =
        "SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE LASTRUN IS NOT NULL AND interface_id = " + collector;
    ASSERT_NO_FATAL_FAILURE(startService());
    // A row whose last run is no date fails the read of them all: the run starts at the default.
    sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" +
        m_facilities[0] + "', NULL)");
    runImport();
    for (const std::string& f : m_facilities) {
        EXPECT_TRUE(said("The last run of facility '" + f +
                         "' could not be read from Kest DRAV; it is left as it was until it can be read."))
            << testing::PrintToString(m_activity);
    }
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
    EXPECT_EQ(count(stored), 0) << "no last run may pass slots that an unread last run still owes";

    sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + collector);
    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.");
    EXPECT_EQ(count(stored), 2);
    EXPECT_EQ(values(0), 3);
    EXPECT_EQ(values(1), 3);
}

TEST_F(SkippedVariableRun, AFacilityWhoseVariablesCannotBeListedKeepsItsLastRunAndFailsTheRun)
{
    const std::string north = m_facilities[0];
    const std::string collector = std::to_string(collectorId());
    const std::string accounts = " 'NVXDBA'@'%', 'NVXDBA'@'localhost'";
    // Both facilities were imported before, up to 4 March 23:00.
    for (const std::string& f : m_facilities) {
        sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" + f +
            "', '2024-03-04 23:00:00')");
    }
    const auto keptLastRun = [&](int f) {
        return count("SELECT COUNT(*) FROM NVXROOT.g2_server_run WHERE interface_id = " + collector +
                     " AND FileName = '" + m_facilities[f] + "' AND LASTRUN = '2024-03-04 23:00:00'") == 1;
    };
    ASSERT_NO_FATAL_FAILURE(startService());
    sql("REVOKE ALL PRIVILEGES ON " + north + ".* FROM" + accounts);
    runImport();
    sql("GRANT ALL PRIVILEGES ON " + north + ".* TO" + accounts);
    EXPECT_TRUE(saidStarting("Unable to read the variables of facility '" + north + "' from Kest DRAV: -2147467259 - "))
        << testing::PrintToString(m_activity);
    EXPECT_EQ(m_activity.back(), "Import terminated with error(s).");
    EXPECT_EQ(values(0), 0);
    EXPECT_TRUE(keptLastRun(0));
    EXPECT_EQ(values(1), 3);
    EXPECT_FALSE(keptLastRun(1)) << "the other facility is complete";

    runImport();
    EXPECT_EQ(m_activity.back(), "Import was successful.");
    EXPECT_EQ(values(0), 3) << "00:00, 00:15 and 00:30, which the failed run left";
    EXPECT_FALSE(keptLastRun(0));
}
