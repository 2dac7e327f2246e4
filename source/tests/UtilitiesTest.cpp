/*
 * Checks tag-address parsing and table lookup against the two-table configuration from twoTables,
 * plus the date conversions to and from SystemTime and the UTC stamp. Every key that is not
 * overridden keeps its declared default.
 */
#include "source/Utilities.h"

#include "source/tests/SourceTestConfig.h"

#include "foundation/tests/ScopedTimeZone.h"

#include <gtest/gtest.h>

using namespace source;

namespace {

// Table 1 is HIST with owner src, and table 2 is Plant with FORMAT 2 and no owner. sep1 feeds
// SEP1, the configured source delimiter, which is empty by default.
SourceSettings twoTables(const char* sep1 = "")
{
    return fixture::settingsFrom({{"V58237\\SEP1", sep1},
                                  {"V58237\\TABLE_COUNT", "2"},
                                  {"V58237\\TABLE1\\NAME", "HIST"},
                                  {"V58237\\TABLE1\\OWNER", "src"},
                                  {"V58237\\TABLE2\\NAME", "Plant"},
                                  {"V58237\\TABLE2\\FORMAT", "2"}});
}

} // namespace

// The forms are: 1 for a bare tag, 2 for "::prefix@@tag" on the default table, 3 for "table@@tag"
// and 4 for "table::prefix@@tag". Rejected addresses (-1) still report the default table HIST and
// empty parts. Only the first "@@" splits, so "HIST@@FT@@101" keeps "FT@@101" as its tag.
TEST(Utilities, TagAddressFormsAndParts)
{
    struct Case
    {
        const char* address;
        int form;
        const char* table;
        const char* prefix;
        const char* tag;
    };
    const Case cases[] = {
        {"FT101", 1, "HIST", "", "FT101"},
        {"::PLANT2@@FT101", 2, "HIST", "PLANT2", "FT101"},
        {"HIST@@FT101", 3, "HIST", "", "FT101"},
        {"Plant::PLANT2@@FT101", 4, "Plant", "PLANT2", "FT101"},
        {"HIST::@@FT101", -1, "HIST", "", ""},
        {"@@FT101", -1, "HIST", "", ""},
        {"HIST::PLANT2", -1, "HIST", "", ""},
        {"HIST@@FT::X", -1, "HIST", "", ""},
        {"", -1, "HIST", "", ""},
        {"HIST@@FT@@101", 3, "HIST", "", "FT@@101"},
        {"::S@@T", 2, "HIST", "S", "T"},
        {"FT'101", 1, "HIST", "", "FT'101"},
    };
    const SourceSettings s = twoTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ClassifyTagName(vb::Variant(c.address), s), c.form);
        EXPECT_EQ(GetTagTableName(c.address, s), c.table);
        EXPECT_EQ(GetTagPrefixPart(c.address, s), c.prefix);
        EXPECT_EQ(GetTagNamePart(c.address, s), c.tag);
    }
    // A Null variant is rejected just like empty text.
    EXPECT_EQ(ClassifyTagName(vb::Variant(vb::Null), s), -1);
}

// SEP1 is trimmed, so "  ## " gives "##" and "::" then stops being a delimiter. "Plant::P2@@FT1"
// therefore falls to form 3. A SEP1 of only blanks falls back to "::".
TEST(Utilities, ConfiguredDelimiterIsTrimmed)
{
    const SourceSettings s = twoTables("  ## ");
    EXPECT_EQ(tagSourceDelimiter(s), "##");
    EXPECT_EQ(ClassifyTagName(vb::Variant("Plant##P2@@FT1"), s), 4);
    EXPECT_EQ(GetTagPrefixPart("Plant##P2@@FT1", s), "P2");
    EXPECT_EQ(ClassifyTagName(vb::Variant("Plant::P2@@FT1"), s), 3);
    EXPECT_EQ(tagSourceDelimiter(twoTables("   ")), "::");
}

// Table names match in any case. The owner prefix is the owner plus a dot, or empty when the table
// has no owner. An unknown table gives index 0.
TEST(Utilities, TableIndexAndOwnerPrefix)
{
    const SourceSettings s = twoTables();
    struct Case
    {
        const char* address;
        int16_t index;
        const char* owner;
    };
    const Case cases[] = {
        {"FT101", 1, "src."},
        {"hist@@FT101", 1, "src."},
        {"PLANT::A@@FT101", 2, ""},
        {"Other@@FT101", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(GetTagTableIndex(c.address, s), c.index);
        // An index of 0 asks for a lookup, and the index found is written back.
        int16_t index = 0;
        EXPECT_EQ(GetTableOwnerPrefix(c.address, index, s), c.owner);
        EXPECT_EQ(index, c.index);
    }
    // A known index is used as given.
    int16_t index = 2;
    // Index 2 overrides the address, so table 2's empty owner is returned even though FT101 alone
    // would resolve to table 1.
    EXPECT_EQ(GetTableOwnerPrefix("FT101", index, s), "");
    // No configured table: every address resolves to 0, even the default name of table 1.
    const SourceSettings none = fixture::settingsFrom({});
    EXPECT_EQ(GetTagTableIndex("Table1@@X", none), 0);
}

// The fields round-trip exactly. The round trip is compared in whole seconds, so any fraction of a
// second does not matter.
TEST(Utilities, SystemTimeRoundTripAndUtcStamp)
{
    SystemTime st;
    DateToSystemTime(vb::makeDate(2024, 3, 5, 14, 7, 9), st);
    EXPECT_EQ(st.year, 2024);
    EXPECT_EQ(st.month, 3);
    EXPECT_EQ(st.day, 5);
    EXPECT_EQ(st.hour, 14);
    EXPECT_EQ(st.minute, 7);
    EXPECT_EQ(st.second, 9);
    EXPECT_EQ(st.dayOfWeek, 2); // Tuesday
    EXPECT_EQ(vb::toSeconds(SystemTimeToDate(st)), vb::toSeconds(vb::makeDate(2024, 3, 5, 14, 7, 9)));

    // The zone stays set for the rest of the test. Local noon becomes 10:00Z under summer time
    // (+2) and 11:00Z in winter (+1).
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(source::FormatUtcTimestamp(vb::makeDate(2024, 7, 1, 12, 0, 0)), "2024-07-01T10:00:00Z");
    EXPECT_EQ(source::FormatUtcTimestamp(vb::makeDate(2024, 1, 1, 12, 0, 0)), "2024-01-01T11:00:00Z");
}
