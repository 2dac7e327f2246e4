// The reads of CustomSource: numeric and text statistics over the window, and the hand-over of
// conditional statistics to the tag filter.
#include "source/CustomSource.h"

#include "source/CustomConfiguration.h"
#include "source/SourceQuery.h"
#include "source/SourceReader.h"
#include "source/Statistic.h"
#include "source/Utilities.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <cmath>

namespace source {

namespace {

bool isBlank(const vb::Variant& v)
{
    return v.isNull() || v.isEmpty() || vb::Concat(v).empty();
}

bool hasValue(const vb::Variant& v)
{
    return !v.isNull() && !v.isEmpty();
}

} // namespace

vb::VbDate CustomSource::sourceTime(vb::VbDate local) const
{
    return m_settings.datesAreUtc() ? vb::ToUTC(local) : local;
}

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
    s.rangeCondition = buildRangeCondition(s.dbmsType, table.valueCol, m_low, m_high);
    if (!textRead) {
        s.statusCondition =
            BuildStatusFilter(table.statusCol, m_settings.statusType, m_settings.statusValues, s.dbmsType);
    }
    // A source that keeps UTC is read over the window converted once; every walk then runs in UTC.
    r.start = sourceTime(m_start);
    r.end = sourceTime(m_end);
    r.tagAddress = address;
    r.deadBand = m_deadBand;
    return r;
}

void CustomSource::logFetchFailure(int32_t number, const std::string& description) const
{
    m_hooks.write("Could not fetch data from " + m_settings.dataSource + "\\" + m_settings.databaseName + " for tag " +
                      vb::Concat(m_sourceTag) + " for time period starting at " +
                      vb::FormatDate(m_start, "mm/dd/yyyy hh:nn:ss") + " and ending at " +
                      vb::FormatDate(m_end, "mm/dd/yyyy hh:nn:ss") + "\r\n" + "Error reported was: " + description +
                      "(" + std::to_string(number) + ")",
                  0);
}

vb::Variant CustomSource::getNativeResult(bool& executionErrorOccured)
{
    executionErrorOccured = false;
    std::optional<ReadRequest> request;
    if (!vb::trap([&] { request = plan(false); }, [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    if (!request) {
        return vb::Variant(); // the address cannot be read: nothing to write
    }
    if (!isBlank(m_filterTag)) {
        return filtered(*request, executionErrorOccured);
    }
    if (m_working == "RANGE") {
        return range(*request, executionErrorOccured);
    }
    if (m_working == "DIFF") {
        return diff(*request, executionErrorOccured);
    }
    return leaf(*request, m_working, executionErrorOccured);
}

vb::Variant CustomSource::getNativeResultText(bool& executionErrorOccured)
{
    executionErrorOccured = false;
    std::optional<ReadRequest> request;
    if (!vb::trap([&] { request = plan(true); }, [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    if (!request) {
        return vb::Variant();
    }
    if (!isBlank(m_filterTag)) {
        return filtered(*request, executionErrorOccured);
    }
    vb::Variant result(vb::Null);
    if (!vb::trap([&] { result = SourceReader(*m_connection, m_hooks).text(*request, m_working); },
                  [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    if (hasValue(result)) {
        m_holdLastRundate = false;
    }
    m_hooks.yield();
    return result;
}

vb::Variant CustomSource::leaf(const ReadRequest& request, const std::string& statistic, bool& executionErrorOccured)
{
    vb::Variant result(vb::Null);
    if (!vb::trap([&] { result = SourceReader(*m_connection, m_hooks).number(request, statistic); },
                  [&](int32_t n, const std::string& d) { logFetchFailure(n, d); })) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    if (hasValue(result)) {
        m_holdLastRundate = false;
    }
    m_hooks.yield();
    executionErrorOccured = false;
    return result;
}

std::string CustomSource::partFailed(const ReadRequest& request, const char* statistic, const char* part) const
{
    const int kind = request.shape.dbmsType;
    return "Could not calculate '" + std::string(statistic) + "' statistic for tag " + vb::Concat(m_sourceTag) +
           " for date range '" + formatDateLiteral(kind, request.start) + "' to '" +
           formatDateLiteral(kind, request.end) + "': '" + part + "' calculation returned null!";
}

vb::Variant CustomSource::range(const ReadRequest& request, bool& executionErrorOccured)
{
    const vb::Variant min = leaf(request, "MINIMUM", executionErrorOccured);
    if (executionErrorOccured) {
        return vb::Variant(vb::Null);
    }
    if (!hasValue(min)) {
        m_hooks.write(partFailed(request, "RANGE", "MINIMUM"), 0);
        return vb::Variant(vb::Null);
    }
    const vb::Variant max = leaf(request, "MAXIMUM", executionErrorOccured);
    if (executionErrorOccured) {
        return vb::Variant(vb::Null);
    }
    if (!hasValue(max)) {
        m_hooks.write(partFailed(request, "RANGE", "MAXIMUM"), 0);
        return vb::Variant(vb::Null);
    }
    return vb::Variant(std::fabs(vb::CDbl(max) - vb::CDbl(min)));
}

vb::Variant CustomSource::diff(const ReadRequest& request, bool& executionErrorOccured)
{
    const vb::Variant first = leaf(request, "FIRST", executionErrorOccured);
    if (executionErrorOccured) {
        return vb::Variant(vb::Null);
    }
    if (!hasValue(first)) {
        m_hooks.write(partFailed(request, "DIFF", "FIRST"), 0);
        return vb::Variant(vb::Null);
    }
    const vb::Variant last = leaf(request, "LAST", executionErrorOccured);
    if (executionErrorOccured) {
        return vb::Variant(vb::Null);
    }
    if (!hasValue(last)) {
        m_hooks.write(partFailed(request, "DIFF", "LAST"), 0);
        return vb::Variant(vb::Null);
    }
    const double f = vb::CDbl(first);
    const std::optional<double> d = counterDifference(f, vb::CDbl(last));
    if (!d) {
        const int kind = request.shape.dbmsType;
        m_hooks.write(diffWithoutRollOverMessage(vb::Concat(m_sourceTag),
                                                 formatDateLiteral(kind, request.start),
                                                 formatDateLiteral(kind, request.end),
                                                 f),
                      0);
        return vb::Variant(vb::Null);
    }
    return vb::Variant(*d);
}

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
    if (hasValue(result)) {
        m_holdLastRundate = false;
    }
    return result;
}

} // namespace source
