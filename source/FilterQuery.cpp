/*
 * Builds the SQL of the tag filter's two statements. The per-minute query aggregates the source
 * tag and the filter tag per minute and joins the two, and the seed query takes the filter tag's
 * last value before a date. One builder per statement serves both the executed form, with
 * placeholders later bound to parameters, and the traced form, with quoted literals; bindValues in
 * the shape picks which. Oracle, SQL Server and MySQL use bare column names and the owner prefix,
 * IP21 has its own history join, and every other kind uses bracketed names and no owner.
 */
#include "source/FilterQuery.h"

#include "source/CustomConfiguration.h"
#include "source/SourceSettings.h"
#include "source/SourceStatement.h"
#include "source/SqlDialect.h"

namespace source {

namespace {

std::string aggregate(const std::string& statistic)
{
    // MAXIMUM maps to MAX and MINIMUM to MIN; any other statistic, unknown ones included, falls
    // back to AVG.
    if (statistic == "MAXIMUM") {
        return "MAX";
    }
    if (statistic == "MINIMUM") {
        return "MIN";
    }
    return "AVG";
}

bool plainKind(int dbmsType)
{
    return dbmsType == dbms::Oracle || dbmsType == dbms::SqlServer || dbmsType == dbms::MySql;
}

// The minute a sample falls in, as the server computes it.
std::string minuteKey(int dbmsType, const std::string& D)
{
    // Each kind truncates the date column to its minute so that samples of one minute group
    // together. For example, a sample at 10:37:42 keys as 10:37:00: Oracle and SQL Server keep a
    // date, while MySQL, Citect and the default build text.
    switch (dbmsType) {
    case dbms::Oracle:
        return "TRUNC(" + D + ",'MI')";
    case dbms::SqlServer:
        return "DATEADD(minute, DATEDIFF(minute, 0, " + D + "), 0)";
    case dbms::MySql:
        return "DATE_FORMAT(" + D + ",'%Y-%m-%d %H:%i:00')";
    case dbms::Citect: {
        // SQL Server has no cstr, hour or minute: the same unpadded "m/d/yyyy h:n:00" text, built
        // from DATEPART numbers turned into text so that "+" joins them.
        const auto part = [&](const char* unit, const char* width) {
            return std::string("CONVERT(varchar(") + width + "), DATEPART(" + unit + ", [" + D + "]))";
        };
        return part("month", "2") + " + '/' + " + part("day", "2") + " + '/' + " + part("year", "4") + " + ' ' + " +
               part("hour", "2") + " + ':' + " + part("minute", "2") + " + ':00'";
    }
    default:
        return "cstr (cstr(month([" + D + "])) + '/' + cstr(day([" + D + "])) + '/' + cstr(year([" + D +
               "])) + ' ' +  cstr(hour([" + D + "])) + ':' + cstr(minute([" + D + "])) + ':00')";
    }
}

std::string textValue(const FilterQueryShape& s, char key, const std::string& text)
{
    // When binding, the text becomes the placeholder for its key letter and the value is supplied
    // later; for a trace it is quoted by the shape's rule.
    return s.bindValues ? placeholder(key) : quoteSqlText(s.quoting, text);
}

// The window's dates: bound as the kind's values; in the trace its literal. The historian compares a
// date column, written in the form every SQL Server reads one way.
std::string filterLiteral(int dbType, vb::VbDate d)
{
    // Only Citect traces ISO text; every other kind uses its own date literal.
    return dbType == dbms::Citect ? FormatDateIso(d) : formatDateLiteral(dbType, d);
}

std::string filterMarker(int dbType)
{
    // Citect's dates are bound through a plain "?" marker; other kinds take their dialect's date
    // marker.
    return dbType == dbms::Citect ? "?" : dateMarker(dbType);
}

vb::Variant filterParameter(int dbType, vb::VbDate d)
{
    // Citect's date parameters are built as dbms::Access values; every other kind builds its own.
    return dateParameter(dbType == dbms::Citect ? dbms::Access : dbType, d);
}

BoundStatement bound(const std::string& sql, const FilterQueryShape& s, vb::VbDate start, vb::VbDate end)
{
    // The tag and source keys always bind with "?", and the dates with the kind's marker. The seed
    // statement passes its one date as both start and end.
    const std::string marker = filterMarker(s.dbmsType);
    return bindPlaceholders(sql,
                            {{key::Tag, "?", vb::Variant(s.sourceTag)},
                             {key::Source, "?", vb::Variant(s.sourceName)},
                             {key::FilterTag, "?", vb::Variant(s.filterTag)},
                             {key::FilterSource, "?", vb::Variant(s.filterSource)},
                             {key::Start, marker, filterParameter(s.dbmsType, start)},
                             {key::End, marker, filterParameter(s.dbmsType, end)}});
}

FilterQueryShape boundShape(FilterQueryShape s)
{
    // Works on a copy, so the caller's shape keeps its bindValues.
    s.bindValues = true;
    return s;
}

// The source tag's condition, or with filter the filter tag's; spaced decides the filter's leading blank.
std::string tagCondition(const FilterQueryShape& s, bool filter, bool spaced)
{
    // For a plain kind with a source column and binding, the condition reads "(TAG=? AND SRC=?) ",
    // with T and C as the shape's column names. The trailing blank lets "group by" or "and" follow
    // directly. spaced matters only for bracketed kinds without a source column.
    const std::string t = filter ? textValue(s, key::FilterTag, s.filterTag) : textValue(s, key::Tag, s.sourceTag);
    const std::string c =
        filter ? textValue(s, key::FilterSource, s.filterSource) : textValue(s, key::Source, s.sourceName);
    const std::string& T = s.tagCol;
    const std::string& C = s.sourceCol;
    if (plainKind(s.dbmsType)) {
        if (!s.hasSourceColumn) {
            return T + "=" + t + " ";
        }
        return "(" + T + "=" + t + " AND " + C + "=" + c + ") ";
    }
    if (!s.hasSourceColumn) {
        return (spaced ? " [" : "[") + T + "]=" + t + " ";
    }
    return "([" + T + "]=" + t + " AND [" + C + "]=" + c + ") ";
}

std::string ip21Statement(const FilterQueryShape& s, const std::string& S, const std::string& E)
{
    // Each side reads the history over [S, E). The sides are joined on TS with an inner join, so
    // only timestamps both tags share are returned. The statistic and the table and column names
    // of the shape are not used.
    auto side = [&](const std::string& tag, const char* alias) {
        return std::string("(select TS, value AS ") + alias + " from history where name = " + tag + " " +
               "and TS >= " + S + " and TS < " + E + ") ";
    };
    return "select cast(s.TS as CHAR format 'MM/DD/YYYY HH:MI:SS') AS \"timestamp\", savg, favg from " +
           side(textValue(s, key::Tag, s.sourceTag), "savg") + "s " + "Join " +
           side(textValue(s, key::FilterTag, s.filterTag), "favg") + "f " + "on s.TS=f.TS";
}

} // namespace

std::string buildMinuteQuery(const FilterQueryShape& s, const std::string& S, const std::string& E)
{
    if (s.dbmsType == dbms::Ip21) {
        return ip21Statement(s, S, E);
    }
    const std::string A = aggregate(s.statistic);
    const std::string& D = s.dateCol;
    const std::string M = minuteKey(s.dbmsType, D);
    const std::string K1 = tagCondition(s, false, false);
    const std::string K2 = tagCondition(s, true, true);
    // The source side is left-outer-joined to the filter side, so every source minute is kept and
    // favg is NULL where the filter tag has no samples in that minute. Rows come in ascending
    // minute order.
    if (plainKind(s.dbmsType)) {
        // One window condition serves both subselects, and the window is half-open: D >= S and D <
        // E.
        const std::string W = " where " + D + " >= " + S + " and " + D + " < " + E + " ";
        const std::string from = "from " + s.ownerPrefix + s.table + " " + W + "and ";
        return "select source.timestamp,savg,favg from " +
               ("(select " + A + "(" + s.valueCol + ") as savg, " + M + " as timestamp " + from + K1 + "group by " + M +
                ") source") +
               " left outer join " +
               ("(select " + A + "(" + s.valueCol + ") as favg, " + M + " as timestamp " + from + K2 + "group by " + M +
                ") filter") +
               " on source.timestamp=filter.timestamp" + " ORDER BY source.timestamp ASC";
    }
    const std::string W = " where [" + D + "] >= " + S + " and [" + D + "] < " + E + " ";
    const std::string from = "from [" + s.table + "] " + W + "and ";
    return "select source.stimestamp,savg,favg from " +
           ("(select " + A + "([" + s.valueCol + "]) as savg, " + M + " as stimestamp " + from + K1 + "group by " + M +
            ") source") +
           " left outer join " +
           ("(select " + A + "([" + s.valueCol + "]) as favg, " + M + " as stimestamp " + from + K2 + "group by " + M +
            ") filter") +
           " on source.stimestamp=filter.stimestamp" + " ORDER BY source.stimestamp ASC";
}

std::string buildSeedQuery(const FilterQueryShape& s, const std::string& S)
{
    const std::string& V = s.valueCol;
    const std::string& D = s.dateCol;
    // The seed takes the filter tag's newest value strictly before S, limited to one row in each
    // kind's own way.
    const std::string F = tagCondition(s, true, false);
    const std::string table = s.ownerPrefix + s.table;
    switch (s.dbmsType) {
    case dbms::Oracle:
        return "SELECT " + V + " FROM (SELECT " + V + " from " + table + " WHERE " + F + " and " + D + " < " + S +
               " ORDER BY " + D + " desc) Where ROWNUM <= 1";
    case dbms::SqlServer:
        return "select top 1 " + V + " from " + table + " " + "where " + F + "and " + D + " < " + S + " ORDER BY " + D +
               " DESC";
    case dbms::MySql:
        return "select " + V + " from " + table + " " + "where " + F + "and " + D + " < " + S + " ORDER BY " + D +
               " DESC LIMIT 1";
    default:
        return "";
    }
}

BoundStatement boundMinuteQuery(const FilterQueryShape& s, vb::VbDate start, vb::VbDate end)
{
    // The builder gets the Start and End placeholders in place of dates; bound then turns them
    // into markers and parameters.
    return bound(buildMinuteQuery(boundShape(s), placeholder(key::Start), placeholder(key::End)), s, start, end);
}

BoundStatement boundSeedQuery(const FilterQueryShape& s, vb::VbDate before)
{
    return bound(buildSeedQuery(boundShape(s), placeholder(key::Start)), s, before, before);
}

std::string minuteQueryTrace(const FilterQueryShape& s, vb::VbDate start, vb::VbDate end, const TextQuoting& quoting)
{
    // A copy with literal values and the given quoting, used only for the log.
    FilterQueryShape literal = s;
    literal.bindValues = false;
    literal.quoting = quoting;
    return buildMinuteQuery(literal, filterLiteral(s.dbmsType, start), filterLiteral(s.dbmsType, end));
}

std::string seedQueryTrace(const FilterQueryShape& s, vb::VbDate before, const TextQuoting& quoting)
{
    FilterQueryShape literal = s;
    literal.bindValues = false;
    literal.quoting = quoting;
    return buildSeedQuery(literal, filterLiteral(s.dbmsType, before));
}

} // namespace source
