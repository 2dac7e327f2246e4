/*
 * Checks the exact SQL texts the setup's source probes build for each numeric source kind: the
 * newest-stamp and distinct-tag discovery statements, the cutoff literal and the one-row mapping
 * check. It then checks the tag-list export helpers that name, create and fill the tag table. Each
 * table-driven case pins the whole text, spacing included, so any change in a builder's wording
 * fails a comparison. The export cases trace how discovered (tag, source) pairs become rows whose
 * address joins table, source and tag with the delimiter chosen from the separator setting.
 */
#include <gtest/gtest.h>

#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbError.h"
#include "setup/DBSourceConn.h"
#include "setup/TagListExport.h"

using namespace setup;

TEST(SourceProbeSql, DiscoveryStatementsPerSourceKind)
{
    // One source kind and tag-column format, the owner given to the builders and the two texts
    // expected back; an empty expected text means the builder yields nothing for that kind.
    struct Case
    {
        int type;
        int format;
        const char* owner;
        const char* newest;
        const char* discovery;
    };
    // Kinds 1, 2 and 7 prefix the owner and a dot only when an owner is given. Kinds 3 and 4
    // bracket every name and drop the owner even when one is given. Formats 2 and 3 add the source
    // column and leave a double space before the table name. Kind 6 reads a fixed tag list and has
    // no newest-stamp statement, and kind 9 gets empty texts for both.
    const Case cases[] = {
        {1, 1, "OPS", "SELECT MAX(ts) FROM OPS.hist", "SELECT DISTINCT tag FROM OPS.hist WHERE ts>LIT"},
        {1, 2, "", "SELECT MAX(ts) FROM hist", "SELECT DISTINCT tag, src FROM  hist WHERE ts>LIT"},
        {2,
         1,
         "dbo",
         "SELECT TOP 1 ts FROM dbo.hist ORDER BY ts DESC",
         "SELECT DISTINCT tag FROM dbo.hist WHERE ts>LIT"},
        {5, 2, "", "SELECT TOP 1 ts FROM hist ORDER BY ts DESC", "SELECT DISTINCT tag, src FROM  hist WHERE ts>LIT"},
        {3,
         1,
         "dbo",
         "SELECT TOP 1 [ts] FROM [hist] ORDER BY [ts] DESC",
         "SELECT DISTINCT [tag] FROM [hist] WHERE [ts] > LIT"},
        {4,
         2,
         "",
         "SELECT TOP 1 [ts] FROM [hist] ORDER BY [ts] DESC",
         "SELECT DISTINCT [tag], [src] FROM  [hist] WHERE [ts] >LIT"},
        {6, 1, "dbo", "", "SELECT TAGNAME as tag FROM TAGS"},
        {7, 1, "", "SELECT MAX(ts) FROM hist", "SELECT DISTINCT tag FROM hist WHERE ts>LIT"},
        {7, 3, "plant", "SELECT MAX(ts) FROM plant.hist", "SELECT DISTINCT tag, src FROM  plant.hist WHERE ts>LIT"},
        {9, 1, "", "", ""},
    };
    for (const Case& c : cases) {
        // Names the failing case, so one loop can cover every kind.
        SCOPED_TRACE("type " + std::to_string(c.type) + " format " + std::to_string(c.format) + " owner " + c.owner);
        // newestStamp takes no format, because the newest row's stamp does not depend on how tags
        // are laid out.
        EXPECT_EQ(probe_sql::newestStamp(c.type, c.owner, "hist", "ts"), c.newest);
        EXPECT_EQ(probe_sql::distinctTags(c.type, c.format, c.owner, "hist", "tag", "src", "ts", "LIT"), c.discovery);
    }
    // The date carries non-zero seconds, so each literal's full time part is checked.
    const vb::VbDate d = vb::makeDate(2024, 3, 5, 14, 7, 9);
    // SQL Server and Oracle are given forms that no language or date order of the login reads otherwise.
    EXPECT_EQ(probe_sql::cutoffLiteral(1, d), " TO_DATE('2024-03-05 14:07:09', 'YYYY-MM-DD HH24:MI:SS') ");
    EXPECT_EQ(probe_sql::cutoffLiteral(2, d), "'2024-03-05T14:07:09'");
    // 59.6 seconds comes out as the next whole second, which here rolls day, month and year over
    // to 2025-01-01; the literal never shows a fraction.
    EXPECT_EQ(probe_sql::cutoffLiteral(5, vb::makeDate(2024, 12, 31, 23, 59, 59.6)), "'2025-01-01T00:00:00'");
    EXPECT_EQ(probe_sql::cutoffLiteral(7, d), "'2024-03-05 14:07:09'");
    // Kind 4 wraps the date in # signs, while kinds 2 and 5 use an ISO text with a T and kind 7 a
    // space.
    EXPECT_EQ(probe_sql::cutoffLiteral(4, d), "#2024-03-05 14:07:09#");
}

TEST(SourceProbeSql, MappingCheckListsOnlyTheNamedColumns)
{
    // Only kind 6's expected text depends on this value: its check has no row limit, so it filters
    // on a day-month-year literal instead.
    const vb::VbDate now = vb::makeDate(2024, 3, 5, 12, 0, 0);
    struct Case
    {
        int type;
        const char* owner;
        const char* source;
        const char* status;
        const char* expected;
    };
    // The source and status columns are appended in that order, and only when named. The one-row
    // limit differs by kind (ROWNUM=1, top 1, LIMIT 1, or a time filter for kind 6). Kind 3
    // brackets names and drops the owner, and kind 0 yields an empty text.
    const Case cases[] = {
        {1, "OPS", "", "", "SELECT ts, tag, val FROM OPS.hist WHERE ROWNUM=1"},
        {2, "", "src", "st", "SELECT top 1 ts, tag, val, src, st FROM hist"},
        {5, "dbo", "", "st", "SELECT top 1 ts, tag, val, st FROM dbo.hist"},
        {3, "dbo", "src", "", "SELECT top 1 [ts], [tag], [val], [src] FROM [hist]"},
        {6, "", "", "", "SELECT ts, tag, val FROM hist WHERE ts > '5-Mar-24 12:14:24'"},
        {7, "", "", "", "SELECT ts, tag, val FROM hist LIMIT 1"},
        {7, "plant", "src", "st", "SELECT ts, tag, val, src, st FROM plant.hist LIMIT 1"},
        {0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(probe_sql::mapping(c.type, c.owner, "hist", "ts", "tag", "val", c.source, c.status, now), c.expected);
    }
}

TEST(TagListExport, CreateTextsPerTargetDialect)
{
    // Kind 1 double-quotes every name and uses nvarchar2, while kind 2 brackets names, prefixes
    // [dbo]. and ends with ON [PRIMARY]. Both declare TAG, DESCRIPTION, UNITS and UD1 to UD5 as
    // nullable, with widths 200, 500 and 100.
    EXPECT_EQ(tagListCreateSql(1, "G2_V58237_5_TAGS"),
              "CREATE TABLE \"G2_V58237_5_TAGS\"(\"TAG\" nvarchar2 (200) NULL, \"DESCRIPTION\" nvarchar2 (500) NULL,"
              "\"UNITS\" nvarchar2 (100) NULL,\"UD1\" nvarchar2 (100) NULL,\"UD2\" nvarchar2 (100) NULL,"
              "\"UD3\" nvarchar2 (100) NULL,\"UD4\" nvarchar2 (100) NULL,\"UD5\" nvarchar2 (100) NULL)");
    EXPECT_EQ(tagListCreateSql(2, "G2_V58237_5_TAGS"),
              "CREATE TABLE [dbo].G2_V58237_5_TAGS([TAG] [nvarchar](200) NULL,[DESCRIPTION] [nvarchar](500) NULL,"
              "[UNITS][nvarchar](100) NULL,[UD1] [nvarchar](100) NULL,[UD2] [nvarchar](100) NULL,"
              "[UD3] [nvarchar](100) NULL,[UD4] [nvarchar](100) NULL,[UD5] [nvarchar](100) NULL) ON [PRIMARY]");
    // The table name is built from a number text after trimming its surrounding spaces; a text
    // that is not a number throws VbError rather than producing a name.
    EXPECT_EQ(tagListTableName("5"), "G2_V58237_5_TAGS");
    EXPECT_EQ(tagListTableName(" 5 "), "G2_V58237_5_TAGS");
    EXPECT_THROW(tagListTableName("five"), vb::VbError);
}

TEST(TagListExport, TableNamesAreBracketedBySourceKind)
{
    // Only kinds 2 and 5 bracket the discovery table name; kinds 3 and 4 take it bare here,
    // although their probe statements bracket names.
    for (int type = 1; type <= 7; ++type) {
        SCOPED_TRACE(type);
        const bool sqlServer = type == 2 || type == 5;
        EXPECT_EQ(discoveryTableName(type, "Data"), sqlServer ? "[Data]" : "Data");
    }
}

TEST(TagListExport, RowsCarryTheAddressesTheEngineParses)
{
    // A format-1 table has no source column, so its row has no ud2 and its address is table@@tag;
    // format-2 rows put the source between table and tag.
    SourceTableRecord t1{.Name = "T1", .Format = 1};
    SourceTableRecord t2{.Name = "T2", .Format = 2};
    std::vector<TableTags> found(2);
    found[0].table = &t1;
    found[0].tags.add("FIC100", "");
    found[1].table = &t2;
    found[1].tags.add("FIC100", "S1 ");
    found[1].tags.add("FIC100", "S1 "); // an exact repeat is one pair
    found[1].tags.add("FIC100", "S2");  // a second source is a pair of its own
    struct Case
    {
        const char* sep1;
        const char* address;
    };
    // An empty separator gives the "::" delimiter, and " ## " is trimmed to "##". The address
    // carries the source trimmed ("S1"), while ud2 keeps it exactly as found ("S1 ").
    for (const Case& c : {Case{"", "T2::S1@@FIC100"}, Case{" ## ", "T2##S1@@FIC100"}}) {
        SCOPED_TRACE(c.sep1);
        const std::vector<TagListRow> rows = tagListRows(found, tagDelimiter(c.sep1));
        // One row for T1's pair and two for T2, because the repeated (FIC100, "S1 ") collapses to
        // one.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].tag, "T1@@FIC100");
        EXPECT_EQ(rows[0].ud1, "T1");
        EXPECT_FALSE(rows[0].ud2.has_value());
        EXPECT_EQ(rows[0].ud3, "FIC100");
        EXPECT_EQ(rows[1].tag, c.address);
        EXPECT_EQ(rows[1].ud2, "S1 ");
        EXPECT_EQ(rows[2].ud2, "S2");
    }
    // definitionNode takes no delimiter: it joins with "::" and keeps the source untrimmed, and a
    // table given an empty source yields the bare table name.
    EXPECT_EQ(definitionNode(t2, "S1 "), "T2::S1 ");
    EXPECT_EQ(definitionNode(t1, ""), "T1");
}
