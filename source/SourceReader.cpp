#include "source/SourceReader.h"

#include "source/CustomConfiguration.h"
#include "source/SourceStatement.h"
#include "source/Statistic.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include "foundation/vb/Text.h"

namespace source {

namespace {

// Builders behind one signature, the int choosing the variant of the family.
std::string aggregateSql(const QueryShape& s, int fn)
{
    static const char* names[] = {"Avg", "Min", "Max", "Sum"};
    return buildAggregateQuery(s, names[fn]);
}

std::string firstLastSql(const QueryShape& s, int first)
{
    return buildFirstLastQuery(s, first != 0);
}

std::string sampleSql(const QueryShape& s, int use)
{
    return buildSampleQuery(s, static_cast<SampleUse>(use));
}

std::string previousSql(const QueryShape& s, int)
{
    return buildPreviousValueQuery(s);
}

int aggregateIndex(const std::string& statistic)
{
    if (statistic == "AVERAGE") {
        return 0;
    }
    if (statistic == "MINIMUM" || statistic == "MINHOLD") {
        return 1;
    }
    if (statistic == "MAXIMUM" || statistic == "MAXHOLD") {
        return 2;
    }
    if (statistic == "TOTAL") {
        return 3;
    }
    return -1;
}

bool isHold(const std::string& statistic)
{
    return statistic == "MINHOLD" || statistic == "MAXHOLD" || statistic == "FIRSTHOLD" || statistic == "LASTHOLD";
}

std::optional<double> optionalNumber(const vb::Variant& v)
{
    if (v.isNull() || v.isEmpty()) {
        return std::nullopt;
    }
    return vb::CDbl(v);
}

vb::Variant fromOptional(const std::optional<double>& v)
{
    return v ? vb::Variant(*v) : vb::Variant(vb::Null);
}

} // namespace

SourceReader::SourceReader(platform::db::Connection& connection, const SourceHooks& hooks)
    : m_connection(connection)
    , m_hooks(hooks)
{
}

platform::db::Recordset SourceReader::run(const ReadRequest& request,
                                          std::string (*build)(const QueryShape&, int),
                                          int arg,
                                          const std::string& tracePrefix)
{
    QueryShape shape = request.shape;
    const int kind = shape.dbmsType;
    if (m_hooks.writes(2)) {
        shape.start = formatDateLiteral(kind, request.start);
        shape.end = formatDateLiteral(kind, request.end);
        m_hooks.write(tracePrefix + build(shape, arg), 2);
    }
    shape.bindTexts = true;
    shape.start = placeholder(key::Start);
    shape.end = placeholder(key::End);
    const BoundStatement statement =
        bindPlaceholders(build(shape, arg),
                         {{key::Tag, "?", vb::Variant(shape.tag)},
                          {key::Source, "?", vb::Variant(shape.sourceName)},
                          {key::Start, dateMarker(kind), dateParameter(kind, request.start)},
                          {key::End, dateMarker(kind), dateParameter(kind, request.end)}});
    platform::db::Recordset rs;
    rs.open(statement.sql, m_connection, statement.parameters);
    return rs;
}

vb::Variant SourceReader::firstColumn(const ReadRequest& request,
                                      std::string (*build)(const QueryShape&, int),
                                      int arg,
                                      bool reportEmpty)
{
    platform::db::Recordset rs = run(request, build, arg, "EXECUTING SQL: ");
    if (rs.eof()) {
        if (reportEmpty) {
            logNoResults(request);
        }
        return vb::Variant(vb::Null);
    }
    return rs.value(0);
}

void SourceReader::logNoResults(const ReadRequest& request) const
{
    if (m_hooks.writes(1)) {
        const int kind = request.shape.dbmsType;
        m_hooks.write("Got no results for tag '" + request.tagAddress + "' for interval '" +
                          formatDateLiteral(kind, request.start) + "' to '" + formatDateLiteral(kind, request.end) +
                          "'",
                      1);
    }
}

vb::Variant SourceReader::GetPreviousValue(const ReadRequest& request)
{
    platform::db::Recordset rs =
        run(request, previousSql, 0, "EXECUTING SQL to find previous value before requested date range: ");
    return rs.eof() ? vb::Variant(vb::Null) : rs.value(0);
}

std::vector<Sample> SourceReader::samples(const ReadRequest& request, SampleUse use)
{
    platform::db::Recordset rs = run(request, sampleSql, static_cast<int>(use), "EXECUTING SQL: ");
    std::vector<Sample> out;
    for (; !rs.eof(); rs.moveNext()) {
        out.push_back({vb::CDate(rs.value(0)), optionalNumber(rs.value(1))});
    }
    return out;
}

vb::Variant SourceReader::number(const ReadRequest& request, const std::string& statistic)
{
    vb::Variant result(vb::Null);
    const int fn = aggregateIndex(statistic);
    if (fn >= 0) {
        result = firstColumn(request, aggregateSql, fn, !isHold(statistic));
    } else if (statistic == "FIRST" || statistic == "FIRSTHOLD" || statistic == "LAST" || statistic == "LASTHOLD") {
        result = firstColumn(request, firstLastSql, statistic.rfind("FIRST", 0) == 0 ? 1 : 0, !isHold(statistic));
    } else if (statistic == "TWA") {
        const std::optional<double> before = optionalNumber(GetPreviousValue(request));
        return fromOptional(
            timeWeightedAverage(before, request.start, request.end, samples(request, SampleUse::TimeWeighted)));
    } else if (statistic == "INVENTORY") {
        const std::vector<Sample> rows = samples(request, SampleUse::Inventory);
        if (rows.empty()) {
            logNoResults(request);
            return result;
        }
        const double deadBand = request.deadBand.isNull() ? 0.0 : vb::CDbl(request.deadBand);
        return vb::Variant(inventoryDrops(rows, deadBand));
    } else if (isTimeStatistic(statistic)) {
        std::string op;
        double threshold = 0;
        if (!ParseTimeStatistic(statistic, op, threshold)) {
            vb::raiseError(vb::err::TypeMismatch, "Invalid time statistic " + statistic);
        }
        const std::optional<double> before = optionalNumber(GetPreviousValue(request));
        return fromOptional(minutesInCondition(
            before, request.start, request.end, samples(request, SampleUse::TimeWeighted), op, threshold));
    } else {
        return vb::Variant(); // not a statistic this read computes
    }
    if (isHold(statistic) && result.isNull()) {
        // An empty window carries the last known value forward.
        result = GetPreviousValue(request);
    }
    if (!result.isNull()) {
        result = vb::Variant(vb::CDbl(result));
    }
    return result;
}

vb::Variant SourceReader::text(const ReadRequest& request, const std::string& statistic)
{
    if (statistic != "FIRST" && statistic != "LAST") {
        return vb::Variant(vb::Null);
    }
    ReadRequest plain = request;
    plain.shape.statusCondition.clear();
    const vb::Variant value = firstColumn(plain, firstLastSql, statistic == "FIRST" ? 1 : 0, true);
    const std::string trimmed = vb::Trim(vb::Concat(value));
    return trimmed.empty() ? vb::Variant(vb::Null) : vb::Variant(trimmed);
}

} // namespace source
