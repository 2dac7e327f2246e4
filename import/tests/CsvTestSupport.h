#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbDate.h"
#include "platform/db/testing/ScratchDatabase.h"

// A fresh application folder, fresh process services with the CSV keys declared, the clock fixed,
// the zone UTC, and every activity line captured.
class CsvSandbox : public foundation::ActivitySink
{
  public:
    void start();
    void stop();
    void addActivityLine(const std::string& text) override { m_activity.push_back(text); }

  protected:
    void setNow(vb::VbDate now) { m_now = now; }
    bool activityHas(const std::string& text) const;
    int activityCount(const std::string& prefix) const;
    std::string out(const std::string& name) const { return m_home.file("out/" + name); }

    TempFolder m_home;
    vb::VbDate m_now = vb::makeDate(2024, 3, 5, 6, 15, 0);
    std::vector<std::string> m_activity;

  private:
    std::optional<ScopedTimeZone> m_zone;
};

class CsvFixture : public ::testing::Test, public CsvSandbox
{
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

// The data lines (after the header) and the header of a CSV output file; lines split at CR LF.
std::vector<std::string> fileLines(const std::string& path);

// Runs run in a child process that is killed (SIGKILL) when its CSV commit reaches step, as a crash
// there would end it. Returns the child's process id.
int runKilledAtCommitStep(const char* step, const std::function<void()>& run);

// The samples a road test puts into the narrow source table "hist" (TS, TAG, VAL), kept here as well
// so that the test computes what a run must write.
class SourceSamples
{
  public:
    struct Sample
    {
        vb::VbDate at;
        double value;
    };
    static const char* const CreateTable;

    void add(const std::string& tag, vb::VbDate at, double value) { m_samples[tag].push_back({at, value}); }
    const std::vector<Sample>& of(const std::string& tag) const { return m_samples.at(tag); }
    // One statement that inserts every sample.
    std::string insertSql() const;
    // The statistic (AVERAGE, MAXIMUM or LAST) over [from, to), rounded as the variable says.
    std::string
    expected(const std::string& tag, const std::string& statistic, vb::VbDate from, vb::VbDate to, int decimals) const;
    // The data line of an output file for the slot of `minutes` from start.
    static std::string line(vb::VbDate start, int minutes, const std::string& tag, const std::string& value);

  private:
    std::map<std::string, std::vector<Sample>> m_samples;
};

// The keys of a service run of the CSV list "in.csv" in `home` over the table "hist" of `database`,
// writing to home/out.
std::map<std::string, std::string>
csvListRunKeys(const platform::db::testing::TestServer& server, const std::string& database, const TempFolder& home);
