/*
 * Serves as the database side of a conditional statistic for its CommonTAGFilter evaluator. The
 * setters store the table layout and forward the variable's tags, statistic, window and filters to
 * the evaluator, which calls back through LoadRecordSet for per-minute pairs and LookUpLastValue
 * for a seed value. Both statements come from FilterQuery, using a shape assembled on each call
 * from the stored layout and the evaluator's current tag addresses. A failure keeps "number -
 * description" and the driver's statement error for the owner to read; GetFilteredDoubleResult
 * clears both before each result.
 */
#include "source/CustomTagFilter.h"

#include "source/CustomConfiguration.h"
#include "source/FilterQuery.h"
#include "source/SourceSettings.h"
#include "source/SourceStatement.h"
#include "source/Utilities.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"

namespace source {

// m_hooks is declared before m_evaluator, so it is copied from hooks before the move hands them to
// the evaluator. The evaluator is then pointed back at this object for its statements.
CustomTagFilter::CustomTagFilter(SourceHooks hooks)
    : m_hooks(hooks)
    , m_evaluator(std::move(hooks))
{
    m_evaluator.CustomTagFilter(this);
}

void CustomTagFilter::SourceTag(const vb::Variant& value)
{
    m_evaluator.SourceTag(vb::Concat(value));
}

void CustomTagFilter::SourceStat(const vb::Variant& value)
{
    m_evaluator.SourceStatistic(vb::Concat(value));
}

void CustomTagFilter::FilterTag(const vb::Variant& value)
{
    m_evaluator.FilterTag(vb::Concat(value));
}

void CustomTagFilter::FilterOp(const vb::Variant& value)
{
    m_evaluator.FilterOp(vb::Concat(value));
}

void CustomTagFilter::FilterValue(const vb::Variant& value)
{
    m_evaluator.FilterValue(vb::Concat(value));
}

FilterQueryShape CustomTagFilter::shape() const
{
    // Without settings, addresses are split with default-constructed settings, built once and
    // shared by every call.
    static const SourceSettings defaults;
    const SourceSettings& settings = m_settings ? *m_settings : defaults;
    FilterQueryShape s;
    s.dbmsType = m_dbType;
    s.hasSourceColumn = m_tableType != 1;
    s.ownerPrefix = m_owner;
    s.table = m_table;
    s.dateCol = m_dateCol;
    s.tagCol = m_tagCol;
    s.valueCol = m_valueCol;
    s.sourceCol = m_sourceCol;
    s.sourceTag = GetTagNamePart(m_evaluator.SourceTag(), settings);
    s.sourceName = GetTagPrefixPart(m_evaluator.SourceTag(), settings);
    s.filterTag = GetTagNamePart(m_evaluator.FilterTag(), settings);
    s.filterSource = GetTagPrefixPart(m_evaluator.FilterTag(), settings);
    s.statistic = m_evaluator.SourceStatistic();
    return s;
}

// The level-3 trace is written before the connection check, so it appears even when no connection
// was set. rows is cleared only after the statement opened, so a failure leaves its old contents.
// Each row takes the first three columns (timestamp, source aggregate and filter aggregate), and
// the rows are then sorted by time. An error is logged and stored, and false is returned.
bool CustomTagFilter::LoadRecordSet(vb::VbDate start, vb::VbDate end, std::vector<FilterRecord>& rows)
{
    return vb::trap(
        [&] {
            const FilterQueryShape s = shape();
            if (m_hooks.writes(3)) {
                m_hooks.write("Filtering: LoadRecordSet: " + minuteQueryTrace(s, start, end, traceQuoting()), 3);
            }
            if (!m_connection) {
                vb::raiseError(vb::err::ObjectNotSet);
            }
            const BoundStatement statement = boundMinuteQuery(s, start, end);
            platform::db::Recordset rs;
            rs.open(statement.sql, *m_connection, statement.parameters);
            rows.clear();
            for (; !rs.eof(); rs.moveNext()) {
                rows.push_back({rs.value(0), rs.value(1), rs.value(2)});
            }
            sortRecordsByTime(rows);
        },
        [&](int32_t number, const std::string& description) {
            m_hooks.write("Error in 'LoadRecordSet': " + description, 0);
            m_lastError = std::to_string(number) + " - " + description;
            m_lastErrorState = platform::db::handledStatementError();
        });
}

TextQuoting CustomTagFilter::traceQuoting() const
{
    // The session rule is asked only here, that is only when a trace is written.
    return m_quoting ? m_quoting() : dialectQuoting(m_dbType);
}

vb::Variant CustomTagFilter::LookUpLastValue(vb::VbDate before)
{
    vb::Variant result(vb::Null);
    const FilterQueryShape s = shape();
    const BoundStatement statement = boundSeedQuery(s, before);
    // An empty statement means the database kind has no seed statement; only Oracle, SQL Server
    // and MySQL build one. The result is then Null without a query, as it is when no row lies
    // before the date.
    if (statement.sql.empty()) {
        return result;
    }
    int32_t failure = 0;
    const bool read = vb::trap(
        [&] {
            if (m_hooks.writes(3)) {
                m_hooks.write("Filtering: LookUpLastValue: " + seedQueryTrace(s, before, traceQuoting()), 3);
            }
            if (!m_connection) {
                vb::raiseError(vb::err::ObjectNotSet);
            }
            platform::db::Recordset rs;
            rs.open(statement.sql, *m_connection, statement.parameters);
            if (!rs.eof()) {
                result = rs.value(0);
            }
        },
        [&](int32_t number, const std::string& description) {
            m_hooks.write("Error in 'LookupLastValue:" + description, 0);
            m_lastError = std::to_string(number) + " - " + description;
            m_lastErrorState = platform::db::handledStatementError();
            failure = number;
        });
    // Unlike LoadRecordSet, a failure is raised again after logging, with the driver's number and
    // the stored "number - description" text, so the evaluator sees it.
    if (!read) {
        vb::raiseError(failure, m_lastError);
    }
    return result;
}

vb::Variant CustomTagFilter::GetFilteredDoubleResult(bool& errorOccured)
{
    m_lastError.clear();
    m_lastErrorState.clear();
    vb::Variant result;
    // Anything raised inside the evaluator becomes an Empty result. errorOccured keeps whatever
    // the evaluator had written to it.
    vb::trap([&] { result = m_evaluator.GetResult(errorOccured); },
             [&](int32_t, const std::string&) { result = vb::Variant(); });
    return result;
}

vb::Variant CustomTagFilter::GetFilteredTextResult(bool& errorOccured)
{
    // Always reports an error and returns Null.
    errorOccured = true;
    return vb::Variant(vb::Null);
}

} // namespace source
