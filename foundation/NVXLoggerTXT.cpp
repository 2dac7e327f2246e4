/*
 * Writes time-stamped lines to a log file named from a prefix, the opening time and a postfix,
 * opened on the first WriteLog while enabled. openFile refuses anything but a regular file and
 * picks unbuffered or fully buffered output from the buffer length; writeLine switches to a new
 * file when the day changes and reuses a stamp within one second. LSM_Init arms the clean-up, and
 * LSM_Run, at most once per clock hour, deletes regular files in the log folder older than the
 * kept days. With handle assertion on, each opened file's path is written to the handle file.
 */
#include "foundation/NVXLoggerTXT.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

vb::VbDate dayOf(vb::VbDate d)
{
    // Drops the fraction of the serial, so two moments of one day give equal values.
    return vb::VbDate(std::floor(d.serial));
}

// Opens the file for appending without waiting on it: a pipe without a reader would hold the process
// at open, and nothing but a regular file is a log. refusal receives why a file at the name was refused.
std::FILE* openRegularFile(const std::string& path, std::string& refusal)
{
    refusal.clear();
    // O_NONBLOCK keeps open from waiting on a pipe without a reader; O_CREAT makes a missing log a
    // new empty file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat st
    {
    };
    // A pipe without a reader fails the open itself.
    const bool known = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    if (known && !S_ISREG(st.st_mode)) {
        refusal = "Unable to open the log file " + path + ": not a regular file.";
    }
    std::FILE* file = nullptr;
    if (fd >= 0 && known && refusal.empty()) {
        const int flags = ::fcntl(fd, F_GETFL);
        // Blocking mode is restored before the stream is made, so writes run in ordinary blocking
        // mode.
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
            file = ::fdopen(fd, "ab");
        }
    }
    // The descriptor is closed whenever no stream took ownership of it.
    if (!file && fd >= 0) {
        ::close(fd);
    }
    return file;
}

} // namespace

NVXLoggerTXT::NVXLoggerTXT()
    : m_logPath(vb::joinPath(vb::AppInfo::path(), "log"))
{
}

NVXLoggerTXT::~NVXLoggerTXT() = default;

bool NVXLoggerTXT::wouldWrite(int level) const
{
    // Levels outside 0..9 are clamped: 12 is tested as 9, -1 as 0.
    return m_enabled && m_verbosity >= std::clamp(level, 0, 9);
}

void NVXLoggerTXT::WriteLog(const std::string& what, int level)
{
    if (!m_enabled) {
        return;
    }
    if (!m_file) {
        // Opens the file even when this line's level will not be written.
        openFile();
    }
    if (m_verbosity >= std::clamp(level, 0, 9)) {
        writeLine(what);
    }
}

void NVXLoggerTXT::AssertVerbosity()
{
    WriteLog("[Log Verbosity is set to " + std::to_string(m_verbosity) + ", Log Date is " +
             vb::ShortDateText(vb::Today()) + "]");
}

void NVXLoggerTXT::closeLog()
{
    // Clearing m_filePath lets the next WriteLog open a new file named from its own time.
    if (m_enabled && m_file) {
        m_file.reset();
        m_filePath.clear();
    }
}

void NVXLoggerTXT::setLogPath(const std::string& path)
{
    m_logPath = path;
    std::error_code ec;
    // Only the last folder level is created; a failure is ignored and shows later as no file
    // opening.
    fs::create_directory(path, ec);
}

std::string NVXLoggerTXT::handleFilePath()
{
    return vb::joinPath(vb::AppInfo::path(), vb::AppInfo::exeName() + ".log_handle");
}

void NVXLoggerTXT::openFile()
{
    vb::VbDate now = vb::Now();
    // Seconds in the name make each opening a separate file; two openings within one second share
    // a name and append.
    std::string path =
        vb::joinPath(m_logPath, m_prefix + vb::FormatDate(now, "mm_dd_yyyy__hh_nn_ss") + m_postfix + ".log");
    std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(path, m_refusal));
    if (!file) {
        // m_file stays empty, so the next WriteLog tries again.
        return;
    }
    // One line is handed over in one call, so an unbuffered stream still writes whole lines.
    m_unbuffered = m_bufferLength <= 1;
    if (m_unbuffered) {
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
    } else {
        std::setvbuf(file.get(), nullptr, _IOFBF, static_cast<size_t>(m_bufferLength));
    }
    m_file = std::move(file);
    m_filePath = path;
    // Recorded so writeLine can spot the first line of a new day.
    m_fileDay = dayOf(now);
    if (m_logHandleAssertion) {
        writeHandleFile();
    }
}

void NVXLoggerTXT::writeHandleFile() const
{
    // Replaced in one step: the monitor may read it at any moment. A write cut short by a crash left
    // its temporary file beside it.
    vb::removeAbandonedTempFiles(handleFilePath());
    vb::trap([&] { vb::writeFileAtomic(handleFilePath(), m_filePath + "\n"); }, [](int32_t, const std::string&) {});
}

void NVXLoggerTXT::writeLine(const std::string& what)
{
    if (!m_file) {
        return;
    }
    vb::VbDate now = vb::Now();
    // On a new day the file is closed and WriteLog opens one named from the current time, whose
    // first line names the previous file.
    if (dayOf(now).serial != m_fileDay.serial) {
        std::string previous = m_filePath;
        closeLog();
        WriteLog("Previous log file for this session = " + previous);
        // The reopen can fail; the line is then dropped.
        if (!m_file) {
            return;
        }
        now = vb::Now();
    }
    // The stamp text is rebuilt only when the time differs from the last line's.
    if (m_stamp.empty() || now.serial != m_stampTime.serial) {
        m_stampTime = now;
        m_stamp = vb::FormatDate(now, "hh:nn:ss") + " : ";
    }
    m_line.assign(m_stamp).append(what).append("\n");
    if (!m_unbuffered) {
        std::fwrite(m_line.data(), 1, m_line.size(), m_file.get());
        return;
    }
    // Unbuffered, the stream would only add its own lock and copy to the one write per line. A full disk
    // loses the line, as the stream would.
    (void)vb::writeAll(::fileno(m_file.get()), m_line);
}

void NVXLoggerTXT::LSM_Init(int keepDays)
{
    // keepDays is clamped to 7..1000, so 3 becomes 7.
    m_keepDays = static_cast<int16_t>(std::clamp(keepDays, 7, 1000));
    m_cleanupFolder = m_logPath;
    // Reset so an earlier run's hour does not hold back the next LSM_Run.
    m_lastCleanupHour = vb::VbDate();
    m_cleanupStarted = true;
    WriteLog("Logs in '" + m_cleanupFolder + "' will be removed after they are older than " +
             std::to_string(m_keepDays) + " days.");
}

void NVXLoggerTXT::LSM_Run()
{
    if (!m_cleanupStarted) {
        return;
    }
    vb::VbDate now = vb::Now();
    vb::DateFields f = vb::fields(now);
    vb::VbDate hourStart = vb::makeDate(f.year, f.month, f.day, f.hour);
    // At most once per clock hour: hourStart drops minutes and seconds, so calls at 10:05 and
    // 10:55 share 10:00 and the second returns here.
    if (!(hourStart.serial > m_lastCleanupHour.serial)) {
        return;
    }
    m_lastCleanupHour = hourStart;
    vb::VbDate limit = vb::DateAdd("d", -m_keepDays, now);

    int64_t count = 0;
    int64_t freed = 0;
    std::error_code ec;
    fs::directory_iterator it(m_logPath, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statEc;
        std::string name = entry.path().filename().string();
        // Skips hidden names, anything not a regular file, and symbolic links.
        if (name.empty() || name[0] == '.' || !entry.is_regular_file(statEc) || entry.is_symlink(statEc)) {
            continue;
        }
        std::string path = entry.path().string();
        // An unreadable time reads as now, so such a file is kept.
        if (!(GetLastModifiedFileTime(path).serial < limit.serial)) {
            continue;
        }
        // Taken before removal for the freed total; an unreadable size counts as 0.
        int64_t size = GetFileSizeInBytes(path);
        if (KillFileAndDiscardError(path)) {
            ++count;
            freed += size;
        }
    }
    if (count > 0 && m_enabled) {
        if (!m_file) {
            openFile();
        }
        // Written through writeLine, so the report bypasses the verbosity gate.
        writeLine("Removed " + std::to_string(count) + " logs. Freed " +
                  vb::FormatNumber(static_cast<double>(freed) / 1024.0, "##,###,##0.00") + " kB of disk space.");
    }
}

vb::VbDate NVXLoggerTXT::GetLastModifiedFileTime(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        // Returning now keeps a file with an unreadable time from looking old.
        return vb::Now();
    }
    return vb::fromUnixTime(st.st_mtime);
}

int64_t NVXLoggerTXT::GetFileSizeInBytes(const std::string& path)
{
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

bool NVXLoggerTXT::KillFileAndDiscardError(const std::string& path)
{
    std::error_code ec;
    // True only when a file was actually removed; a name already gone gives false.
    return fs::remove(path, ec) && !ec;
}

} // namespace foundation
