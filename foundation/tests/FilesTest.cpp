/*
 * Exercises the vb file helpers: atomic whole-file replacement with writeFileAtomic, CRLF line
 * writing with LineWriter, path joining, existence checks, and the sweeps that delete temporary
 * files left by interrupted atomic writes. Each fixture test works in a fresh TempFolder, and
 * entries() counts what the folder holds, so a test can prove that no temporary file remained.
 * crashedSave runs a write that stops before it completes and returns the path of the temporary
 * file it left; the sweep tests pass that file's target or folder to removeAbandonedTempFiles or
 * removeAbandonedTempFilesIn. Failures are checked by their error number through errorOf.
 */
#include "foundation/tests/CrashedSave.h"
#include "foundation/tests/RaisedError.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vb;

namespace {

class Files : public ::testing::Test
{
  protected:
    // Counts only the direct children of the fixture folder, not their contents, so a folder or a
    // link counts as one entry.
    size_t entries() const
    {
        return static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()));
    }

    TempFolder m_tmp;
    // Members initialise in declaration order, so m_tmp must stay above m_dir; the other order
    // would call path() on a folder not yet constructed.
    const std::string m_dir = m_tmp.path();
};

mode_t modeOf(const std::string& path)
{
    // Value-initialised so a failed stat yields mode 0 instead of indeterminate bits, and the
    // comparison then fails visibly.
    struct stat st
    {
    };
    stat(path.c_str(), &st);
    // Keeps only the permission bits and drops the file-type bits, so a regular file created with
    // 0600 compares equal to 0600u.
    return st.st_mode & 0777;
}

} // namespace

TEST_F(Files, AtomicReplacementLeavesOnlyTheNewFile)
{
    const std::string path = m_dir + "/v58237.xml";
    writeFileAtomic(path, "first", 0600);
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);
    // No mode is passed here, so the 0600 check below shows that the replacement took the mode of
    // the file it replaced.
    writeFileAtomic(path, "second\r\n");
    EXPECT_EQ(readFile(path), "second\r\n");
    EXPECT_EQ(modeOf(path), 0600u); // an existing file keeps its mode
    EXPECT_EQ(entries(), 1u);       // no temporary file left behind
    // A write into a folder that does not exist must raise 76 and leave the folder and the
    // existing file unchanged, which the next two checks confirm.
    EXPECT_EQ(errorOf([&] { writeFileAtomic(m_dir + "/missing/x.txt", "x"); }), 76);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(readFile(path), "second\r\n");
}

TEST_F(Files, LineWriterEndsLinesWithCrLfAndAppends)
{
    const std::string path = m_dir + "/a.log";
    {
        LineWriter w(path, LineWriter::Mode::Truncate);
        w.writeLine("one");
        // An empty writeLine still writes the line ending, which produces the blank second line in
        // the expected text.
        w.writeLine("");
        // This block closes explicitly and the next one relies on the destructor, so both paths
        // must flush the text to the file.
        w.close();
    }
    {
        LineWriter w(path, LineWriter::Mode::Append);
        // write adds no line ending, so "two" and the empty writeLine that follows make a single
        // "two\r\n".
        w.write("two");
        w.writeLine("");
    }
    EXPECT_EQ(readFile(path), "one\r\n\r\ntwo\r\n");
    EXPECT_EQ(splitLines(readFile(path)), (std::vector<std::string>{"one", "", "two"}));
    // splitLines accepts a bare LF as well as CRLF, and a last line with no ending still counts as
    // a line.
    EXPECT_EQ(splitLines("a\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(errorOf([&] { LineWriter(m_dir + "/nope/a.log", LineWriter::Mode::Append); }), 76);
    // Reading a missing file raises 53, a different number from the 76 raised when the folder is
    // missing.
    EXPECT_EQ(errorOf([&] { readFile(m_dir + "/absent"); }), 53);
    EXPECT_TRUE(fileExists(path));
    EXPECT_FALSE(fileExists(m_dir + "/absent"));
    EXPECT_FALSE(fileExists(m_dir));       // a folder is not a file
    EXPECT_FALSE(fileExists("/dev/null")); // nor is a device
}

TEST(FilesPath, JoinInsertsOneSeparator)
{
    EXPECT_EQ(joinPath("/data", "x.csv"), "/data/x.csv");
    EXPECT_EQ(joinPath("/data/", "x.csv"), "/data/x.csv");
    setenv("V58237_HOME", "/srv/app", 1);
    // With an empty folder, the join falls back to the V58237_HOME variable; it is unset
    // afterwards so no other test sees it.
    EXPECT_EQ(joinPath("", "x.csv"), "/srv/app/x.csv");
    unsetenv("V58237_HOME");

    EXPECT_EQ(folderOf("/data/x.csv"), "/data");
    // A file at the root gives "/" rather than an empty string, and a bare name gives ".".
    EXPECT_EQ(folderOf("/x.csv"), "/");
    EXPECT_EQ(folderOf("x.csv"), ".");
}

TEST_F(Files, AtomicReplacementKeepsASymbolicLink)
{
    std::filesystem::create_directory(m_dir + "/real");
    const std::string target = m_dir + "/real/v58237.xml";
    writeFileAtomic(target, "first", 0600);
    const std::string link = m_dir + "/v58237.xml";
    // The relative target resolves against the folder that holds the link, so the link points to
    // real/v58237.xml.
    std::filesystem::create_symlink("real/v58237.xml", link);
    // Writing through the link must replace the target and keep the link, so the temporary file is
    // created in real/ and m_dir ends with only two entries.
    writeFileAtomic(link, "second", 0600);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(entries(), 2u); // the link and the folder; the temporary file sits beside the target
}

TEST_F(Files, OnlyTemporaryFilesOfCrashedWritesAreRemoved)
{
    const std::string path = m_dir + "/v58237.xml";
    writeFileAtomic(path, "current", 0600);
    // The abandoned temporary file holds the full content meant for path, so if the sweep left it,
    // a second copy of that content would stay on disk.
    const std::string abandoned = crashedSave(m_dir, [&] { writeFileAtomic(path, "copy with the password", 0600); });
    ASSERT_FALSE(abandoned.empty());
    // A save still running holds its file.
    const std::string inUse = crashedSave(m_dir, [&] { writeFileAtomic(path, "being written", 0600); });
    ASSERT_FALSE(inUse.empty());
    const int fd = ::open(inUse.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The exclusive lock stands for a save still in progress; the sweep has to skip a locked
    // temporary file.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The operator's copies stay, also those named like the temporary files of earlier versions.
    const std::string others[] = {path + ".backup", path + ".orig01", path + ".a1B2c3", m_dir + "/other.xml.a1B2c3"};
    for (const std::string& other : others) {
        writeWholeFile(other, "kept");
    }

    // The lock is held through the whole sweep and released only afterwards.
    removeAbandonedTempFiles(path);
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(inUse));
    for (const std::string& other : others) {
        EXPECT_TRUE(std::filesystem::exists(other)) << other;
    }
    EXPECT_EQ(readFile(path), "current");
}

TEST_F(Files, AnEmptyTemporaryFileIsRemovedOnceNoWriterCanStillBeAboutToLockIt)
{
    // A crash between a write's creating its file and locking it leaves the file empty and unlocked.
    const std::string path = m_dir + "/v58237.xml";
    // These names take the form "<target>.~v58237-tmp-<suffix>". Each one is created empty and
    // unlocked, like a file left by a crash just after it was created.
    const std::string fresh = path + ".~v58237-tmp-Fr35h1";
    const std::string old = path + ".~v58237-tmp-0ld3r1";
    const std::string held = path + ".~v58237-tmp-He1d01";
    for (const std::string& file : {fresh, old, held}) {
        writeWholeFile(file, "");
    }
    // Two minutes back; fresh keeps its creation time, so only old and held have been idle that
    // long.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
    std::filesystem::last_write_time(old, longAgo);
    std::filesystem::last_write_time(held, longAgo);
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    removeAbandonedTempFiles(path);
    ::close(fd);
    // fresh stays because a writer may still be about to lock it, and held stays because it is
    // locked; only old, which is both stale and unlocked, is removed.
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(held));
}

TEST_F(Files, AFolderSweepRemovesTheCrashedWritesOfEveryFileInIt)
{
    const std::string journal = m_dir + "/v58237-1-a-0.csvjournal";
    const std::string handle = m_dir + "/v58237.log_handle";
    // The temporary files of two different targets in the same folder, both of which the folder
    // sweep must find.
    const std::string crashed[] = {
        crashedSave(m_dir, [&] { writeFileAtomic(journal, "FILE\tA\t0\tout.csv\tside"); }),
        crashedSave(m_dir, [&] { writeFileAtomic(handle, "/var/log/x.log"); }),
    };
    const std::string others[] = {
        m_dir + "/out.csv.backup", m_dir + "/.~v58237-tmp-a1B2c3", m_dir + "/out.csv.~v58237-tmp-a1B2"};
    for (const std::string& other : others) {
        writeWholeFile(other, "kept");
    }

    removeAbandonedTempFilesIn(m_dir);
    for (const std::string& file : crashed) {
        // crashedSave returns an empty path when no temporary file was left, and the exists check
        // below would then prove nothing.
        ASSERT_FALSE(file.empty());
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    for (const std::string& other : others) {
        EXPECT_TRUE(std::filesystem::exists(other)) << other;
    }
}
