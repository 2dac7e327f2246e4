#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"
#include "target/tests/TargetDbFixture.h"

// The target's catalogue on the road to CSV files: two facilities of the reference target (their
// names start with `name`), each with a quarter-hourly average flow read from its own tag of a
// MySQL-dialect source holding 00:00 to 00:44 of 5 March 2024, and the configuration of a service run
// with CSV output at two rows a file. A test adds its own keys through extraKeys.
class CsvTargetRoadFixture : public TargetDbFixture
{
  protected:
    explicit CsvTargetRoadFixture(std::string name)
        : m_name(std::move(name))
    {
    }
    void SetUp() override;
    void TearDown() override;
    virtual std::map<std::string, std::string> extraKeys() const { return {}; }

    // The source's sample of a facility's flow at a minute past midnight.
    static double flow(int facility, int minute);
    // The service's automatic import, with every reading of the clock a minute later than the last
    // (from 02:00 on 5 March 2024), so that each opening of an output file expands to a name of its own.
    void runServiceImport();
    // The service started (the clock as above), without a run.
    void startService();

    std::vector<std::string> m_facilities;
    std::string m_sourceDb;
    std::string m_out;

  private:
    void writeConfiguration();

    std::string m_name;
    vb::VbDate m_now;
};
