/*
 * Pins the exact SQL that buildMinuteQuery and buildSeedQuery produce from a FilterQueryShape for
 * each database kind, and checks that bindPlaceholders turns a minute query built around
 * placeholders into '?' markers with one parameter per marker, in text order. The shape helper
 * fills every field with short fixed names so each expected string can be read against it. Every
 * comparison covers the whole string, so any change in spacing, casing or clause order inside the
 * builders fails here; SCOPED_TRACE names the case that broke.
 */
#include "source/FilterQuery.h"

#include "source/SourceStatement.h"

#include <gtest/gtest.h>

using namespace source;

namespace {

// The case names pair kind 1 with Oracle, 2 with SQL Server, 3 with Access, 4 with DSN, 5 with
// Citect, 6 with IP21 and 7 with MySQL. withSource turns each tag condition into a parenthesised
// "(TAG=... AND SRC=...)" pair. Per the cases, AVERAGE and TOTAL both give AVG, MAXIMUM gives MAX
// and MINIMUM gives MIN.
FilterQueryShape shape(int kind, bool withSource = false, const char* statistic = "AVERAGE")
{
    FilterQueryShape s;
    s.dbmsType = kind;
    s.hasSourceColumn = withSource;
    // The expected texts show this owner prefix for kinds 1, 2 and 7; the Access and Citect texts
    // drop it and bracket the bare table name.
    s.ownerPrefix = "src.";
    s.table = "HIST";
    s.dateCol = "TS";
    s.tagCol = "TAG";
    s.valueCol = "VAL";
    s.sourceCol = "SRC";
    // sourceTag and sourceName shape the "source" half of the join; filterTag and filterSource
    // shape the "filter" half and the seed query.
    s.sourceTag = "FT101";
    s.sourceName = "P2";
    s.filterTag = "PUMP1";
    s.filterSource = "P9";
    s.statistic = statistic;
    return s;
}

// One table row: name labels the failure through SCOPED_TRACE, and expected is compared with the
// builder's output in full.
struct Case
{
    const char* name;
    FilterQueryShape shape;
    std::string expected;
};

// Expected text for the kinds that use unbracketed columns: two subqueries grouped by the same
// minute key, left-outer-joined on it and ordered by ascending minute. Each condition must end
// with its own space, because "group by" is joined straight after it; the double space before
// "where" is part of the expected output.
std::string plainJoin(const std::string& agg,
                      const std::string& key,
                      const std::string& from,
                      const std::string& sourceCondition,
                      const std::string& filterCondition)
{
    // The left outer join keeps every minute that has source rows; in a minute with no filter
    // rows, favg comes back Null.
    return "select source.timestamp,savg,favg from (select " + agg + "(VAL) as savg, " + key + " as timestamp from " +
           from + "  where TS >= S and TS < E and " + sourceCondition + "group by " + key +
           ") source left outer join (select " + agg + "(VAL) as favg, " + key + " as timestamp from " + from +
           "  where TS >= S and TS < E and " + filterCondition + "group by " + key +
           ") filter on source.timestamp=filter.timestamp ORDER BY source.timestamp ASC";
}

} // namespace

TEST(FilterQuery, MinuteJoinPerDialect)
{
    // Seconds are fixed at ":00", so every row within one minute gets the same key text and lands
    // in one group.
    const std::string mysqlKey = "DATE_FORMAT(TS,'%Y-%m-%d %H:%i:00')";
    // The double space after the first "+" is part of the expected text and must match exactly.
    const std::string accessKey = "cstr (cstr(month([TS])) + '/' + cstr(day([TS])) + '/' + cstr(year([TS])) + ' ' +  "
                                  "cstr(hour([TS])) + ':' + cstr(minute([TS])) + ':00')";
    // The same unpadded key text from SQL Server's own functions.
    const std::string citectKey = "CONVERT(varchar(2), DATEPART(month, [TS])) + '/' + CONVERT(varchar(2), "
                                  "DATEPART(day, [TS])) + '/' + CONVERT(varchar(4), DATEPART(year, [TS])) + ' ' + "
                                  "CONVERT(varchar(2), DATEPART(hour, [TS])) + ':' + CONVERT(varchar(2), "
                                  "DATEPART(minute, [TS])) + ':00'";
    // The Access and Citect texts bracket every identifier and name the key column stimestamp. The
    // IP21 text has no aggregate or grouping at all: it inner-joins raw rows on equal TS and
    // formats the timestamp with a cast.
    const Case cases[] = {
        {"mysql average", shape(7), plainJoin("AVG", mysqlKey, "src.HIST", "TAG='FT101' ", "TAG='PUMP1' ")},
        {"oracle maximum",
         shape(1, false, "MAXIMUM"),
         plainJoin("MAX", "TRUNC(TS,'MI')", "src.HIST", "TAG='FT101' ", "TAG='PUMP1' ")},
        {"sql server minimum with source",
         shape(2, true, "MINIMUM"),
         plainJoin("MIN",
                   "DATEADD(minute, DATEDIFF(minute, 0, TS), 0)",
                   "src.HIST",
                   "(TAG='FT101' AND SRC='P2') ",
                   "(TAG='PUMP1' AND SRC='P9') ")},
        {"mysql total aggregates by average",
         shape(7, false, "TOTAL"),
         plainJoin("AVG", mysqlKey, "src.HIST", "TAG='FT101' ", "TAG='PUMP1' ")},
        {"access",
         shape(3, false, "MAXIMUM"),
         "select source.stimestamp,savg,favg from (select MAX([VAL]) as savg, " + accessKey +
             " as stimestamp from [HIST]  where [TS] >= S and [TS] < E and [TAG]='FT101' group by " + accessKey +
             ") source left outer join (select MAX([VAL]) as favg, " + accessKey +
             " as stimestamp from [HIST]  where [TS] >= S and [TS] < E and  [TAG]='PUMP1' group by " + accessKey +
             ") filter on source.stimestamp=filter.stimestamp ORDER BY source.stimestamp ASC"},
        {"citect with source",
         shape(5, true),
         "select source.stimestamp,savg,favg from (select AVG([VAL]) as savg, " + citectKey +
             " as stimestamp from [HIST]  where [TS] >= S and [TS] < E and ([TAG]='FT101' AND [SRC]='P2') group by " +
             citectKey + ") source left outer join (select AVG([VAL]) as favg, " + citectKey +
             " as stimestamp from [HIST]  where [TS] >= S and [TS] < E and ([TAG]='PUMP1' AND [SRC]='P9') group by " +
             citectKey + ") filter on source.stimestamp=filter.stimestamp ORDER BY source.stimestamp ASC"},
        {"ip21",
         shape(6),
         "select cast(s.TS as CHAR format 'MM/DD/YYYY HH:MI:SS') AS \"timestamp\", savg, favg from (select TS, value "
         "AS savg from history where name = 'FT101' and TS >= S and TS < E) s Join (select TS, value AS favg from "
         "history where name = 'PUMP1' and TS >= S and TS < E) f on s.TS=f.TS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildMinuteQuery(c.shape, "S", "E"), c.expected);
    }
    // The filter tag carries quotes. Each single quote must be doubled so that the whole value
    // stays one literal: x' or '1'='1 becomes 'x'' or ''1''=''1'.
    FilterQueryShape quoted = shape(7);
    quoted.filterTag = "x' or '1'='1";
    EXPECT_NE(buildMinuteQuery(quoted, "S", "E").find("TAG='x'' or ''1''=''1' "), std::string::npos);
}

// The seed query reads the filter tag's newest value strictly before the start, using the filter
// tag and filter source rather than the source ones. Only kinds 1, 2 and 7 produce one, and each
// limits the result to one row in its own way (ROWNUM, top 1, LIMIT 1). Every other kind returns
// an empty string.
TEST(FilterQuery, SeedPerDialect)
{
    const Case cases[] = {
        {"oracle",
         shape(1),
         "SELECT VAL FROM (SELECT VAL from src.HIST WHERE TAG='PUMP1'  and TS < S ORDER BY TS desc) Where ROWNUM <= 1"},
        {"sql server", shape(2), "select top 1 VAL from src.HIST where TAG='PUMP1' and TS < S ORDER BY TS DESC"},
        {"sql server with source",
         shape(2, true),
         "select top 1 VAL from src.HIST where (TAG='PUMP1' AND SRC='P9') and TS < S ORDER BY TS DESC"},
        {"mysql", shape(7), "select VAL from src.HIST where TAG='PUMP1' and TS < S ORDER BY TS DESC LIMIT 1"},
        {"mysql with source",
         shape(7, true),
         "select VAL from src.HIST where (TAG='PUMP1' AND SRC='P9') and TS < S ORDER BY TS DESC LIMIT 1"},
        {"access has none", shape(3), ""},
        {"dsn has none", shape(4), ""},
        {"citect has none", shape(5), ""},
        {"ip21 has none", shape(6), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildSeedQuery(c.shape, "S"), c.expected);
    }
}

// With bindValues set and the start and end passed as placeholders, every value becomes "?". The
// parameters follow the order of the markers in the text, not the order of the binding list.
TEST(FilterQuery, BoundTextsFollowTheirMarkers)
{
    FilterQueryShape s = shape(7, true);
    s.bindValues = true;
    const BoundStatement b = bindPlaceholders(buildMinuteQuery(s, placeholder(key::Start), placeholder(key::End)),
                                              {{key::Tag, "?", vb::Variant("T")},
                                               {key::Source, "?", vb::Variant("C")},
                                               {key::FilterTag, "?", vb::Variant("F")},
                                               {key::FilterSource, "?", vb::Variant("G")},
                                               {key::Start, "?", vb::Variant("S")},
                                               {key::End, "?", vb::Variant("E")}});
    // Each parameter is joined as text so that the whole order can be compared as one string.
    std::string order;
    for (const vb::Variant& v : b.parameters) {
        order += vb::Concat(v);
    }
    // The source subquery reads start, end, tag, source ("SETC"), then the filter subquery reads
    // start, end, filter tag, filter source ("SEFG").
    EXPECT_EQ(order, "SETCSEFG");
    EXPECT_EQ(b.sql.find('\x1f'), std::string::npos);
    EXPECT_EQ(b.sql.find("'"), b.sql.find("'%Y")); // no quoted text but the minute format
}
