/*
 * Exercises editing through Recordset on a scratch database, checking every change with a separate
 * static count query on the same connection. SetUp creates FILES, with an auto-increment ID and a
 * longblob column, and runs, which has no primary key. The tests drive addNew, field assignment,
 * update, cancelUpdate, deleteRecord, moves and close. They cover reading back a generated key,
 * saving an edit by moving on, matching rows on their original values when no key exists,
 * reporting a row changed by another statement, and refusing edits when read-only. A last test
 * loads a file into a Stream and expects a missing one to fail.
 */
#include "platform/db/ByteArray.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Stream.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace platform::db;

namespace {

class UpdatableRecordsetTest : public platform::db::testing::ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_db_upd"; }

    // The base SetUp may skip the test; the early return means the tables are only created when
    // the test goes on to run.
    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // ID is generated by the server and read back by storeFile after an insert; FILEDATA is a
        // longblob so the 100000-byte contents in the first test fit.
        cnn().execute("create table FILES (ID int auto_increment primary key, DIRNAME varchar(64) not null, "
                      "FILENAME varchar(64) not null, AUDITUSER varchar(50), AUDITTIMESTAMP datetime, "
                      "FILEDATA longblob)");
        // Without a key, an update has to find its row by the values it was read with, which
        // TableWithoutPrimaryKeyMatchesOnOriginalValues relies on.
        cnn().execute("create table runs (interface_id int not null, FileName varchar(50) not null, "
                      "LASTRUN datetime, WorkStation varchar(50))"); // no primary key
    }

    // Returns the first column of the first row as a long, so it only suits single-value queries
    // such as count(*).
    long count(const std::string& sql)
    {
        Recordset rs;
        rs.open(sql, cnn(), CursorType::Static);
        return vb::CLng(rs.value(0));
    }

    // The store-a-file sequence: insert when the row is missing, else replace its contents.
    int32_t storeFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& data)
    {
        Recordset rs;
        // A keyset cursor with optimistic locking lets the same recordset either insert or update;
        // dir and name bind to the two placeholders in order.
        rs.open("SELECT * FROM FILES WHERE DIRNAME = ? AND FILENAME = ?",
                cnn(),
                {vb::Variant(dir), vb::Variant(name)},
                CursorType::Keyset,
                LockType::Optimistic);
        // An empty result means no such file yet: addNew starts an insert, and only then are the
        // two lookup columns set; otherwise the found row is edited in place.
        if (rs.eof()) {
            rs.addNew();
            rs.field("DIRNAME") = vb::Variant(dir);
            rs.field("FILENAME") = vb::Variant(name);
        }
        rs.field("AUDITUSER") = vb::Variant("VIA_V58237");
        rs.field("AUDITTIMESTAMP") = vb::Variant(vb::makeDate(2024, 3, 5, 10, 0, 0));
        rs.field("FILEDATA") = bytesValue(data);
        rs.update();
        // Read before close, after update, so it yields the key the server generated for a new
        // row; the lower-case "id" still finds ID, so field lookup ignores case.
        const int32_t id = vb::CLng(rs.value("id"));
        rs.close();
        return id;
    }
};

} // namespace

// Two different names insert two rows, so the second key follows the first (id 7 gives 8); storing
// A.CHM again must find row 7 and replace its data, leaving the count at 2.
TEST_F(UpdatableRecordsetTest, InsertReadsBackAutoIncrementAndSecondStoreUpdatesTheSameRow)
{
    const std::vector<uint8_t> first{1, 2, 3, 0, 255};
    const int32_t id = storeFile("HELP", "A.CHM", first);
    EXPECT_GT(id, 0);
    const int32_t other = storeFile("HELP", "B.CHM", {9});
    EXPECT_EQ(other, id + 1);

    std::vector<uint8_t> second(100000);
    for (size_t i = 0; i < second.size(); ++i) {
        // i * 7 wraps modulo 256, so the data holds zero bytes and repeats: i = 37 gives 259,
        // stored as 3.
        second[i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_EQ(storeFile("HELP", "A.CHM", second), id);
    EXPECT_EQ(count("select count(*) from FILES"), 2);

    Recordset rs;
    rs.open("select FILEDATA, AUDITTIMESTAMP from FILES where ID = ?", cnn(), {vb::Variant(id)}, CursorType::Static);
    // asBytes gives null for a non-binary value; the assert stops the test before the dereference
    // below.
    ASSERT_NE(asBytes(rs.value(0)), nullptr);
    EXPECT_EQ(*asBytes(rs.value(0)), second);
    EXPECT_EQ(rs.value(1).asDate().serial, vb::makeDate(2024, 3, 5, 10, 0, 0).serial);
}

TEST_F(UpdatableRecordsetTest, UpdateByKeyDeleteAndCancel)
{
    cnn().execute("insert into FILES (DIRNAME, FILENAME) values ('D', 'one'), ('D', 'two'), ('D', 'three')");
    Recordset rs;
    rs.open("select ID, DIRNAME, FILENAME, AUDITUSER from FILES order by ID",
            cnn(),
            CursorType::Static,
            LockType::Optimistic);
    ASSERT_EQ(rs.recordCount(), 3);

    // Assigning a field starts an edit; cancelUpdate puts the old null back and nothing reaches
    // the table.
    rs.field("AUDITUSER") = vb::Variant("x");
    EXPECT_EQ(rs.editMode(), EditMode::InProgress);
    rs.cancelUpdate();
    EXPECT_TRUE(rs.value("AUDITUSER").isNull());
    EXPECT_EQ(count("select count(*) from FILES where AUDITUSER is not null"), 0);

    rs.moveNext(); // "two"
    rs.field("FILENAME") = vb::Variant("zwei");
    rs.moveNext(); // moving on saves the edit
    EXPECT_EQ(count("select count(*) from FILES where FILENAME = 'zwei'"), 1);

    // Deleting the last of three rows leaves the recordset at eof, and its count drops to 2 along
    // with the table's.
    rs.deleteRecord(); // "three"
    EXPECT_EQ(count("select count(*) from FILES"), 2);
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(rs.recordCount(), 2);

    rs.moveFirst();
    rs.field("FILENAME") = vb::Variant("one"); // the same value: a found row, not an error
    rs.update();

    // An insert cancelled before update adds nothing, to the recordset or to the table.
    rs.addNew();
    rs.field("DIRNAME") = vb::Variant("D");
    rs.field("FILENAME") = vb::Variant("four");
    rs.cancelUpdate();
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(count("select count(*) from FILES"), 2);
}

// Neither close nor destruction with an edit pending may write the row: the table stays empty in
// both cases.
TEST_F(UpdatableRecordsetTest, CloseDropsAPendingEditSilently)
{
    {
        Recordset rs;
        // ID = 0 matches no row, so the recordset opens empty before addNew.
        rs.open("select * from FILES where ID = 0", cnn(), CursorType::Static, LockType::Pessimistic);
        rs.addNew();
        rs.field("DIRNAME") = vb::Variant("D");
        rs.field("FILENAME") = vb::Variant("pending");
        rs.close();
    }
    {
        Recordset rs;
        rs.open("select * from FILES", cnn(), CursorType::Static, LockType::Optimistic);
        rs.addNew();
        rs.field("DIRNAME") = vb::Variant("D");
        rs.field("FILENAME") = vb::Variant("left open");
    } // destroyed with the edit pending
    EXPECT_EQ(count("select count(*) from FILES"), 0);
}

TEST_F(UpdatableRecordsetTest, TableWithoutPrimaryKeyMatchesOnOriginalValues)
{
    // The two rows differ only in FileName, so an update matched on original values must change
    // PLANT2 alone, and PLANT1 keeps the old LASTRUN.
    cnn().execute("insert into runs values (4, 'PLANT1', '2024-03-01 00:00:00', null), "
                  "(4, 'PLANT2', '2024-03-01 00:00:00', null)");
    Recordset rs;
    rs.open("Select interface_id, FileName, LASTRUN, WorkStation from runs where interface_id = 4 and filename = ?",
            cnn(),
            {vb::Variant("PLANT2")},
            CursorType::Static,
            LockType::Optimistic);
    ASSERT_FALSE(rs.eof());
    // The column names are spelled in other cases than in the table.
    rs.field("lastrun") = vb::Variant(vb::makeDate(2024, 3, 5, 10, 0, 0));
    rs.field("WORKSTATION") = vb::Variant("host1");
    rs.update();
    EXPECT_EQ(count("select count(*) from runs where LASTRUN = '2024-03-05 10:00:00' and WorkStation = 'host1'"), 1);
    EXPECT_EQ(count("select count(*) from runs where LASTRUN = '2024-03-01 00:00:00'"), 1);
}

TEST_F(UpdatableRecordsetTest, RowChangedUnderneathIsReportedNotLost)
{
    cnn().execute("insert into runs values (1, 'A', null, 'w1')");
    Recordset rs;
    rs.open("select * from runs", cnn(), CursorType::Static, LockType::Optimistic);
    // The row changes under the open recordset, so its original WorkStation no longer matches;
    // update throws, and the edit stays in progress instead of being dropped.
    cnn().execute("update runs set WorkStation = 'w2'");
    rs.field("FileName") = vb::Variant("B");
    EXPECT_THROW(rs.update(), DbError);
    EXPECT_EQ(rs.editMode(), EditMode::InProgress);
}

TEST_F(UpdatableRecordsetTest, ReadOnlyRecordSetRefusesEdits)
{
    cnn().execute("insert into runs values (1, 'A', null, null)");
    Recordset rs;
    rs.open("select * from runs", cnn(), CursorType::Static, LockType::ReadOnly);
    try {
        // Assigning to a field of a read-only recordset raises error 3251; addNew is refused as
        // well.
        rs.field(0) = vb::Variant(int32_t(2));
        FAIL();
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, 3251);
    }
    EXPECT_THROW(rs.addNew(), vb::VbError);
}

TEST(Stream, LoadsAFileAndReportsAMissingOne)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "nvx_stream_test.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // The count of 3 is given because the data starts with a NUL byte, and the 0xff byte
        // checks that nothing is read as signed or as text.
        out.write("\0\x01\xff", 3);
    }
    Stream s;
    s.open();
    s.loadFromFile(path.string());
    EXPECT_EQ(s.read(), (std::vector<uint8_t>{0, 1, 255}));
    s.close();
    std::filesystem::remove(path);
    // After the file is removed, loading it again must fail with FileNotFound.
    try {
        s.loadFromFile(path.string());
        FAIL();
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, vb::err::FileNotFound);
    }
}
