/*
 * File helpers: they map errno values to VB error numbers, build paths, read and split text, and
 * write files. writeFileAtomic writes into a locked temporary file beside the target, following
 * links, then syncs it and renames it over the target, so readers see either the old content or
 * the new. removeAbandonedTempFiles and removeAbandonedTempFilesIn sweep temporary files left by
 * interrupted writes and skip any whose lock is still held. LineWriter wraps a stdio stream for
 * sequential writes with CRLF line ends and raises VbError on every failure.
 */
#include "foundation/vb/Files.h"

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/VbError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

[[noreturn]] void raiseFileError(int errnoValue, const std::string& path)
{
    // The message is the standard text for the number followed by the path.
    const int number = fileErrorNumber(errnoValue);
    throw VbError(number, standardDescription(number) + ": " + path);
}

mode_t defaultMode()
{
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 this
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

int writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        // Loops over partial writes and retries after EINTR. Returns 0 on success, otherwise an
        // errno value.
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes is reported as EIO, so the loop cannot spin forever.
            return n < 0 ? errno : EIO;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int fileErrorNumber(int e)
{
    // Any errno not listed maps to PathFileAccessError.
    switch (e) {
    case ENOENT:
        return err::FileNotFound;
    case ENOTDIR:
        return err::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return err::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
        return err::DiskFull;
    case EIO:
        return err::DeviceIoError;
    default:
        return err::PathFileAccessError;
    }
}

std::string folderOf(const std::string& path)
{
    // "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    // An empty folder means the application's folder; a '/' is added only when missing ("dir/"
    // plus "x" gives "dir/x").
    std::string out = folder.empty() ? AppInfo::path() : std::string(folder);
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

namespace {

// The file a write to path replaces: a link's target (which need not exist yet), so that the link
// stays a link.
std::string replacedFile(const std::string& path)
{
    std::filesystem::path file = path;
    std::error_code ec;
    // At most 40 hops, so a loop of links ends. A relative target is resolved against the folder
    // of the link that named it.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(file, ec); ++hops) {
        const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file.string();
}

// The temporary file of a write is "<name>.~v58237-tmp-" and six random letters or digits: a name no
// operator gives a file, so start-up clean-up can never take a backup copy such as "<name>.orig01".
constexpr std::string_view TempMarker = ".~v58237-tmp-";
constexpr std::string_view TempRandom = "XXXXXX";

bool isOwnTempName(const std::string& name, const std::string& file)
{
    const std::string prefix = file + std::string(TempMarker);
    // Requires the exact length and an alphanumeric random tail, so only names produced by mkstemp
    // from this pattern match.
    return name.size() == prefix.size() + TempRandom.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

} // namespace

void writeFileAtomic(const std::string& path, std::string_view content, std::optional<mode_t> mode)
{
    const std::string file = replacedFile(path);
    // The temporary file sits in the target's folder, so rename stays within one filesystem;
    // mkstemp replaces the trailing "XXXXXX" in place.
    std::string tmp = file + std::string(TempMarker) + std::string(TempRandom);
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        // ENOENT from mkstemp means the folder is missing, so it is reported as path-not-found.
        raiseFileError(errno == ENOENT ? ENOTDIR : errno, path);
    }
    // Held until the file is in place: removeAbandonedTempFiles leaves a locked file alone.
    ::flock(fd, LOCK_EX);
    // Removes the temporary file and closes it before raising; raiseFileError never returns.
    auto fail = [&](int e) {
        ::unlink(tmp.c_str());
        ::close(fd);
        raiseFileError(e, path);
    };
    struct stat old
    {
    };
    // An explicit mode wins; otherwise the existing file keeps its permission bits, and a new file
    // gets 0666 minus the umask.
    const mode_t wanted = mode ? *mode : (::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : defaultMode());
    if (::fchmod(fd, wanted) != 0) {
        fail(errno);
    }
    if (const int e = writeAll(fd, content); e != 0) {
        fail(e);
    }
    // Syncing before the rename keeps a crash from leaving the new name on incomplete content.
    if (::fsync(fd) != 0) {
        fail(errno);
    }
    // rename replaces the target in one step; if it fails, fail removes the temporary file.
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        fail(errno);
    }
    // By this point the new file is already in place, so a failed close raises without undoing
    // anything.
    if (::close(fd) != 0) {
        raiseFileError(errno, path);
    }
    // Make the rename itself durable.
    const int dir = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

namespace {

constexpr time_t EmptyTempGraceSeconds = 60;

// Removes the files of folder whose names pass isTemp and that no running write holds.
template <class IsTemp> void removeUnheldTempFiles(const std::filesystem::path& folder, IsTemp isTemp)
{
    std::error_code ec;
    // A bare file name has an empty parent, which means the current folder. A folder that cannot
    // be opened yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        if (!isTemp(entry.path().filename().string())) {
            continue;
        }
        // Without waiting: a pipe or device under such a name is no file of ours and must not hold the sweep.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // O_NOFOLLOW makes opening a link fail, so links under a temporary name are skipped.
        if (fd < 0) {
            continue;
        }
        struct stat st
        {
        };
        // An empty file may be one whose writer has not locked it yet, a moment after creating it; one that
        // stayed empty and unlocked for longer was left by a crash in that moment.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_size > 0 || ::time(nullptr) - st.st_mtime >= EmptyTempGraceSeconds)) {
            ::unlink(entry.path().c_str());
        }
        ::close(fd);
    }
}

} // namespace

void removeAbandonedTempFiles(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    const std::filesystem::path file = replacedFile(path);
    const std::string name = file.filename().string();
    // Only the temporary files of this one target are removed.
    removeUnheldTempFiles(file.parent_path(), [&](const std::string& entry) { return isOwnTempName(entry, name); });
}

void removeAbandonedTempFilesIn(const std::string& folder)
{
    removeUnheldTempFiles(folder, [](const std::string& entry) {
        // Takes the last marker; marker > 0 requires a base name before it. Temporary files of any
        // target are matched.
        const size_t marker = entry.rfind(TempMarker);
        return marker != std::string::npos && marker > 0 && isOwnTempName(entry, entry.substr(0, marker));
    });
}

bool fileExists(const std::string& path)
{
    struct stat st
    {
    };
    // Only regular files count; a directory gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        raiseFileError(errno, path);
    }
    std::string out;
    char buf[65536];
    size_t n = 0;
    // Reads in 64 KiB chunks until end of file or an error.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        raiseFileError(EIO, path);
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // A '\r' is dropped only before a '\n': "a\r\nb" gives "a" and "b", while "a\r" stays
        // "a\r". "a\n" gives one line, and empty text gives none.
        if (end > start && text[end - 1] == '\r' && end < text.size()) {
            --end;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

LineWriter::LineWriter(const std::string& path, Mode mode)
    : m_path(path)
{
    // Append adds to the end of the file; any other mode truncates it.
    m_file = std::fopen(path.c_str(), mode == Mode::Append ? "ab" : "wb");
    if (m_file == nullptr) {
        // ENOENT here means a missing folder, reported as path-not-found.
        raiseFileError(errno == ENOENT ? ENOTDIR : errno, path);
    }
}

LineWriter::~LineWriter()
{
    if (m_file != nullptr) {
        // Close errors are ignored here; call close() to have them raised.
        std::fclose(m_file);
    }
}

void LineWriter::write(std::string_view text)
{
    if (m_file == nullptr) {
        // Writing after close() raises BadFileNameOrNumber.
        raiseError(err::BadFileNameOrNumber);
    }
    // A short write raises with the stream's errno.
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) {
        raiseFileError(errno, m_path);
    }
}

void LineWriter::writeLine(std::string_view line)
{
    write(line);
    write("\r\n");
}

void LineWriter::flush()
{
    // Does nothing once the file is closed.
    if (m_file != nullptr && std::fflush(m_file) != 0) {
        raiseFileError(errno, m_path);
    }
}

void LineWriter::close()
{
    if (m_file == nullptr) {
        return;
    }
    std::FILE* f = m_file;
    // Cleared before fclose so that the destructor never closes the stream a second time, even
    // when this close throws.
    m_file = nullptr;
    if (std::fclose(f) != 0) {
        raiseFileError(errno, m_path);
    }
}

} // namespace vb
