/*
 * Runs the statistic reads against the source connection. number and text map a statistic name to
 * one of the reads builders and an argument. statement traces the literal form, asks
 * SourceStatements::find for the cached placeholder form, and fills the parameters in the key
 * order that form recorded. first fetches one value, and run opens a recordset of samples. TWA,
 * INVENTORY and the TIME statistics reduce those samples on the client, and the hold statistics
 * fall back to the previous value when the window is empty.
 */
#include "source/SourceReader.h"

#include "source/CustomConfiguration.h"
#include "source/SourceStatement.h"
#include "source/Statistic.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include "foundation/vb/Text.h"

namespace source {

namespace {

// Indexes the names array in reads::aggregate: 0 Avg, 1 Min, 2 Max, 3 Sum. MINHOLD and MAXHOLD
// share Min and Max. -1 means the statistic is not an aggregate.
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

// Null and Empty give nothing; any other value goes to vb::CDbl as it is.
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

// Compares only what changes the statement text. Tag and source names, dates and bound values are
// left out, and the status values count only by number. Two reads of different tags on one table
// therefore share one cached text.
bool sameStatementShape(const QueryShape& a, const QueryShape& b)
{
    return a.dbmsType == b.dbmsType && a.hasSourceColumn == b.hasSourceColumn && a.ownerPrefix == b.ownerPrefix &&
           a.table == b.table && a.dateCol == b.dateCol && a.tagCol == b.tagCol && a.valueCol == b.valueCol &&
           a.sourceCol == b.sourceCol && a.low.has_value() == b.low.has_value() &&
           a.high.has_value() == b.high.has_value() && a.statusCol == b.statusCol &&
           a.statusValues.size() == b.statusValues.size();
}

} // namespace

namespace reads {

std::string aggregate(const QueryShape& s, int function)
{
    // function must be 0 to 3, because the array is indexed without a check.
    static const char* names[] = {"Avg", "Min", "Max", "Sum"};
    return buildAggregateQuery(s, names[function]);
}

std::string firstLast(const QueryShape& s, int first)
{
    return buildFirstLastQuery(s, first != 0);
}

std::string samples(const QueryShape& s, int use)
{
    return buildSampleQuery(s, static_cast<SampleUse>(use));
}

// The argument is unused; the signature only has to fit Builder.
std::string previous(const QueryShape& s, int)
{
    return buildPreviousValueQuery(s);
}

} // namespace reads

std::vector<vb::Variant> boundValues(const std::vector<char>& keys, const ReadRequest& request)
{
    std::vector<vb::Variant> values;
    boundValues(keys, request, values);
    return values;
}

// Clears and refills the caller's vector, producing one value per key in key order. Low and High
// are dereferenced safely because the cached text has those keys only when the shape has those
// bounds, and sameStatementShape matches on that. Any other key takes the next status value by
// position; at() throws if there are more status keys than values.
void boundValues(const std::vector<char>& keys, const ReadRequest& request, std::vector<vb::Variant>& values)
{
    const QueryShape& shape = request.shape;
    const int kind = shape.dbmsType;
    values.clear();
    values.reserve(keys.size());
    size_t status = 0;
    for (const char k : keys) {
        switch (k) {
        case key::Tag:
            values.emplace_back(shape.tag);
            break;
        case key::Source:
            values.emplace_back(shape.sourceName);
            break;
        case key::Start:
            // Each window date is converted for the kind by dateParameter.
            values.push_back(dateParameter(kind, request.start));
            break;
        case key::End:
            values.push_back(dateParameter(kind, request.end));
            break;
        case key::Low:
            values.emplace_back(*shape.low);
            break;
        case key::High:
            values.emplace_back(*shape.high);
            break;
        default:
            values.push_back(shape.statusValues.at(status++));
            break;
        }
    }
}

std::string traceText(const ReadRequest& request, SourceStatements::Builder build, int arg, const TextQuoting& quoting)
{
    // Works on a copy with literal values and the kind's date literals. The log thus shows
    // runnable text, and the cache is left untouched.
    QueryShape literal = request.shape;
    literal.bindValues = false;
    literal.quoting = quoting;
    literal.start = formatDateLiteral(literal.dbmsType, request.start);
    literal.end = formatDateLiteral(literal.dbmsType, request.end);
    return build(literal, arg);
}

const SourceStatements::Text& SourceStatements::find(Builder build, int arg, const QueryShape& shape)
{
    // A linear search. The returned reference stays valid only until a later miss, because erase
    // and push_back move entries.
    for (const Entry& e : m_entries) {
        if (e.build == build && e.arg == arg && sameStatementShape(e.shape, shape)) {
            return e.text;
        }
    }
    // A full cache drops its oldest entry first, so the size never exceeds Limit.
    if (m_entries.size() >= Limit) {
        m_entries.erase(m_entries.begin());
    }
    // The stored shape is emptied of names and given date placeholders, so the cached text carries
    // no values.
    QueryShape bound = shape;
    bound.bindValues = true;
    bound.tag.clear();
    bound.sourceName.clear();
    bound.start = placeholder(key::Start);
    bound.end = placeholder(key::End);
    const int kind = shape.dbmsType;
    // The values are filled per read; only the markers and the keys' order are kept.
    BoundStatement statement = bindPlaceholders(build(bound, arg),
                                                {{key::Tag, "?", vb::Variant()},
                                                 {key::Source, "?", vb::Variant()},
                                                 {key::Start, dateMarker(kind), vb::Variant()},
                                                 {key::End, dateMarker(kind), vb::Variant()},
                                                 {key::Low, "?", vb::Variant()},
                                                 {key::High, "?", vb::Variant()},
                                                 {key::Status, "?", vb::Variant()}});
    m_entries.push_back({build, arg, std::move(bound), {std::move(statement.sql), std::move(statement.keys)}});
    return m_entries.back().text;
}

SourceReader::SourceReader(platform::db::Connection& connection,
                           const SourceHooks& hooks,
                           SourceStatements* statements,
                           QuotingRule quoting)
    : m_connection(connection)
    , m_hooks(hooks)
    , m_statements(statements ? statements : &m_own)
    , m_quoting(std::move(quoting))
{
}

const SourceStatements::Text& SourceReader::statement(const ReadRequest& request,
                                                      SourceStatements::Builder build,
                                                      int arg,
                                                      const std::string& tracePrefix,
                                                      std::vector<vb::Variant>& parameters)
{
    // Tracing builds the text only when level 2 is written. It uses the session's quoting rule if
    // there is one, else the dialect's.
    if (m_hooks.writes(2)) {
        const int kind = request.shape.dbmsType;
        m_hooks.write(tracePrefix + traceText(request, build, arg, m_quoting ? m_quoting() : dialectQuoting(kind)), 2);
    }
    const SourceStatements::Text& text = m_statements->find(build, arg, request.shape);
    boundValues(text.keys, request, parameters);
    return text;
}

std::optional<vb::Variant> SourceReader::first(const ReadRequest& request,
                                               SourceStatements::Builder build,
                                               int arg,
                                               const std::string& tracePrefix)
{
    // The buffer is shared, so each first() overwrites the parameters of the previous one.
    std::vector<vb::Variant>& parameters = m_statements->values(); // kept: a read per slot allocates none
    const SourceStatements::Text& text = statement(request, build, arg, tracePrefix, parameters);
    return m_connection.firstValue(text.sql, parameters);
}

platform::db::Recordset SourceReader::run(const ReadRequest& request,
                                          std::string (*build)(const QueryShape&, int),
                                          int arg,
                                          const std::string& tracePrefix)
{
    std::vector<vb::Variant> parameters;
    const SourceStatements::Text& text = statement(request, build, arg, tracePrefix, parameters);
    platform::db::Recordset rs;
    rs.open(text.sql, m_connection, parameters);
    return rs;
}

vb::Variant SourceReader::firstColumn(const ReadRequest& request,
                                      std::string (*build)(const QueryShape&, int),
                                      int arg,
                                      bool reportEmpty)
{
    std::optional<vb::Variant> value = first(request, build, arg, "EXECUTING SQL: ");
    // reportEmpty is false for the hold statistics, since they fall back to the previous value
    // instead of reporting nothing.
    if (!value) {
        if (reportEmpty) {
            logNoResults(request);
        }
        return vb::Variant(vb::Null);
    }
    return std::move(*value);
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
    std::optional<vb::Variant> value =
        first(request, reads::previous, 0, "EXECUTING SQL to find previous value before requested date range: ");
    return value ? std::move(*value) : vb::Variant(vb::Null);
}

std::vector<Sample> SourceReader::samples(const ReadRequest& request, SampleUse use)
{
    platform::db::Recordset rs = run(request, reads::samples, static_cast<int>(use), "EXECUTING SQL: ");
    std::vector<Sample> out;
    for (; !rs.eof(); rs.moveNext()) {
        // Column 0 is the date and column 1 the value. A Null value becomes an empty optional,
        // which the walks skip.
        out.push_back({vb::CDate(rs.value(0)), optionalNumber(rs.value(1))});
    }
    return out;
}

vb::Variant SourceReader::number(const ReadRequest& request, const std::string& statistic)
{
    vb::Variant result(vb::Null);
    const int fn = aggregateIndex(statistic);
    if (fn >= 0) {
        // For example, MAXHOLD maps to index 2 (Max) and does not log an empty result. If the
        // result is Null, the fallback below applies.
        result = firstColumn(request, reads::aggregate, fn, !isHold(statistic));
    } else if (statistic == "FIRST" || statistic == "FIRSTHOLD" || statistic == "LAST" || statistic == "LASTHOLD") {
        // The rfind test checks for a prefix: FIRST and FIRSTHOLD give 1, LAST and LASTHOLD give
        // 0.
        result = firstColumn(request, reads::firstLast, statistic.rfind("FIRST", 0) == 0 ? 1 : 0, !isHold(statistic));
    } else if (statistic == "TWA") {
        const std::optional<double> before = optionalNumber(GetPreviousValue(request));
        // This path returns early, so it skips the hold fallback and the CDbl step below.
        return fromOptional(
            timeWeightedAverage(before, request.start, request.end, samples(request, SampleUse::TimeWeighted)));
    } else if (statistic == "INVENTORY") {
        const std::vector<Sample> rows = samples(request, SampleUse::Inventory);
        // No rows at all is logged and returns Null. Rows whose values are all Null give 0
        // instead.
        if (rows.empty()) {
            logNoResults(request);
            return result;
        }
        // A Null dead band means 0, so every fall counts.
        const double deadBand = request.deadBand.isNull() ? 0.0 : vb::CDbl(request.deadBand);
        return vb::Variant(inventoryDrops(rows, deadBand));
    } else if (isTimeStatistic(statistic)) {
        std::string op;
        double threshold = 0;
        // A TIME statistic that cannot be parsed raises a type mismatch.
        if (!ParseTimeStatistic(statistic, op, threshold)) {
            vb::raiseError(vb::err::TypeMismatch, "Invalid time statistic " + statistic);
        }
        const std::optional<double> before = optionalNumber(GetPreviousValue(request));
        return fromOptional(minutesInCondition(
            before, request.start, request.end, samples(request, SampleUse::TimeWeighted), op, threshold));
    } else {
        // Returns Empty rather than Null, which keeps an unknown statistic apart from a window
        // without data.
        return vb::Variant(); // not a statistic this read computes
    }
    if (isHold(statistic) && result.isNull()) {
        // An empty window carries the last known value forward.
        result = GetPreviousValue(request);
    }
    if (!result.isNull()) {
        // Whatever numeric type the driver returns, the result leaves here as a double.
        result = vb::Variant(vb::CDbl(result));
    }
    return result;
}

vb::Variant SourceReader::text(const ReadRequest& request, const std::string& statistic)
{
    // Only FIRST and LAST are read as text; every other statistic, the hold forms included, gives
    // Null.
    if (statistic != "FIRST" && statistic != "LAST") {
        return vb::Variant(vb::Null);
    }
    const vb::Variant value = firstColumn(request, reads::firstLast, statistic == "FIRST" ? 1 : 0, true);
    // The value is concatenated to text and then trimmed, so text that is blank after trimming
    // also gives Null.
    const std::string trimmed = vb::Trim(vb::Concat(value));
    return trimmed.empty() ? vb::Variant(vb::Null) : vb::Variant(trimmed);
}

} // namespace source
