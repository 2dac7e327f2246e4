/*
 * Assembles the SQL text of every narrow-table read from a QueryShape. The read builders join the
 * same parts in order: a select list, tablePart for FROM, conditions for the tag, source and
 * window test, and filters for the range and status tests. Only the select list and the ordering
 * or row limit differ by kind. Values pass through valueFragment or textValue, so one builder
 * yields either literals or placeholders keyed by letter. buildProbeQuery stands apart and builds
 * the connection probe from the settings.
 */
#include "source/SourceQuery.h"

#include "source/SourceSettings.h"
#include "source/SourceStatement.h"
#include "source/SqlDialect.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"

#include <vector>

namespace source {

namespace {

// A value's place in a statement: its placeholder, or its literal under the shape's quoting.
std::string valueFragment(const QueryShape& s, char key, const vb::Variant& value)
{
    // When values are bound, the key letter stands in for the value. Otherwise strings are quoted
    // by the shape's rule, and anything else is written by vb::GeneralNumberText after CDbl.
    if (s.bindValues) {
        return placeholder(key);
    }
    return value.isString() ? quoteSqlText(s.quoting, value.asString()) : vb::GeneralNumberText(vb::CDbl(value));
}

// The column the window condition compares: Citect keeps its sample time in SampleDateTime.
const std::string& whereDateColumn(const QueryShape& s)
{
    // A static, so that the returned reference outlives the call.
    static const std::string citect = "SampleDateTime";
    return s.dbmsType == dbms::Citect ? citect : s.dateCol;
}

std::string textValue(const QueryShape& s, char key, const std::string& text)
{
    return s.bindValues ? placeholder(key) : quoteSqlText(s.quoting, text);
}

std::string tablePart(const QueryShape& s)
{
    std::string ref;
    // Owner-prefix kinds write the name unbracketed, right after the prefix. dbms::Ip21 writes it
    // plain, and every other kind brackets it. The trailing space separates the name from the
    // where clause that follows.
    if (usesOwnerPrefix(s.dbmsType)) {
        ref = s.ownerPrefix + s.table;
    } else if (s.dbmsType == dbms::Ip21) {
        ref = s.table + " ";
    } else {
        ref = "[" + s.table + "] ";
    }
    // The case of FROM is the only difference between these two forms.
    return (s.dbmsType == dbms::Oracle && !s.hasSourceColumn ? " FROM " : " from ") + ref;
}

std::string conditions(const QueryShape& s)
{
    const std::string tag = textValue(s, key::Tag, s.tag);
    const std::string src = textValue(s, key::Source, s.sourceName);
    const std::string& T = s.tagCol;
    const std::string& C = s.sourceCol;
    const std::string& D = s.dateCol;
    // Three spellings, each with or without the source column. The first is unbracketed, for
    // owner-prefix kinds and for Ip21 without a source column. The second is Ip21 with a source
    // column, where only the lower date test is bracketed. The third is fully bracketed. The
    // window is half-open (>= start, < end), so a sample exactly at end falls in the next window.
    if (usesOwnerPrefix(s.dbmsType) || (s.dbmsType == dbms::Ip21 && !s.hasSourceColumn)) {
        // Under dbms::Citect the window test uses SampleDateTime, while select lists and ordering
        // keep dateCol.
        const std::string& W = whereDateColumn(s);
        if (!s.hasSourceColumn) {
            return " where " + T + " = " + tag + " and " + W + " >=" + s.start + " and " + " " + W + " < " + s.end +
                   " ";
        }
        return " where (" + T + " = " + tag + " and " + C + " = " + src + ") and " + W + " >= " + s.start + " and " +
               " " + W + " < " + s.end + " ";
    }
    if (s.dbmsType == dbms::Ip21) {
        return " where (" + T + " = " + tag + " and " + C + " = " + src + ") and [" + D + "] >= " + s.start + " and " +
               D + " < " + s.end + " ";
    }
    if (!s.hasSourceColumn) {
        return " where [" + T + "] = " + tag + " and [" + D + "] >=" + s.start + " and " + " [" + D + "] < " + s.end +
               " ";
    }
    return " where ([" + T + "] = " + tag + " and [" + C + "] = " + src + ") and [" + D + "] >= " + s.start + " and " +
           " [" + D + "] < " + s.end + " ";
}

std::string filters(const QueryShape& s)
{
    // The range test comes first, then the status test; either part may be "".
    return buildRangeCondition(s) + BuildStatusFilter(s);
}

} // namespace

bool isNoBound(const vb::Variant& bound)
{
    // A string of spaces counts as no bound, but "0" is a bound.
    return bound.isNull() || bound.isEmpty() || (bound.isString() && vb::Trim(bound.asString()).empty());
}

std::optional<double> rangeBound(const vb::Variant& bound)
{
    if (isNoBound(bound)) {
        return std::nullopt;
    }
    return vb::CDbl(bound);
}

std::string buildRangeCondition(const QueryShape& s)
{
    // With no bound there is no clause at all, so the statement gets no dangling AND.
    if (!s.low && !s.high) {
        return "";
    }
    // With low 10 and high 20 written as literals, this gives " AND [V] > 10 AND [V] < 20". Both
    // bounds are exclusive.
    const std::string column = usesOwnerPrefix(s.dbmsType) ? " AND " + s.valueCol : " AND [" + s.valueCol + "]";
    std::string out;
    if (s.low) {
        out += column + " > " + valueFragment(s, key::Low, vb::Variant(*s.low));
    }
    if (s.high) {
        out += column + " < " + valueFragment(s, key::High, vb::Variant(*s.high));
    }
    return out;
}

std::vector<vb::Variant> statusFilterValues(const std::string& statusType, const std::string& values)
{
    std::vector<vb::Variant> out;
    if (values.empty()) {
        return out;
    }
    const bool numbers = statusType == "NUMBER";
    // Items are kept as split, so "A, B" yields "A" and " B".
    for (const std::string& item : vb::Split(values, ",")) {
        out.push_back(numbers ? vb::Variant(vb::parseDouble(item)) : vb::Variant(item));
    }
    return out;
}

std::string BuildStatusFilter(const QueryShape& s)
{
    if (s.statusCol.empty() || s.statusValues.empty()) {
        return "";
    }
    std::string items;
    // Values are written in list order. In bound form each becomes a Status placeholder, and
    // boundValues later fills them by position from statusValues.
    for (const vb::Variant& value : s.statusValues) {
        if (!items.empty()) {
            items += ',';
        }
        items += valueFragment(s, key::Status, value);
    }
    return " and " + s.statusCol + " IN (" + items + ") ";
}

std::string buildAggregateQuery(const QueryShape& s, std::string_view function)
{
    const std::string fn(function);
    // Bracketed dialects bracket the value column inside the function, as in " Avg([V]) ".
    const std::string list =
        isBracketedDialect(s.dbmsType) ? " " + fn + "([" + s.valueCol + "]) " : " " + fn + "(" + s.valueCol + ") ";
    return "select " + list + tablePart(s) + conditions(s) + filters(s);
}

std::string buildFirstLastQuery(const QueryShape& s, bool first)
{
    const std::string& V = s.valueCol;
    const std::string& D = s.dateCol;
    switch (s.dbmsType) {
    case dbms::Oracle: {
        // The conditions sit inside the ordered subquery, so Oracle sorts only the window's rows and
        // the status column needs no place in the subquery's list.
        std::string cols = V + ", " + s.tagCol + ", " + D;
        // The source column joins both the outer and the inner list so that the outer select can
        // name it.
        if (s.hasSourceColumn) {
            cols += ", " + s.sourceCol;
        }
        // rownum is applied outside the sorted subquery, so the row kept is the earliest or the
        // latest one.
        return "select " + cols + " FROM (SELECT " + cols + " from " + s.ownerPrefix + s.table + conditions(s) +
               filters(s) + " ORDER BY " + D + (first ? " asc" : " DESC") + ") where rownum<=1";
    }
    case dbms::SqlServer:
    case dbms::Citect:
        return "select  top 1 " + V + ", " + D + " " + tablePart(s) + conditions(s) + filters(s) +
               (first ? " order by " + D + " asc" : " order by " + D + " desc ");
    case dbms::Ip21:
        // This form has no row limit. The reader takes only the first row, through firstValue.
        return "select  " + V + ", " + D + " " + tablePart(s) + conditions(s) + filters(s) +
               (first ? " order by " + D + " asc" : " order by " + D + " desc");
    case dbms::MySql:
        return "select " + V + ", " + D + " " + tablePart(s) + conditions(s) + filters(s) +
               (first ? " order by " + D + " asc LIMIT 1" : " order by " + D + " desc limit 1");
    default:
        return "select  top 1 [" + V + "], [" + D + "] " + tablePart(s) + conditions(s) + filters(s) +
               (first ? " order by [" + D + "] asc" : " order by [" + D + "] desc ");
    }
}

std::string buildSampleQuery(const QueryShape& s, SampleUse use)
{
    // Inventory reads are plain only for owner-prefix kinds, while time-weighted reads are plain
    // for every non-bracketed dialect. The final ORDER BY always names dateCol unbracketed.
    const bool plain = use == SampleUse::Inventory ? usesOwnerPrefix(s.dbmsType) : !isBracketedDialect(s.dbmsType);
    const std::string list =
        plain ? " " + s.dateCol + "," + s.valueCol + " " : " [" + s.dateCol + "], [" + s.valueCol + "] ";
    return "select " + list + tablePart(s) + conditions(s) + filters(s) + " order by " + s.dateCol + " asc";
}

std::string buildPreviousValueQuery(const QueryShape& s)
{
    // Unlike the window, the test is <= start, and Null values are excluded, newest first. The
    // newest value at or before the start is therefore what was held when the window opened.
    const std::string tag = textValue(s, key::Tag, s.tag);
    const std::string src = textValue(s, key::Source, s.sourceName);
    const std::string& T = s.tagCol;
    const std::string& C = s.sourceCol;
    const std::string& V = s.valueCol;
    if (usesOwnerPrefix(s.dbmsType)) {
        const std::string& D = whereDateColumn(s);
        const std::string where = s.hasSourceColumn
                                      ? " where (" + T + " = " + tag + " and " + C + " = " + src + ") and "
                                      : " where " + T + " = " + tag + " and ";
        const std::string body = V + ", " + D + " from " + s.ownerPrefix + s.table + where + D + " <= " + s.start +
                                 " AND " + V + " IS NOT NULL" + " ORDER BY " + D + " DESC";
        // The same body gets each kind's row limit: a rownum wrapper, LIMIT 1 or TOP 1.
        switch (s.dbmsType) {
        case dbms::Oracle:
            return "SELECT * FROM (select " + body + ") WHERE ROWNUM =1";
        case dbms::MySql:
            return "select " + body + " LIMIT 1";
        case dbms::Citect:
            return "select TOP 1 " + body;
        default:
            return (s.hasSourceColumn ? "select  TOP 1 " : "select TOP 1 ") + body;
        }
    }
    // Every other kind, Ip21 included, takes this bracketed TOP 1 form.
    const std::string& D = s.dateCol;
    const std::string head = "select TOP 1 " + V + ", " + D + " from [" + s.table + "] ";
    const std::string notNull = " AND [" + V + "] IS NOT NULL";
    if (!s.hasSourceColumn) {
        return head + " where [" + T + "] = " + tag + " and [" + D + "] <=" + s.start + notNull + " ORDER BY [" + D +
               "] DESC";
    }
    return head + " where ([" + T + "] = " + tag + " and [" + C + "] = " + src + ") and [" + D + "] <= " + s.start +
           notNull + " ORDER BY [" + D + "] DESC";
}

std::optional<std::string> buildProbeQuery(const SourceSettings& s)
{
    const std::string& name = s.table(1).name;
    // The owner is joined with a dot only when one is set, so "dbo" and "T" give "dbo.T".
    const std::string owner = s.table(1).owner.empty() ? "" : s.table(1).owner + ".";
    const std::string limited = "select * from " + owner + name + " limit 1";
    // With the TOP strategy on, the probe is a one-row select of table 1. If no table is
    // configured there is nothing to probe, so the result is nullopt.
    if (s.aliveStrategyTop == "TRUE") {
        if (s.tableCount < 1) {
            return std::nullopt;
        }
        switch (s.dbmsType) {
        case dbms::Oracle:
            return "select * from " + owner + name + " WHERE rownum<=1";
        case dbms::SqlServer:
            return "select top 1 * from " + owner + name;
        case dbms::MySql:
            return limited;
        default:
            return "select top 1 * from [" + name + "]";
        }
    }
    // A custom probe is used verbatim. Without one, the Oracle and SqlServer kinds probe without
    // reading a table, and the other kinds still read table 1.
    if (!s.aliveStrategyCustom.empty()) {
        return s.aliveStrategyCustom;
    }
    switch (s.dbmsType) {
    case dbms::Oracle:
        return std::string("select SYSDATE from dual");
    case dbms::SqlServer:
        return std::string("select getdate()");
    case dbms::MySql:
        return limited;
    default:
        return "select top 1 * from [" + name + "]";
    }
}

} // namespace source
