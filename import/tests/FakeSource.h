#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "foundation/vb/Variant.h"
#include "import/ImportInterfaces.h"

namespace importing {

// Values by tag and window start (whole minutes); Null elsewhere. Holds the last-run date until it
// returns a value, as the real engine does.
class FakeSource : public SourceEngine
{
  public:
    std::map<std::pair<std::string, int64_t>, double> values;
    bool failReads = false;
    std::set<std::string> brokenTags;       // their reads fail while the source answers
    std::set<std::string> brokenStatistics; // so do the reads of variables with these statistics
    std::function<void()> onRead;           // called before every read

    void startdate(vb::VbDate d) override { m_start = d; }
    void enddate(vb::VbDate) override {}
    void SourceTag(const std::string& tag) override { m_tag = tag; }
    void SourceStatistic(const std::string& statistic) override { m_statistic = statistic; }
    void FilterTag(const std::string&) override {}
    void FilterOp(const std::string&) override {}
    void FilterValue(const vb::Variant&) override {}
    void HighRangeFilter(const vb::Variant&) override {}
    void LowRangeFilter(const vb::Variant&) override {}
    void DeadBand(const vb::Variant&) override {}
    void PrepareForNextFacility(double, double, double) override { m_hold = true; }
    void PrepareForNextVariable() override {}
    bool Validate() override { return true; }
    vb::Variant GetDoubleResult(bool& failed) override
    {
        if (onRead) {
            onRead();
        }
        failed = failReads || brokenTags.count(m_tag) != 0 || brokenStatistics.count(m_statistic) != 0;
        const auto it = values.find({m_tag, vb::toSeconds(m_start) / 60});
        if (failed || it == values.end()) {
            return vb::Variant(vb::Null);
        }
        m_hold = false;
        return vb::Variant(it->second);
    }
    vb::Variant GetTextResult(bool& failed) override { return GetDoubleResult(failed); }
    void DestroyConnection() override {}
    std::string LogCustomSourceQuery() override { return m_tag; }
    bool HoldLastRundate() const override { return m_hold; }
    vb::VbDate windowStart() const { return m_start; } // of the read in progress or the last one
    bool ConnectionAlive() override { return !failReads; }
    std::string LastReadError() const override { return "Table 'hist_missing' doesn't exist"; }

  private:
    vb::VbDate m_start;
    std::string m_tag;
    std::string m_statistic;
    bool m_hold = true;
};

} // namespace importing
