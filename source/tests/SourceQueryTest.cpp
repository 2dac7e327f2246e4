/*
 * Pins the SQL text that the SourceQuery builders produce from a QueryShape for each database
 * kind: aggregates, range and status conditions, first and last rows, the previous value, sample
 * lists and connection probes, along with how text literals are quoted under each session rule.
 * Because start and end are passed as ready-made fragments S and E, the dialects differ only in
 * bracketing, owner prefix, row limiting and Citect's date column. The last tests cover Oracle's
 * date literal and the bound path, where SourceStatements gives '?' texts and boundValues lists
 * the values in marker order.
 */
#include "source/SourceQuery.h"

#include "source/CustomConfiguration.h"
#include "source/SourceReader.h"
#include "source/SourceStatement.h"
#include "source/SqlDialect.h"
#include "source/tests/SourceTestConfig.h"

#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

using namespace source;

namespace {

// S and E stand for the window's date fragments; their dialect forms are tested on their own.
QueryShape shape(int kind, bool withSource = false)
{
    QueryShape s;
    s.dbmsType = kind;
    s.hasSourceColumn = withSource;
    s.ownerPrefix = "src.";
    s.table = "HIST";
    s.dateCol = "TS";
    s.tagCol = "TAG";
    s.valueCol = "VAL";
    s.sourceCol = "SRC";
    s.tag = "FT101";
    s.sourceName = "P2";
    s.start = "S";
    s.end = "E";
    // The quoting rule follows the kind, so a tag quoted under kind 7 also has its backslashes
    // doubled.
    s.quoting = dialectQuoting(kind);
    return s;
}

struct Case
{
    const char* name;
    QueryShape shape;
    std::string expected;
};

} // namespace

// Quotes only: each single quote is doubled and a backslash is left alone, so A\'B becomes
// 'A\''B'. With backslash escapes, the backslash is doubled as well, giving 'A\\''B'. An empty
// text becomes two quotes.
TEST(SourceQuery, QuotingPerSessionRule)
{
    const TextQuoting backslash{.backslashEscapes = true};
    const TextQuoting quotesOnly{.backslashEscapes = false};
    EXPECT_EQ(quoteSqlText(quotesOnly, "x' or '1'='1"), "'x'' or ''1''=''1'");
    EXPECT_EQ(quoteSqlText(quotesOnly, "A\\'B"), "'A\\''B'");
    EXPECT_EQ(quoteSqlText(backslash, "A\\'B"), "'A\\\\''B'");
    EXPECT_EQ(quoteSqlText(quotesOnly, ""), "''");
    // A MySQL server takes "\" as an escape unless its session says otherwise; the others never.
    EXPECT_EQ(quoteSqlText(7, "A\\B"), "'A\\\\B'");
    EXPECT_EQ(quoteSqlText(2, "A\\B"), "'A\\B'");
}

// Without a source, the template reads "TS >=S", with no space after the operator. Oracle alone
// writes "FROM" in capitals. Access and DSN bracket every identifier and drop the owner prefix,
// IP21 drops the prefix without brackets, and Citect compares SampleDateTime in place of the date
// column. Kind 9 falls to the bracketed form.
TEST(SourceQuery, AggregatePerDialect)
{
    const Case avgFormat1[] = {
        {"oracle", shape(1), "select  Avg(VAL)  FROM src.HIST where TAG = 'FT101' and TS >=S and  TS < E "},
        {"sql server", shape(2), "select  Avg(VAL)  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E "},
        {"access", shape(3), "select  Avg([VAL])  from [HIST]  where [TAG] = 'FT101' and [TS] >=S and  [TS] < E "},
        {"dsn", shape(4), "select  Avg([VAL])  from [HIST]  where [TAG] = 'FT101' and [TS] >=S and  [TS] < E "},
        {"citect",
         shape(5),
         "select  Avg(VAL)  from src.HIST where TAG = 'FT101' and SampleDateTime >=S and  SampleDateTime < E "},
        {"ip21", shape(6), "select  Avg(VAL)  from HIST  where TAG = 'FT101' and TS >=S and  TS < E "},
        {"mysql", shape(7), "select  Avg(VAL)  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E "},
        {"unknown kind",
         shape(9),
         "select  Avg([VAL])  from [HIST]  where [TAG] = 'FT101' and [TS] >=S and  [TS] < E "},
    };
    for (const Case& c : avgFormat1) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildAggregateQuery(c.shape, "Avg"), c.expected);
    }
    // With a source, the tag and source tests are parenthesised and the operator gains a space
    // ("TS >= S"). The IP21 text brackets only the first date column and has a single space before
    // the second.
    const Case maxFormat2[] = {
        {"oracle",
         shape(1, true),
         "select  Max(VAL)  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS >= S and  TS < E "},
        {"sql server",
         shape(2, true),
         "select  Max(VAL)  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS >= S and  TS < E "},
        {"access",
         shape(3, true),
         "select  Max([VAL])  from [HIST]  where ([TAG] = 'FT101' and [SRC] = 'P2') and [TS] >= S and  [TS] < E "},
        {"citect",
         shape(5, true),
         "select  Max(VAL)  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and SampleDateTime >= S and  "
         "SampleDateTime < E "},
        {"ip21",
         shape(6, true),
         "select  Max(VAL)  from HIST  where (TAG = 'FT101' and SRC = 'P2') and [TS] >= S and TS < E "},
        {"mysql",
         shape(7, true),
         "select  Max(VAL)  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS >= S and  TS < E "},
    };
    for (const Case& c : maxFormat2) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildAggregateQuery(c.shape, "Max"), c.expected);
    }
}

// rangeBound turns a Variant into an optional bound: Null, Empty and "" give no bound, " 2.5 " is
// read as 2.5, and 1e-5 is printed as 1E-05. Access and IP21 bracket the value column, and each
// bound present adds " AND column op number".
TEST(SourceQuery, RangeAndStatusConditions)
{
    struct RangeCase
    {
        const char* name;
        int kind;
        vb::Variant low;
        vb::Variant high;
        const char* expected;
    };
    const RangeCase ranges[] = {
        {"sql server both", 2, vb::Variant(5.0), vb::Variant(10.0), " AND VAL > 5 AND VAL < 10"},
        {"oracle low only", 1, vb::Variant(" 2.5 "), vb::Variant(vb::Null), " AND VAL > 2.5"},
        {"mysql high only", 7, vb::Variant(), vb::Variant(int32_t(-3)), " AND VAL < -3"},
        {"access bracketed", 3, vb::Variant(5.0), vb::Variant(10.0), " AND [VAL] > 5 AND [VAL] < 10"},
        {"ip21 bracketed", 6, vb::Variant(0.0), vb::Variant(vb::Null), " AND [VAL] > 0"},
        {"citect plain", 5, vb::Variant(vb::Null), vb::Variant(1e-5), " AND VAL < 1E-05"},
        {"no bounds", 2, vb::Variant(vb::Null), vb::Variant(""), ""},
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.name);
        QueryShape s = shape(c.kind);
        s.low = rangeBound(c.low);
        s.high = rangeBound(c.high);
        EXPECT_EQ(buildRangeCondition(s), c.expected);
    }
    // Text that does not read as a number throws, so it never reaches the SQL.
    EXPECT_THROW(rangeBound(vb::Variant("5; drop table x")), vb::VbError);

    struct StatusCase
    {
        const char* name;
        const char* type;
        const char* values;
        const char* column;
        int kind;
        const char* expected;
    };
    // The type must be exactly "NUMBER" for items to go in unquoted; anything else, including
    // "number", quotes each item. Items keep their spaces. Under kind 7, O'K becomes 'O''K' and
    // a\b becomes 'a\\b'. An empty column or an empty list gives no condition.
    const StatusCase statuses[] = {
        {"texts", "TEXT", "A,B", "ST", 2, " and ST IN ('A','B') "},
        {"numbers", "NUMBER", "1,2", "ST", 3, " and ST IN (1,2) "},
        {"the type is matched exactly", "number", "1", "ST", 2, " and ST IN ('1') "},
        {"items are not trimmed", "TEXT", " A", "ST", 2, " and ST IN (' A') "},
        {"mysql quoting", "TEXT", "O'K,a\\b", "ST", 7, " and ST IN ('O''K','a\\\\b') "},
        {"no column", "TEXT", "A", "", 2, ""},
        {"no values", "TEXT", "", "ST", 2, ""},
    };
    for (const StatusCase& c : statuses) {
        SCOPED_TRACE(c.name);
        QueryShape s = shape(c.kind);
        s.statusCol = c.column;
        s.statusValues = statusFilterValues(c.type, c.values);
        EXPECT_EQ(BuildStatusFilter(s), c.expected);
    }
    // A single item that does not read as a number makes the whole NUMBER list throw.
    EXPECT_THROW(statusFilterValues("NUMBER", "1,x"), vb::VbError);

    // Composition order: tag, window, range, then status, each carrying its own leading or
    // trailing spaces.
    QueryShape s = shape(2);
    s.low = 5.0;
    s.high = 10.0;
    s.statusCol = "ST";
    s.statusValues = statusFilterValues("TEXT", "A");
    EXPECT_EQ(buildAggregateQuery(s, "Sum"),
              "select  Sum(VAL)  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  AND VAL > 5 AND VAL < 10 "
              "and ST IN ('A') ");
}

// Oracle limits rows with rownum around an ordered subquery, so the status condition sits inside
// it and filters before the limit. Kinds 2 to 5 use "top 1" and kind 7 uses LIMIT, while the IP21
// texts have no limit clause. The "last" texts for the top-1 kinds end with a space, and MySQL's
// "last" writes "limit" in lower case.
TEST(SourceQuery, FirstAndLastPerDialect)
{
    struct FlCase
    {
        const char* name;
        QueryShape shape;
        bool first;
        std::string expected;
    };
    QueryShape oracleStatus = shape(1);
    oracleStatus.statusCol = "ST";
    oracleStatus.statusValues = {vb::Variant("A")};
    const FlCase cases[] = {
        {"oracle first",
         shape(1),
         true,
         "select VAL, TAG, TS FROM (SELECT VAL, TAG, TS from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  "
         "ORDER BY TS asc) where rownum<=1"},
        {"oracle last with source",
         shape(1, true),
         false,
         "select VAL, TAG, TS, SRC FROM (SELECT VAL, TAG, TS, SRC from src.HIST where (TAG = 'FT101' and SRC = 'P2') "
         "and TS >= S and  TS < E  ORDER BY TS DESC) where rownum<=1"},
        {"oracle status inside the subquery",
         oracleStatus,
         true,
         "select VAL, TAG, TS FROM (SELECT VAL, TAG, TS from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  "
         "and ST IN ('A')  ORDER BY TS asc) where rownum<=1"},
        {"sql server first",
         shape(2),
         true,
         "select  top 1 VAL, TS  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"sql server last",
         shape(2),
         false,
         "select  top 1 VAL, TS  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  order by TS desc "},
        {"access first",
         shape(3),
         true,
         "select  top 1 [VAL], [TS]  from [HIST]  where [TAG] = 'FT101' and [TS] >=S and  [TS] < E  order by [TS] "
         "asc"},
        {"dsn last with source",
         shape(4, true),
         false,
         "select  top 1 [VAL], [TS]  from [HIST]  where ([TAG] = 'FT101' and [SRC] = 'P2') and [TS] >= S and  [TS] "
         "< E  order by [TS] desc "},
        {"citect last",
         shape(5),
         false,
         "select  top 1 VAL, TS  from src.HIST where TAG = 'FT101' and SampleDateTime >=S and  SampleDateTime < E  "
         "order by TS desc "},
        {"ip21 first",
         shape(6),
         true,
         "select  VAL, TS  from HIST  where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"ip21 last",
         shape(6),
         false,
         "select  VAL, TS  from HIST  where TAG = 'FT101' and TS >=S and  TS < E  order by TS desc"},
        {"mysql first",
         shape(7),
         true,
         "select VAL, TS  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc LIMIT 1"},
        {"mysql last with source",
         shape(7, true),
         false,
         "select VAL, TS  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS >= S and  TS < E  order by TS "
         "desc limit 1"},
    };
    for (const FlCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildFirstLastQuery(c.shape, c.first), c.expected);
    }
}

// The previous value includes the start instant (<=), skips Null values and takes the newest row.
// The Citect text selects and orders by SampleDateTime; the IP21 text with a source takes the
// bracketed form.
TEST(SourceQuery, PreviousValuePerDialect)
{
    const Case cases[] = {
        {"oracle",
         shape(1),
         "SELECT * FROM (select VAL, TS from src.HIST where TAG = 'FT101' and TS <= S AND VAL IS NOT NULL ORDER BY TS "
         "DESC) WHERE ROWNUM =1"},
        {"oracle with source",
         shape(1, true),
         "SELECT * FROM (select VAL, TS from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS <= S AND VAL IS NOT "
         "NULL ORDER BY TS DESC) WHERE ROWNUM =1"},
        {"sql server",
         shape(2),
         "select TOP 1 VAL, TS from src.HIST where TAG = 'FT101' and TS <= S AND VAL IS NOT NULL ORDER BY TS DESC"},
        {"sql server with source",
         shape(2, true),
         "select  TOP 1 VAL, TS from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS <= S AND VAL IS NOT NULL "
         "ORDER BY TS DESC"},
        {"access",
         shape(3),
         "select TOP 1 VAL, TS from [HIST]  where [TAG] = 'FT101' and [TS] <=S AND [VAL] IS NOT NULL ORDER BY [TS] "
         "DESC"},
        {"dsn with source",
         shape(4, true),
         "select TOP 1 VAL, TS from [HIST]  where ([TAG] = 'FT101' and [SRC] = 'P2') and [TS] <= S AND [VAL] IS NOT "
         "NULL ORDER BY [TS] DESC"},
        {"citect",
         shape(5),
         "select TOP 1 VAL, SampleDateTime from src.HIST where TAG = 'FT101' and SampleDateTime <= S AND VAL IS NOT "
         "NULL ORDER BY SampleDateTime DESC"},
        {"ip21 with source",
         shape(6, true),
         "select TOP 1 VAL, TS from [HIST]  where ([TAG] = 'FT101' and [SRC] = 'P2') and [TS] <= S AND [VAL] IS NOT "
         "NULL ORDER BY [TS] DESC"},
        {"mysql",
         shape(7),
         "select VAL, TS from src.HIST where TAG = 'FT101' and TS <= S AND VAL IS NOT NULL ORDER BY TS DESC LIMIT 1"},
        {"mysql with source",
         shape(7, true),
         "select VAL, TS from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS <= S AND VAL IS NOT NULL ORDER BY "
         "TS DESC LIMIT 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildPreviousValueQuery(c.shape), c.expected);
    }
}

// Each use lists date and value in ascending date order. Access, and IP21 in its inventory use,
// bracket the two selected columns, while Citect filters on SampleDateTime but orders by TS.
TEST(SourceQuery, SamplesPerDialectAreOrderedByDate)
{
    struct SampCase
    {
        const char* name;
        QueryShape shape;
        SampleUse use;
        std::string expected;
    };
    const SampCase cases[] = {
        {"oracle twa",
         shape(1),
         SampleUse::TimeWeighted,
         "select  TS,VAL  FROM src.HIST where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"sql server inventory",
         shape(2),
         SampleUse::Inventory,
         "select  TS,VAL  from src.HIST where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"access twa",
         shape(3),
         SampleUse::TimeWeighted,
         "select  [TS], [VAL]  from [HIST]  where [TAG] = 'FT101' and [TS] >=S and  [TS] < E  order by TS asc"},
        {"citect twa",
         shape(5),
         SampleUse::TimeWeighted,
         "select  TS,VAL  from src.HIST where TAG = 'FT101' and SampleDateTime >=S and  SampleDateTime < E  order by "
         "TS asc"},
        {"ip21 twa",
         shape(6),
         SampleUse::TimeWeighted,
         "select  TS,VAL  from HIST  where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"ip21 inventory",
         shape(6),
         SampleUse::Inventory,
         "select  [TS], [VAL]  from HIST  where TAG = 'FT101' and TS >=S and  TS < E  order by TS asc"},
        {"mysql with source",
         shape(7, true),
         SampleUse::TimeWeighted,
         "select  TS,VAL  from src.HIST where (TAG = 'FT101' and SRC = 'P2') and TS >= S and  TS < E  order by TS "
         "asc"},
    };
    for (const SampCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildSampleQuery(c.shape, c.use), c.expected);
    }
}

// The top strategy applies only when its key is exactly "TRUE"; otherwise a custom text is used as
// written. With neither, Oracle and SQL Server use a clock query (SQL Server even with no tables),
// while Access and MySQL fall back to the first table's top row. The top strategy with zero tables
// gives no probe. The owner is applied for kinds 1, 2 and 7 and ignored by the bracketed kinds.
TEST(SourceQuery, ProbePerDialectAndStrategy)
{
    struct ProbeCase
    {
        const char* name;
        const char* kind;
        const char* top;
        const char* custom;
        const char* owner;
        const char* count;
        std::optional<std::string> expected;
    };
    const ProbeCase cases[] = {
        {"oracle top", "1", "TRUE", "", "src", "1", "select * from src.HIST WHERE rownum<=1"},
        {"oracle top without owner", "1", "TRUE", "", "", "1", "select * from HIST WHERE rownum<=1"},
        {"sql server top", "2", "TRUE", "", "dbo", "1", "select top 1 * from dbo.HIST"},
        {"sql server top without owner", "2", "TRUE", "", "", "1", "select top 1 * from HIST"},
        {"access top", "3", "TRUE", "", "dbo", "1", "select top 1 * from [HIST]"},
        {"dsn top", "4", "TRUE", "", "", "1", "select top 1 * from [HIST]"},
        {"citect top", "5", "TRUE", "", "dbo", "1", "select top 1 * from [HIST]"},
        {"ip21 top", "6", "TRUE", "", "", "1", "select top 1 * from [HIST]"},
        {"mysql top", "7", "TRUE", "", "src", "1", "select * from src.HIST limit 1"},
        {"mysql top without owner", "7", "TRUE", "", "", "1", "select * from HIST limit 1"},
        {"top without tables", "7", "TRUE", "", "", "0", std::nullopt},
        {"custom", "2", "FALSE", "select 42", "dbo", "1", "select 42"},
        {"lower-case true is not the top strategy", "2", "true", "select 42", "", "1", "select 42"},
        {"oracle fallback", "1", "FALSE", "", "src", "1", "select SYSDATE from dual"},
        {"sql server fallback", "2", "FALSE", "", "", "0", "select getdate()"},
        {"access fallback", "3", "FALSE", "", "", "1", "select top 1 * from [HIST]"},
        {"mysql fallback", "7", "FALSE", "", "src", "1", "select * from src.HIST limit 1"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceSettings s = fixture::settingsFrom({{"V58237\\DB_CONN_DBMS_TYPE", c.kind},
                                                        {"V58237\\CONNECTION_ALIVE_STRATEGY_TOP", c.top},
                                                        {"V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM", c.custom},
                                                        {"V58237\\TABLE_COUNT", c.count},
                                                        {"V58237\\TABLE1\\NAME", "HIST"},
                                                        {"V58237\\TABLE1\\OWNER", c.owner}});
        EXPECT_EQ(buildProbeQuery(s), c.expected);
    }
}

// formatDateLiteral's text carries a space on each side, which is why "TS >= TO_DATE" has a space
// here where the S fragment gave ">=S". The tag's quote is doubled.
TEST(SourceQuery, OracleStatementWithItsLiterals)
{
    QueryShape s = shape(1);
    s.start = formatDateLiteral(1, vb::makeDate(2024, 3, 5, 10, 0, 0));
    s.end = formatDateLiteral(1, vb::makeDate(2024, 3, 5, 11, 0, 0));
    s.tag = "FT'101";
    EXPECT_EQ(buildAggregateQuery(s, "Min"),
              "select  Min(VAL)  FROM src.HIST where TAG = 'FT''101' and TS >= TO_DATE('05-Mar-2024 10:00:00 AM', "
              "'dd-Mon-yyyy HH:MI:SS AM')  and  TS <  TO_DATE('05-Mar-2024 11:00:00 AM', 'dd-Mon-yyyy HH:MI:SS AM')  ");
}

TEST(SourceQuery, BoundValuesMakeOneStatementPerStatisticTableAndStatusCount)
{
    // Variables of one statistic and table share the statement text whatever their texts, bounds and
    // status values; only how many status values there are makes another text.
    const auto request = [](const char* tag, const char* source, double low, std::vector<vb::Variant> status) {
        ReadRequest r;
        r.shape = shape(7, true);
        r.shape.tag = tag;
        r.shape.sourceName = source;
        r.shape.low = low;
        r.shape.statusCol = "ST";
        r.shape.statusValues = std::move(status);
        r.start = vb::makeDate(2024, 3, 5, 10, 0, 0);
        r.end = vb::makeDate(2024, 3, 5, 11, 0, 0);
        return r;
    };
    // a and b differ in every value but have one status value each; c matches a except that it has
    // two status values.
    const ReadRequest a = request("FT101", "P2", 5, {vb::Variant("G")});
    const ReadRequest b = request("A\\'B", "x' or '1'='1", -1, {vb::Variant("B?'\\")});
    const ReadRequest c = request("FT101", "P2", 5, {vb::Variant("G"), vb::Variant("B")});
    SourceStatements statements;
    const SourceStatements::Text ta = statements.find(reads::aggregate, 0, a.shape);
    const SourceStatements::Text tb = statements.find(reads::aggregate, 0, b.shape);
    const SourceStatements::Text tc = statements.find(reads::aggregate, 0, c.shape);
    // Tag, source, start, end, low bound and status each become one marker: six in all.
    EXPECT_EQ(ta.sql,
              "select  Avg(VAL)  from src.HIST where (TAG = ? and SRC = ?) and TS >= ? and  TS < ?  AND VAL > ? "
              "and ST IN (?) ");
    // b's quotes and backslashes never enter the text, so it matches a's text exactly.
    EXPECT_EQ(tb.sql, ta.sql);
    EXPECT_NE(tc.sql.find("ST IN (?,?) "), std::string::npos);

    // Values come back in marker order and unchanged, with no quote or backslash doubled.
    const std::vector<vb::Variant> bound = boundValues(tb.keys, b);
    ASSERT_EQ(bound.size(), 6u);
    EXPECT_EQ(vb::Concat(bound[0]), "A\\'B");
    EXPECT_EQ(vb::Concat(bound[1]), "x' or '1'='1");
    EXPECT_EQ(vb::CDate(bound[2]).serial, b.start.serial);
    EXPECT_EQ(vb::CDate(bound[3]).serial, b.end.serial);
    EXPECT_EQ(vb::CDbl(bound[4]), -1.0);
    EXPECT_EQ(vb::Concat(bound[5]), "B?'\\");
    // The two status values take the last two places, after the five other values.
    const std::vector<vb::Variant> vc = boundValues(tc.keys, c);
    ASSERT_EQ(vc.size(), 7u);
    EXPECT_EQ(vb::Concat(vc[5]) + vb::Concat(vc[6]), "GB");

    // The trace writes the same read with its values, quoted as the request's session reads them.
    EXPECT_EQ(traceText(b, reads::aggregate, 0, TextQuoting{.backslashEscapes = false}),
              "select  Avg(VAL)  from src.HIST where (TAG = 'A\\''B' and SRC = 'x'' or ''1''=''1') and TS >= "
              "'2024-03-05 10:00:00' and  TS < '2024-03-05 11:00:00'  AND VAL > -1 and ST IN ('B?''\\') ");
}
