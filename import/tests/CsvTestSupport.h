#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbDate.h"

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
    std::optional<std::string> m_savedTz;
};

class CsvFixture : public ::testing::Test, public CsvSandbox
{
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

// The data lines (after the header) and the header of a CSV output file; lines split at CR LF.
std::vector<std::string> fileLines(const std::string& path);
