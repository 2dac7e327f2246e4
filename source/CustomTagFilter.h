#pragma once

#include "source/CommonTAGFilter.h"
#include "source/SourceHooks.h"
#include "source/SqlDialect.h"

#include "foundation/vb/Variant.h"
#include "platform/db/DbError.h"

#include <functional>
#include <string>

namespace platform::db {
class Connection;
}

namespace source {

struct FilterQueryShape;
struct SourceSettings;

// The database side of a conditional statistic: runs the per-minute statement that pairs the
// source tag with the filter tag and the seed look-up, and hands the rest to its evaluator.
class CustomTagFilter : public TagFilterSource
{
  public:
    explicit CustomTagFilter(SourceHooks hooks = {});
    CustomTagFilter(const CustomTagFilter&) = delete;
    CustomTagFilter& operator=(const CustomTagFilter&) = delete;

    // Table layout, set before every filtered read.
    void Connection(platform::db::Connection* connection) { m_connection = connection; }
    void DBTableName(const std::string& value) { m_table = value; }
    void DBDateCol(const std::string& value) { m_dateCol = value; }
    void DBTagCol(const std::string& value) { m_tagCol = value; }
    void DBValCol(const std::string& value) { m_valueCol = value; }
    void DBsourceCol(const std::string& value) { m_sourceCol = value; }
    void DBTableType(int16_t value) { m_tableType = value; }
    void dbType(int16_t value) { m_dbType = value; }
    void SchemaOwner(const std::string& value) { m_owner = value; }
    // The live source keys, for splitting tag addresses.
    void Settings(const SourceSettings* settings) { m_settings = settings; }
    // How the traced statements quote texts: the rule of the connection's session, asked only when
    // a trace is written. Without it the dialect's.
    void Quoting(std::function<TextQuoting()> rule) { m_quoting = std::move(rule); }

    // The variable's settings, forwarded to the evaluator.
    void SourceTag(const vb::Variant& value);
    void SourceStat(const vb::Variant& value);
    void StartTime(vb::VbDate value) { m_evaluator.startdate(value); }
    void EndTime(vb::VbDate value) { m_evaluator.enddate(value); }
    void FilterTag(const vb::Variant& value);
    void FilterOp(const vb::Variant& value);
    void FilterValue(const vb::Variant& value);
    void FilterHighRange(const vb::Variant& value) { m_evaluator.HighRangeFilter(value); }
    void FilterLowRange(const vb::Variant& value) { m_evaluator.LowRangeFilter(value); }

    int16_t dbType() const { return m_dbType; }
    const CommonTAGFilter& evaluator() const { return m_evaluator; }

    // The evaluator's result; an unexpected failure gives an empty result.
    vb::Variant GetFilteredDoubleResult(bool& errorOccured);
    // Text statistics are not filtered.
    vb::Variant GetFilteredTextResult(bool& errorOccured);

    bool LoadRecordSet(vb::VbDate start, vb::VbDate end, std::vector<FilterRecord>& rows) override;
    vb::Variant LookUpLastValue(vb::VbDate before) override;
    // The driver's error of the last failed statement ("number - text") and its SQLSTATE ("" when it
    // has none), cleared by each result.
    const std::string& LastError() const { return m_lastError; }
    const platform::db::StatementError& LastErrorState() const { return m_lastErrorState; }

  private:
    FilterQueryShape shape() const;
    TextQuoting traceQuoting() const;

    SourceHooks m_hooks;
    CommonTAGFilter m_evaluator;
    std::string m_lastError;
    platform::db::StatementError m_lastErrorState;
    platform::db::Connection* m_connection = nullptr;
    const SourceSettings* m_settings = nullptr;
    std::string m_table;
    std::string m_dateCol;
    std::string m_tagCol;
    std::string m_valueCol;
    std::string m_sourceCol;
    int16_t m_tableType = 1;
    int16_t m_dbType = 2;
    std::string m_owner;
    std::function<TextQuoting()> m_quoting;
};

} // namespace source
