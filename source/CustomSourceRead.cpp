// The reads of CustomSource: numeric and text statistics over the window, and the hand-over of
// conditional statistics to the tag filter.
#include "source/CustomSource.h"

#include "source/CustomConfiguration.h"
#include "source/SourceQuery.h"
#include "source/SourceReader.h"
#include "source/Statistic.h"
#include "source/Utilities.h"

#include "platform/db/DbError.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <cmath>

namespace source {

namespace {

bool hasValue(const vb::Variant& v)
{
    return !v.isNull() && !v.isEmpty();
}

} // namespace

// Converts a local window bound to UTC only when the settings say the source keeps UTC dates;
// otherwise the bound passes through unchanged.
vb::VbDate CustomSource::sourceTime(vb::VbDate local) const
{
    return m_settings.datesAreUtc() ? vb::ToUTC(local) : local;
}

// Builds the read request from the source tag address and the settings. It returns nullopt when
// the address cannot be read: either no table index was found (index left at 0), or the table's
// format is not 1 and the address gave no source name. Format 1 tables are read without a source
// column.
std::optional<ReadRequest> CustomSource::plan(bool textRead) const
{
    const std::string address = vb::Concat(m_sourceTag);
    int16_t index = 0;
    const std::string owner = GetTableOwnerPrefix(address, index, m_settings);
    if (index == 0) {
        return std::nullopt;
    }
    const SourceTableSettings& table = m_settings.table(index);
    const int format = table.formatNumber();
    const std::string sourceName = GetTagPrefixPart(address, m_settings);
    if (sourceName.empty() && format != 1) {
        return std::nullopt;
    }
    ReadRequest r;
    QueryShape& s = r.shape;
    s.dbmsType = m_settings.dbmsType;
    s.hasSourceColumn = format != 1;
    s.ownerPrefix = owner;
    s.table = GetTagTableName(address, m_settings);
    s.dateCol = table.dateCol;
    s.tagCol = table.tagCol;
    s.valueCol = table.valueCol;
    s.sourceCol = table.sourceCol;
    s.tag = GetTagNamePart(address, m_settings);
    s.sourceName = sourceName;
    s.low = rangeBound(m_low);
    s.high = rangeBound(m_high);
    // Status filtering applies only to numeric reads, and only when the table names a status
    // column.
    if (!textRead && !table.statusCol.empty()) {
        s.statusCol = table.statusCol;
        s.statusValues = statusFilterValues(m_settings.statusType, m_settings.statusValues);
    }
    // A source that keeps UTC is read over the window converted once; every walk then runs in UTC.
    r.start = sourceTime(m_start);
    r.end = sourceTime(m_end);
    r.tagAddress = address;
    r.deadBand = m_deadBand;
    return r;
}

// The outer optional marks that planning was done and the inner one holds its outcome, so an
// unreadable address is remembered too and not planned again. A new plan is made only when none
// exists or the read switches between text and numeric. The window bounds are refreshed on every
// call because they change per slot while the rest of the plan does not.
const std::optional<ReadRequest>& CustomSource::planned(bool textRead)
{
    if (!m_plan || m_planText != textRead) {
        m_plan.reset();
        m_plan.emplace(plan(textRead));
        m_planText = textRead;
    }
    std::optional<ReadRequest>& request = *m_plan;
    if (request) {
        request->start = sourceTime(m_start);
        request->end = sourceTime(m_end);
    }
    return request;
}

// Keeps "number - description" for LastReadError and takes the driver's statement error state. It
// then writes a level-0 log line naming the data source, database, tag and the local window, not
// the UTC-converted one.
void CustomSource::logFetchFailure(int32_t number, const std::string& description)
{
    m_lastReadError = std::to_string(number) + " - " + description;
    m_lastReadState = platform::db::handledStatementError();
    m_hooks.write("Could not fetch data from " + m_settings.dataSource + "\\" + m_settings.databaseName + " for tag " +
                      vb::Concat(m_sourceTag) + " for time period starting at " +
                      vb::FormatDate(m_start, "mm/dd/yyyy hh:nn:ss") + " and ending at " +
                      vb::FormatDate(m_end, "mm/dd/yyyy hh:nn:ss") + "\r\n" + "Error reported was: " + description +
                      "(" + std::to_string(number) + ")",
                  0);
}

vb::Variant CustomSource::getNativeResult(bool& executionErrorOccured)
{
    return nativeResult(false, executionErrorOccured);
}

vb::Variant CustomSource::getNativeResultText(bool& executionErrorOccured)
{
    return nativeResult(true, executionErrorOccured);
}

vb::Variant CustomSource::nativeResult(bool textRead, bool& executionErrorOccured)
{
    // Clears the previous read's error and state first, so LastReadError is "" after a read that
    // did not fail.
    executionErrorOccured = false;
    m_lastReadError.clear();
    m_lastReadState.clear();
    const std::optional<ReadRequest>* planned = nullptr;
    // Planning runs under the trap because splitting the address can raise an error. A raised
    // error is logged as a fetch failure, and the result is Null with the error flag set.
    if (!vb::trap([&] { planned = &this->planned(textRead); },
                  [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    const std::optional<ReadRequest>& request = *planned;
    if (!request) {
        return vb::Variant(); // the address cannot be read: nothing to write
    }
    // A filter tag sends the read to the tag filter before the text branch is tested, so a text
    // read with a filter tag also takes the filtered double result.
    if (hasFilterTag()) {
        return filtered(*request, executionErrorOccured);
    }
    if (textRead) {
        return read([&](SourceReader& reader) { return reader.text(*request, m_working); }, executionErrorOccured);
    }
    // RANGE and DIFF are each built from two leaf reads; every other statistic goes to the source
    // as one leaf.
    if (m_working == "RANGE") {
        return range(*request, executionErrorOccured);
    }
    if (m_working == "DIFF") {
        return diff(*request, executionErrorOccured);
    }
    return leaf(*request, m_working, executionErrorOccured);
}

// Builds a SourceReader on the open connection for this one read. It shares m_statements so
// statement texts built earlier are reused, and gives the reader traceQuoting to call only when it
// needs it. m_connection is dereferenced, so a connection must be open before this runs.
vb::Variant CustomSource::read(const std::function<vb::Variant(SourceReader&)>& how, bool& executionErrorOccured)
{
    vb::Variant result(vb::Null);
    if (!vb::trap(
            [&] {
                SourceReader reader(*m_connection, m_hooks, &m_statements, [this] { return traceQuoting(); });
                result = how(reader);
            },
            [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    // Only a found value clears m_holdLastRundate; a Null or Empty result leaves the hold as it
    // was.
    if (hasValue(result)) {
        m_holdLastRundate = false;
    }
    // The yield happens only after a read that did not fail; a failure returns above without
    // yielding.
    m_hooks.yield();
    executionErrorOccured = false;
    return result;
}

vb::Variant CustomSource::leaf(const ReadRequest& request, const std::string& statistic, bool& executionErrorOccured)
{
    return read([&](SourceReader& reader) { return reader.number(request, statistic); }, executionErrorOccured);
}

std::optional<double>
CustomSource::part(const ReadRequest& request, const char* statistic, const char* name, bool& executionErrorOccured)
{
    // An execution error was already logged by read, so it returns nullopt silently. A null result
    // instead writes a log line naming both statistics and the window as the source's date
    // literals.
    const vb::Variant value = leaf(request, name, executionErrorOccured);
    if (executionErrorOccured) {
        return std::nullopt;
    }
    if (!hasValue(value)) {
        const int kind = request.shape.dbmsType;
        m_hooks.write("Could not calculate '" + std::string(statistic) + "' statistic for tag " +
                          vb::Concat(m_sourceTag) + " for date range '" + formatDateLiteral(kind, request.start) +
                          "' to '" + formatDateLiteral(kind, request.end) + "': '" + name +
                          "' calculation returned null!",
                      0);
        return std::nullopt;
    }
    return vb::CDbl(value);
}

// The absolute difference makes the order of the two values irrelevant: MINIMUM 3 and MAXIMUM 10
// give 7. MAXIMUM is not read when MINIMUM fails, and both failures and nulls give Null; the
// caller tells them apart by executionErrorOccured.
vb::Variant CustomSource::range(const ReadRequest& request, bool& executionErrorOccured)
{
    const std::optional<double> min = part(request, "RANGE", "MINIMUM", executionErrorOccured);
    if (!min) {
        return vb::Variant(vb::Null);
    }
    const std::optional<double> max = part(request, "RANGE", "MAXIMUM", executionErrorOccured);
    if (!max) {
        return vb::Variant(vb::Null);
    }
    return vb::Variant(std::fabs(*max - *min));
}

vb::Variant CustomSource::diff(const ReadRequest& request, bool& executionErrorOccured)
{
    const std::optional<double> first = part(request, "DIFF", "FIRST", executionErrorOccured);
    if (!first) {
        return vb::Variant(vb::Null);
    }
    const std::optional<double> last = part(request, "DIFF", "LAST", executionErrorOccured);
    if (!last) {
        return vb::Variant(vb::Null);
    }
    // When counterDifference gives no value, the log line carries the tag, the window and the
    // FIRST value, and the result is Null without the error flag.
    const std::optional<double> d = counterDifference(*first, *last);
    if (!d) {
        const int kind = request.shape.dbmsType;
        m_hooks.write(diffWithoutRollOverMessage(vb::Concat(m_sourceTag),
                                                 formatDateLiteral(kind, request.start),
                                                 formatDateLiteral(kind, request.end),
                                                 *first),
                      0);
        return vb::Variant(vb::Null);
    }
    return vb::Variant(*d);
}

// Copies the table layout and window from the plan into the tag filter before every filtered read,
// since the filter keeps them between calls. Table type 0 means a source column exists and 1 means
// none, matching the filter's m_tableType != 1 test. The connection pointer is only lent and may
// be null.
vb::Variant CustomSource::filtered(const ReadRequest& request, bool& executionErrorOccured)
{
    const QueryShape& s = request.shape;
    m_tagFilter.Connection(m_connection.get());
    m_tagFilter.SchemaOwner(s.ownerPrefix);
    m_tagFilter.DBTableName(s.table);
    m_tagFilter.DBDateCol(s.dateCol);
    m_tagFilter.DBsourceCol(s.sourceCol);
    m_tagFilter.DBTableType(s.hasSourceColumn ? 0 : 1);
    m_tagFilter.DBTagCol(s.tagCol);
    m_tagFilter.dbType(static_cast<int16_t>(s.dbmsType));
    m_tagFilter.DBValCol(s.valueCol);
    m_tagFilter.Settings(&m_settings);
    m_tagFilter.StartTime(request.start);
    m_tagFilter.EndTime(request.end);
    const vb::Variant result = m_tagFilter.GetFilteredDoubleResult(executionErrorOccured);
    // The filter's own error text and statement state become this engine's last read error. No
    // fetch-failure line is written here and no yield follows, unlike read.
    if (executionErrorOccured) {
        m_lastReadError = m_tagFilter.LastError();
        m_lastReadState = m_tagFilter.LastErrorState();
    }
    if (hasValue(result)) {
        m_holdLastRundate = false;
    }
    return result;
}

} // namespace source
