/*
 * Recordset tests on a scratch database provided by the ScratchDatabaseTest fixture. They cover
 * typed reads from a static cursor, text through a latin1 connection and in long values read in
 * pieces, decimals beyond the Decimal range, empty results, and a forward-only server cursor. Each
 * test creates its own tables through cnn() and reads them there or through a second connection.
 */
#include "platform/db/Recordset.h"

#include "platform/db/ByteArray.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

class RecordsetTest : public platform::db::testing::ScratchDatabaseTest
{
  protected:
    // Prefix for the scratch database names the fixture creates for these tests.
    std::string databasePrefix() const override { return "nvx_db_rs"; }
};

} // namespace

TEST_F(RecordsetTest, StaticReadOnlyReadsAllRowsWithTypedValues)
{
    cnn().execute("create table v (id int primary key, small smallint, usmall smallint unsigned, big bigint, d double, "
                  "n decimal(10,3), "
                  "t varchar(30), ts datetime, dt date, tm time, b varbinary(10), nul int)");
    cnn().execute("insert into v values (1, -3, 65535, 5000000000, 2.5, 12.345, 'héllo', '2024-03-05 14:07:09', "
                  "'2024-03-05', '13:45:00', x'00ff', null), (2, 0, 0, 1, 0, 0, '', null, null, null, null, null)");
    Recordset rs;
    rs.open("select * from v order by id", cnn(), CursorType::Static, LockType::ReadOnly);
    // A static cursor knows its row count up front, unlike the server cursor below, which reports
    // -1.
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_FALSE(rs.bof());
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.fieldCount(), 12u);
    EXPECT_EQ(rs.value("ID").asLong(), 1);
    EXPECT_EQ(rs.value("small").asInteger(), -3);
    // 65535 does not fit a signed 16-bit integer, so the unsigned smallint is read as a long.
    EXPECT_EQ(rs.value("usmall").asLong(), 65535);
    // 5000000000 exceeds the 32-bit range, so it is compared through CDbl rather than asLong.
    EXPECT_EQ(vb::CDbl(rs.value("big")), 5000000000.0);
    EXPECT_EQ(rs.value("d").asDouble(), 2.5);
    EXPECT_EQ(rs.value("n").type(), vb::VarType::Decimal);
    EXPECT_EQ(rs.value("n").asDecimal().toString(), "12.345");
    EXPECT_EQ(rs.value("t").asString(), "héllo");
    EXPECT_EQ(rs.value("ts").asDate().serial, vb::makeDate(2024, 3, 5, 14, 7, 9).serial);
    EXPECT_EQ(rs.value("dt").asDate().serial, vb::makeDate(2024, 3, 5).serial);
    // A time column reads as a date holding only the time-of-day serial, with no date part.
    EXPECT_EQ(rs.value("tm").asDate().serial, vb::timeSerial(13, 45, 0));
    ASSERT_NE(asBytes(rs.value("b")), nullptr);
    EXPECT_EQ(*asBytes(rs.value("b")), (std::vector<uint8_t>{0x00, 0xff}));
    EXPECT_TRUE(rs.field("NUL").value().isNull());
    rs.moveNext();
    EXPECT_EQ(rs.value(0).asLong(), 2);
    // Row 2 keeps null and the empty string apart: ts is null while t is an empty, non-null
    // string.
    EXPECT_TRUE(rs.value("ts").isNull());
    EXPECT_EQ(rs.value("t").asString(), "");
    rs.close();
    // Text beyond the basic plane survives binding and reading.
    const std::string text = "\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9";
    cnn().execute("update v set t = ? where id = 2", {vb::Variant(text)});
    rs.open("select t from v where t = ?", cnn(), {vb::Variant(text)}, CursorType::Static);
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.value(0).asString(), text);
    rs.close();
    rs.open("select * from v order by id", cnn(), CursorType::Static, LockType::ReadOnly);
    rs.moveNext();
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    // Reading a value at eof throws instead of returning a stale or null value.
    EXPECT_THROW(rs.value(0), vb::VbError);
    rs.moveFirst();
    EXPECT_EQ(rs.value(0).asLong(), 1);
    EXPECT_THROW(rs.field("nosuch"), vb::VbError);
    rs.close();
    EXPECT_EQ(rs.state(), ObjectState::Closed);
}

TEST_F(RecordsetTest, TextRoundTripsThroughWideCharactersOnANonUtf8Connection)
{
    cnn().execute("create table w (id int primary key, t varchar(30)) character set utf8mb4");
    Connection latin;
    latin.open(scratch().oleDbByDriver() + "CHARSET=latin1");
    // Both characters exist in latin1, so the round trip must come back byte for byte.
    const std::string text = "caf\xC3\xA9 \xC3\xB1"; // within the connection's character set
    latin.execute("insert into w values (1, ?)", {vb::Variant(text)});
    Recordset rs;
    rs.open("select t, length(t) from w where t = ?", latin, {vb::Variant(text)}, CursorType::Static);
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.value(0).asString(), text);
    rs.close();
    // Reading through the UTF-8 connection proves the latin1 insert stored the proper characters,
    // not bytes reinterpreted.
    rs.open("select t from w", cnn(), CursorType::Static); // the UTF-8 connection sees the same text
    EXPECT_EQ(rs.value(0).asString(), text);
}

TEST_F(RecordsetTest, LongValuesAreReadWholeAcrossPieces)
{
    // Lengths around the first read buffers, with multi-byte characters straddling the piece edges.
    cnn().execute("create table l (id int primary key, t mediumtext, b mediumblob) character set utf8mb4");
    std::vector<std::string> texts;
    for (const size_t length : {511u, 512u, 1023u, 1024u, 1025u, 70000u}) {
        std::string text(length, 'a');
        // Each two-byte character starts at length % 3 and then every 97 bytes, so the multi-byte
        // runs land at different offsets for each length and some cross the 512- and 1024-byte
        // edges.
        for (size_t i = length % 3; i + 2 < text.size(); i += 97) {
            text.replace(i, 2, "\xC3\xA9");
        }
        texts.push_back(std::move(text));
    }
    // The four-byte character starts at byte 511, so it crosses the 512-byte edge; in UTF-16 it is
    // a surrogate pair.
    texts.push_back(std::string(511, 'b') + "\xF0\x9F\x98\x80" + std::string(1000, 'c')); // a surrogate pair split
    for (size_t i = 0; i < texts.size(); ++i) {
        cnn().execute("insert into l values (?, ?, ?)",
                      {vb::Variant(static_cast<int32_t>(i)),
                       vb::Variant(texts[i]),
                       bytesValue(std::vector<uint8_t>(texts[i].begin(), texts[i].end()))});
    }
    Connection latin;
    latin.open(scratch().oleDbByDriver() + "CHARSET=latin1");
    for (Connection* connection : {&cnn(), &latin}) {
        Recordset rs;
        rs.open("select t, b from l order by id", *connection, CursorType::Static);
        for (size_t i = 0; i < texts.size(); ++i, rs.moveNext()) {
            SCOPED_TRACE(texts[i].size());
            ASSERT_FALSE(rs.eof());
            ASSERT_NE(asBytes(rs.value(1)), nullptr);
            EXPECT_EQ(*asBytes(rs.value(1)), std::vector<uint8_t>(texts[i].begin(), texts[i].end()));
            // latin1 cannot hold the four-byte character, so that text is checked only on the
            // UTF-8 connection, while the blob is checked on both.
            if (connection == &cnn() || texts[i].find("\xF0") == std::string::npos) {
                EXPECT_EQ(rs.value(0).asString(), texts[i]);
            }
        }
    }
}

TEST_F(RecordsetTest, DecimalBeyondTheDecimalRangeReadsAsDouble)
{
    Recordset rs;
    rs.open("select cast('-123456789012345678901234567890123.25' as decimal(40,2)), cast(7.5 as decimal(40,2))",
            cnn(),
            CursorType::Static);
    // Forty digits of precision with 33 before the point exceed what Decimal holds, so the value
    // falls back to Double.
    EXPECT_EQ(rs.value(0).type(), vb::VarType::Double);
    EXPECT_DOUBLE_EQ(rs.value(0).asDouble(), -123456789012345678901234567890123.25);
    EXPECT_EQ(rs.value(1).type(), vb::VarType::Decimal);
    // 7.5 fits, so it stays Decimal, and toString drops the second scale digit: 7.5, not 7.50.
    EXPECT_EQ(rs.value(1).asDecimal().toString(), "7.5");
}

TEST_F(RecordsetTest, EmptyResultIsBothBofAndEof)
{
    Recordset rs;
    rs.open("select 1 as x from dual where 1 = 0", cnn(), CursorType::Static, LockType::ReadOnly);
    EXPECT_TRUE(rs.bof());
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(rs.recordCount(), 0);
    // Column metadata is still there when no row is.
    EXPECT_EQ(rs.fieldInfo(0).name, "x");
}

TEST_F(RecordsetTest, ForwardOnlyOnServerCursorStreamsRows)
{
    cnn().execute("create table s (id int primary key)");
    cnn().execute("insert into s values (1), (2), (3)");
    Recordset rs;
    rs.setCursorLocation(CursorLocation::UseServer);
    rs.open("select id from s order by id", cnn());
    // A forward-only server cursor streams rows, so the count is unknown and reported as -1.
    EXPECT_EQ(rs.recordCount(), -1);
    int32_t sum = 0;
    for (; !rs.eof(); rs.moveNext()) {
        sum += rs.value(0).asLong();
    }
    EXPECT_EQ(sum, 6);
    // A forward-only cursor cannot go back to the first row, so moveFirst throws.
    EXPECT_THROW(rs.moveFirst(), vb::VbError);
}
