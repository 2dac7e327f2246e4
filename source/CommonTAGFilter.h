#pragma once

#include "source/CommonTagFilterRowType.h"
#include "source/SourceHooks.h"

#include "foundation/vb/Variant.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace source {

// One row of the per-minute record set: the minute key as the server gave it, the source tag's
// aggregate and the filter tag's aggregate (Null in a minute without a filter sample).
struct FilterRecord
{
    vb::Variant key;
    vb::Variant sourceValue;
    vb::Variant filterValue;
};

// The database side of a conditional statistic, as the evaluator sees it.
class TagFilterSource
{
  public:
    virtual ~TagFilterSource() = default;
    // The per-minute rows of [start, end); false when they could not be read (already logged).
    virtual bool LoadRecordSet(vb::VbDate start, vb::VbDate end, std::vector<FilterRecord>& rows) = 0;
    // The filter tag's last value before the date, Null when there is none. Throws VbError (already
    // logged) when it could not be read: that is no missing value, and the slot's read fails.
    virtual vb::Variant LookUpLastValue(vb::VbDate before) = 0;
};

// Puts the rows in time order by their parsed minute key; rows whose key is no date go last.
void sortRecordsByTime(std::vector<FilterRecord>& rows);
// The key as a date; false for Null or a text that is no date.
bool recordTime(const vb::Variant& key, vb::VbDate& out);

// Evaluates a conditional statistic: one row per minute with the filter value carried over minutes
// without one, the value range applied, the filter operator applied, then the statistic.
class CommonTAGFilter
{
  public:
    explicit CommonTAGFilter(SourceHooks hooks = {});

    void CustomTagFilter(TagFilterSource* owner) { m_owner = owner; }
    void HighRangeFilter(const vb::Variant& value) { m_high = value; }
    void LowRangeFilter(const vb::Variant& value) { m_low = value; }
    // The window is kept as dates (in the source's time base); literals are made per statement.
    void startdate(vb::VbDate value) { m_start = value; }
    void enddate(vb::VbDate value) { m_end = value; }
    void SourceTag(const std::string& value) { m_sourceTag = value; }
    void SourceStatistic(const std::string& value);
    void FilterTag(const std::string& value) { m_filterTag = value; }
    void FilterOp(const std::string& value) { m_filterOp = value; }
    void FilterValue(const std::string& value) { m_filterValue = value; }

    vb::VbDate startdate() const { return m_start; }
    vb::VbDate enddate() const { return m_end; }
    const std::string& SourceTag() const { return m_sourceTag; }
    const std::string& SourceStatistic() const { return m_statistic; }
    const std::string& FilterTag() const { return m_filterTag; }
    const std::string& FilterOp() const { return m_filterOp; }

    // The statistic (a number, or a text for MAXTIME and MINTIME) or Null. The flag is true only
    // when the rows or the filter's seed value could not be read or the operator step failed.
    vb::Variant GetResult(bool& executionErrorOccured);

  private:
    using Rows = std::vector<CommonTagFilterRowType>;
    using MinuteMap = std::unordered_map<int64_t, double>;

    bool CarryLastValue(const std::vector<FilterRecord>& records, vb::VbDate listStart, Rows& out, bool& seedFailed);
    bool ApplyRangeFilter(const Rows& in, Rows& out) const;
    bool ApplyPostFilter(const Rows& in, Rows& out, bool& errorOccured);
    bool passesOperator(const std::string& op, const Rows& rows, size_t i, double value, bool& ok);
    vb::Variant ComputeStatistic(const Rows& rows) const;
    bool ACT_First(int minutes, Rows& prior);
    bool ACT_Fire(vb::VbDate t, double target, const Rows& rows) const;
    static MinuteMap minuteMap(const Rows& rows);
    static const double* FindFilterValueAtMinute(const MinuteMap& rows, vb::VbDate t);
    bool parseCount(const std::string& op, const std::string& name, int& n) const;
    std::string windowText(vb::VbDate d) const;

    SourceHooks m_hooks;
    TagFilterSource* m_owner = nullptr;
    vb::Variant m_high = vb::Variant(vb::Null);
    vb::Variant m_low = vb::Variant(vb::Null);
    vb::VbDate m_start;
    vb::VbDate m_end;
    std::string m_sourceTag;
    std::string m_statistic;
    std::string m_filterTag;
    std::string m_filterOp;
    std::string m_filterValue;

    // State of one operator pass, set when row 1 is tested.
    int m_count = 0;
    bool m_triggered = false;
    vb::Variant m_previous;
    MinuteMap m_rowMinutes;
    MinuteMap m_priorMinutes;
    bool m_priorEmpty = true;
    vb::VbDate m_firstTime;
};

} // namespace source
