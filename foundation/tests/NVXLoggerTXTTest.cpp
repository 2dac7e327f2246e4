/*
 * Tests NVXLoggerTXT, a text log that opens a dated file on its first written line, prefixes each
 * line with the clock time, starts a new file on the first line after midnight, can record the
 * current file's path in a handle file, and deletes old files from its folder. The LogTest fixture
 * points V58237_HOME at a temporary home, sets the zone to UTC and replaces vb's clock with m_now,
 * so file names and line times are predictable; setNow moves time between calls. A buffer length
 * of 1 writes each line at once, so files can be read back right away. LSM_Init and LSM_Run drive
 * the cleanup, and the static file helpers are tested on their own.
 */
#include "foundation/NVXLoggerTXT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/tests/TempFolder.h"

using foundation::NVXLoggerTXT;
namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::setenv("V58237_HOME", m_home.path().c_str(), 1);
        setNow(vb::makeDate(2024, 3, 7, 14, 5, 9));
        // The clock reads m_now on every call, so a later setNow takes effect.
        vb::setClock([this] { return m_now; });
        m_folder = m_home.file("Logs");
        m_log.setLogPath(m_folder);
        m_log.setPostfix("_interactive");
        m_log.setEnabled(true);
        m_log.setBufferLength(1);
    }
    // Restores the default clock so no other test is left on the fixed time.
    void TearDown() override { vb::setClock({}); }

    void setNow(vb::VbDate now) { m_now = now; }
    std::string logFile(const std::string& name) const { return m_folder + "/" + name; }

    // Gives the file a last-write time on the test clock (the zone is UTC here).
    static void setFileTime(const std::string& path, vb::VbDate when)
    {
        // The day-count serial is shifted by the constant offset and scaled at 86400 seconds per
        // day, then rounded rather than truncated, so a serial just below a whole second does not
        // lose that second.
        auto seconds = static_cast<time_t>(std::llround((when.serial - 25569.0) * 86400.0));
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // Sets the access and modification times to the same value; flags 0 follows a link to its
        // target.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Declared first, so the zone is in place before the other members are built and is restored
    // only after the log is destroyed.
    ScopedTimeZone m_zone{"UTC"};
    TempFolder m_home;
    std::string m_folder;
    vb::VbDate m_now;
    NVXLoggerTXT m_log;
};

} // namespace

TEST_F(LogTest, FileNameCarriesTheOpeningTimeAndLinesTheirTime)
{
    m_log.setPrefix("svc_");
    m_log.WriteLog("first");
    setNow(vb::makeDate(2024, 3, 7, 14, 6, 0));
    m_log.WriteLog("second");
    m_log.WriteLog("third");
    // The name is the prefix, then month_day_year__hour_minute_second of the first line, then the
    // postfix; the later lines at 14:06 go into the same file.
    const std::string path = logFile("svc_03_07_2024__14_05_09_interactive.log");
    EXPECT_EQ(m_log.currentFile(), path);
    EXPECT_EQ(readWholeFile(path), "14:05:09 : first\n14:06:00 : second\n14:06:00 : third\n");
}

TEST_F(LogTest, VerbosityGatesLinesWithTheLevelClampedToZeroToNine)
{
    struct Case
    {
        const char* name;
        int16_t verbosity;
        int level;
        bool written;
    };
    // The level is clamped to 0..9 before it is compared with the verbosity; level 12 becomes 9,
    // so it is refused at verbosity 8 and written at 9.
    const Case cases[] = {
        {"negative level is 0", 0, -4, true},
        {"level at verbosity", 3, 3, true},
        {"level above verbosity", 3, 4, false},
        {"level 12 is 9, above 8", 8, 12, false},
        {"level 12 is 9, at 9", 9, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NVXLoggerTXT log;
        // Each case gets its own folder, v0 to v4 by its index in cases, so the files of different
        // cases never mix.
        log.setLogPath(m_home.file(std::string("v") + std::to_string(&c - cases)));
        log.setEnabled(true);
        log.setBufferLength(1);
        log.setVerbosity(c.verbosity);
        EXPECT_EQ(log.wouldWrite(c.level), c.written);
        log.WriteLog("line", c.level);
        EXPECT_EQ(readWholeFile(log.currentFile()), c.written ? "14:05:09 : line\n" : "");
    }
}

TEST_F(LogTest, DisabledLogCreatesNoFile)
{
    m_log.setEnabled(false);
    m_log.WriteLog("nothing");
    EXPECT_FALSE(m_log.wouldWrite(0));
    // Not even an empty file appears in the folder.
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(LogTest, FirstLineAfterMidnightOpensANewFileNamingThePreviousOne)
{
    // With the assertion on, the handle file holds the current log path and a newline, and it is
    // rewritten when the file changes.
    m_log.setLogHandleAssertion(true);
    setNow(vb::makeDate(2024, 3, 7, 23, 59, 59));
    m_log.WriteLog("before midnight");
    const std::string first = m_log.currentFile();
    EXPECT_EQ(readWholeFile(NVXLoggerTXT::handleFilePath()), first + "\n");

    setNow(vb::makeDate(2024, 3, 8, 0, 0, 1));
    m_log.WriteLog("after midnight");
    const std::string second = logFile("03_08_2024__00_00_01_interactive.log");
    EXPECT_EQ(m_log.currentFile(), second);
    EXPECT_EQ(readWholeFile(first), "23:59:59 : before midnight\n");
    EXPECT_EQ(readWholeFile(second),
              "00:00:01 : Previous log file for this session = " + first + "\n00:00:01 : after midnight\n");
    EXPECT_EQ(readWholeFile(NVXLoggerTXT::handleFilePath()), second + "\n");
}

TEST_F(LogTest, HandleFileIsWrittenOnlyWhenAsserted)
{
    m_log.WriteLog("x");
    EXPECT_FALSE(fs::exists(NVXLoggerTXT::handleFilePath()));
    // The handle file sits in the home folder, not in the Logs folder.
    EXPECT_EQ(fs::path(NVXLoggerTXT::handleFilePath()).parent_path(), fs::path(m_home.path()));
}

TEST_F(LogTest, AssertVerbosityNamesLevelAndDate)
{
    m_log.setVerbosity(3);
    m_log.AssertVerbosity();
    // The date is written as month/day/year without leading zeros.
    EXPECT_EQ(readWholeFile(m_log.currentFile()), "14:05:09 : [Log Verbosity is set to 3, Log Date is 3/7/2024]\n");
}

TEST_F(LogTest, CleanUpKeepDaysAreClampedAndTheFolderNamedAsTheFileSystemSpellsIt)
{
    struct Case
    {
        int keepDays;
        const char* shown;
    };
    // Keep days below 7 rise to 7 and those above 1000 fall to 1000; each call writes one line to
    // the current file.
    for (const Case& c : {Case{3, "7"}, Case{7, "7"}, Case{1000, "1000"}, Case{5000, "1000"}}) {
        SCOPED_TRACE(c.keepDays);
        m_log.LSM_Init(c.keepDays);
    }
    // The folder ends in "Logs": an upper-cased or lower-cased name would not be found by a shell.
    EXPECT_EQ(readWholeFile(m_log.currentFile()),
              "14:05:09 : Logs in '" + m_folder + "' will be removed after they are older than 7 days.\n" +
                  "14:05:09 : Logs in '" + m_folder + "' will be removed after they are older than 7 days.\n" +
                  "14:05:09 : Logs in '" + m_folder + "' will be removed after they are older than 1000 days.\n" +
                  "14:05:09 : Logs in '" + m_folder + "' will be removed after they are older than 1000 days.\n");
}

TEST_F(LogTest, CleanUpRemovesOldFilesOfTheRealFolderOncePerClockHour)
{
    m_log.LSM_Init(7);
    const std::string current = m_log.currentFile();
    const vb::VbDate now = m_now;
    // Writes size bytes and moves the file's time back by ageDays.
    auto makeFile = [&](const std::string& name, size_t size, double ageDays) {
        writeWholeFile(logFile(name), std::string(size, 'x'));
        setFileTime(logFile(name), vb::VbDate(now.serial - ageDays));
    };
    // old.log (3072 bytes) and other.txt (1024 bytes) are both older than 7 days, whatever their
    // extension, so 4096 bytes are freed, shown as 4.00 kB. At 6.9 days recent.log stays, and the
    // hidden file and the folder are skipped despite their age.
    makeFile("old.log", 3072, 8);
    makeFile("other.txt", 1024, 7.01);
    makeFile("recent.log", 10, 6.9);
    makeFile(".hidden", 10, 30);
    fs::create_directory(logFile("olddir"));
    setFileTime(logFile("olddir"), vb::VbDate(now.serial - 30));

    m_log.LSM_Run();
    EXPECT_FALSE(fs::exists(logFile("old.log")));
    EXPECT_FALSE(fs::exists(logFile("other.txt")));
    for (const char* kept : {"recent.log", ".hidden", "olddir"}) {
        EXPECT_TRUE(fs::exists(logFile(kept))) << kept;
    }
    std::string text = readWholeFile(current);
    EXPECT_NE(text.find("14:05:09 : Removed 2 logs. Freed 4.00 kB of disk space.\n"), std::string::npos) << text;

    // Same clock hour: not due. Next hour: due again.
    makeFile("later.log", 10, 9);
    // 14:59:59 is still in hour 14, as the first run was, so no cleanup is due; 15:00:00 starts a
    // new hour and the run goes ahead.
    setNow(vb::makeDate(2024, 3, 7, 14, 59, 59));
    m_log.LSM_Run();
    EXPECT_TRUE(fs::exists(logFile("later.log")));
    setNow(vb::makeDate(2024, 3, 7, 15, 0, 0));
    m_log.LSM_Run();
    EXPECT_FALSE(fs::exists(logFile("later.log")));
}

TEST_F(LogTest, CleanUpThatDeletesNothingWritesNoLine)
{
    m_log.LSM_Init(7);
    const std::string before = readWholeFile(m_log.currentFile());
    m_log.LSM_Run();
    // A run that deletes nothing adds no line to the log.
    EXPECT_EQ(readWholeFile(m_log.currentFile()), before);
}

TEST_F(LogTest, FileFactsAreSixtyFourBitAndSafeOnMissingFiles)
{
    const std::string big = m_home.file("big.bin");
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 5 GiB is beyond the 32-bit range, so a narrower size type would give a wrong result.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0); // sparse: no disk space used
    ::close(fd);
    EXPECT_EQ(NVXLoggerTXT::GetFileSizeInBytes(big), 5LL << 30);
    // A missing file gives a size of 0.
    EXPECT_EQ(NVXLoggerTXT::GetFileSizeInBytes(m_home.file("missing")), 0);

    setFileTime(big, vb::makeDate(2020, 1, 2, 3, 4, 5));
    EXPECT_EQ(NVXLoggerTXT::GetLastModifiedFileTime(big).serial, vb::makeDate(2020, 1, 2, 3, 4, 5).serial);
    // A missing file gives the current clock time.
    EXPECT_EQ(NVXLoggerTXT::GetLastModifiedFileTime(m_home.file("missing")).serial, m_now.serial);

    EXPECT_TRUE(NVXLoggerTXT::KillFileAndDiscardError(big));
    // The second delete finds no file and returns false instead of raising.
    EXPECT_FALSE(NVXLoggerTXT::KillFileAndDiscardError(big));
}

TEST_F(LogTest, OnlyARegularFileAtTheNameIsALogAndNothingElseIsWaitedOn)
{
    const std::string path = logFile("03_07_2024__14_05_09_interactive.log");
    // Set by one case only and closed at the end of each pass.
    int reader = -1;
    struct Case
    {
        const char* name;
        std::function<void()> place;
        bool refused;
    };
    const Case cases[] = {
        {"a pipe nobody reads", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
        {"a pipe with a reader",
         [&] {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // O_NONBLOCK keeps this open from waiting for a writer.
             reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         true},
        {"a folder", [&] { fs::create_directory(path); }, true},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", path); }, true},
        {"a file already there", [&] { writeWholeFile(path, "13:00:00 : earlier\n"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left at this name.
        fs::remove_all(path);
        c.place();
        NVXLoggerTXT log;
        log.setLogPath(m_folder);
        log.setPostfix("_interactive");
        log.setEnabled(true);
        log.WriteLog("line");
        log.closeLog();
        if (c.refused) {
            // On refusal, the reason is kept and no file counts as current.
            EXPECT_EQ(log.refusal(), "Unable to open the log file " + path + ": not a regular file.");
            EXPECT_EQ(log.currentFile(), "");
        } else {
            EXPECT_EQ(log.refusal(), "");
            // An existing regular file is appended to, not replaced.
            EXPECT_EQ(readWholeFile(path), "13:00:00 : earlier\n14:05:09 : line\n");
        }
        if (reader >= 0) {
            char byte = 0;
            // A read of 0 bytes, with no writer left and nothing in the pipe, shows that the log
            // sent nothing into the pipe.
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
            ::close(reader);
            reader = -1;
        }
    }
}
