/*
 * Exercises BLOB_IO's storage of local files into NVXROOT.FILES against a live database set up by
 * TargetDbFixture. Each test gets its own directory name, and every row under it is deleted at
 * tear-down; writeLocal creates the input files in the app folder. The tests check that storing
 * under the same directory and file name twice updates a single row whatever the letter case, that
 * bytes such as NUL, CR/LF and 0xFF come back unchanged, and that a missing file, an unreachable
 * server or a refused row gives false and "-1" rather than an exception.
 */
#include "target/BLOB_IO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "platform/db/ByteArray.h"
#include "platform/db/Recordset.h"
#include "foundation/vb/Text.h"
#include "target/tests/TargetDbFixture.h"

namespace {

class StoredFiles : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        // When the fixture skips, m_dir stays empty and no cleanup statement is queued.
        if (IsSkipped()) {
            return;
        }
        m_dir = facility("TGTDIR");
        // The cleanup matches on the directory name, so it removes every row the test stored under
        // m_dir, whatever its ID.
        atTearDown("delete from NVXROOT.FILES where DIRNAME = '" + m_dir + "'");
    }

    std::string writeLocal(const std::string& name, const std::string& content)
    {
        const std::string path = appFolder() + "/" + name;
        // Binary mode keeps "\r\n" as two bytes. The temporary stream is flushed and closed at the
        // end of this statement, before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string m_dir;
};

} // namespace

TEST_F(StoredFiles, FileRoundTripsAndASecondStoreReplacesIt)
{
    // The explicit length of 13 keeps the embedded NUL and the bytes after it, which a C-string
    // constructor would drop.
    const std::string binary("head\0\r\n\xff tail", 13);
    const std::string path = writeLocal("package.xml", binary);
    std::string first;
    // The directory is stored lower-cased and the name holds an apostrophe. The second store
    // passes the upper-cased forms and still reaches this row, so names match without regard to
    // case and the quote is kept as data.
    ASSERT_TRUE(target::BLOB_IO::BLOBPutFileOK(path, vb::LCase(m_dir), "o'brien.xml", first));
    EXPECT_NE(first, "-1");

    writeLocal("package.xml", "second");
    std::string second;
    ASSERT_TRUE(target::BLOB_IO::BLOBPutFileOK(path, m_dir, "O'BRIEN.XML", second));
    EXPECT_EQ(second, first) << "the same names update the row";

    platform::db::Recordset rs;
    rs.open("select ID, FILENAME, FILEDATA, AUDITUSER from NVXROOT.FILES where DIRNAME = ?",
            admin(),
            {vb::Variant(m_dir)},
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(std::to_string(vb::CLng(rs.value("ID"))), first);
    EXPECT_EQ(vb::Concat(rs.value("FILENAME")), "O'BRIEN.XML");
    const auto* bytes = platform::db::asBytes(rs.value("FILEDATA"));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second");
    // This is the audit user stored when no other user has been detected.
    EXPECT_EQ(vb::Concat(rs.value("AUDITUSER")), "VIA_V58237");
    rs.close();

    int32_t id = 0;
    const std::string binaryPath = writeLocal("bin.dat", binary);
    // Passing true as the fourth argument has the local file deleted once it is stored, as the
    // next assertion checks.
    ASSERT_TRUE(target::BLOB_IO::BLOBPutFile(binaryPath, m_dir, "bin.dat", true, false, id));
    EXPECT_FALSE(std::filesystem::exists(binaryPath)) << "deleted after storing";
    rs.open("select FILEDATA from NVXROOT.FILES where ID = ?",
            admin(),
            {vb::Variant(id)},
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    bytes = platform::db::asBytes(rs.value(0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), binary);
}

TEST_F(StoredFiles, MissingLocalFileOrUnreachableTargetGivesFalse)
{
    std::string result = "unset";
    // The result is overwritten with "-1" even though the local file never existed.
    EXPECT_FALSE(target::BLOB_IO::BLOBPutFileOK(appFolder() + "/absent.xml", m_dir, "absent.xml", result));
    EXPECT_EQ(result, "-1");
    // Port 1 on the local host with a 2-second timeout makes the connection fail fast rather than
    // hang.
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "127.0.0.1:1");
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "2");
    const std::string path = writeLocal("x.xml", "x");
    EXPECT_FALSE(target::BLOB_IO::BLOBPutFileOK(path, m_dir, "x.xml", result));
    EXPECT_EQ(result, "-1");
}

TEST_F(StoredFiles, ADatabaseErrorAfterOpeningGivesFalseInsteadOfRaising)
{
    const std::string path = writeLocal("x.xml", "x");
    std::string result = "unset";
    bool ok = true;
    // FILENAME holds 255 characters: the strict server refuses the row.
    EXPECT_NO_THROW(ok = target::BLOB_IO::BLOBPutFileOK(path, m_dir, std::string(300, 'n'), result));
    // The server error raised after the connection opened is caught inside BLOBPutFileOK and
    // reported only through the false return and "-1".
    EXPECT_FALSE(ok);
    EXPECT_EQ(result, "-1");
}
