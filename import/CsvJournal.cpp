#include "import/CsvJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace importing {
namespace {

const char* const VersionLine = "JOURNAL\t2";
// A journal that keeps files to queue: a program that reads only the version before leaves it alone.
const char* const UploadsVersionLine = "JOURNAL\t3";
const char* const VersionPrefix = "JOURNAL\t";

[[noreturn]] void raiseSystem(int error, const std::string& path)
{
    vb::raiseError(vb::fileErrorNumber(error), path + ": " + std::strerror(error));
}

[[noreturn]] void raiseDamaged()
{
    vb::raiseError(vb::err::PathFileAccessError, "the commit journal is damaged");
}

std::string escaped(const std::string& field)
{
    std::string out;
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) {
            raiseDamaged();
        }
        switch (field[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            raiseDamaged();
        }
    }
    return out;
}

bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string markText(const std::optional<CsvJournal::Mark>& mark)
{
    if (!mark) {
        return "-";
    }
    return std::to_string(mark->at) + (mark->header ? "H" : "") +
           (mark->skip != 0 ? "+" + std::to_string(mark->skip) : std::string());
}

std::optional<CsvJournal::Mark> parseMark(std::string text)
{
    if (text == "-") {
        return std::nullopt;
    }
    CsvJournal::Mark mark;
    if (const size_t plus = text.find('+'); plus != std::string::npos) {
        const std::string skip = text.substr(plus + 1);
        if (!isNumber(skip)) {
            raiseDamaged();
        }
        mark.skip = std::stoull(skip);
        text.resize(plus);
    }
    if (!text.empty() && text.back() == 'H') {
        mark.header = true;
        text.pop_back();
    }
    if (!isNumber(text)) {
        raiseDamaged();
    }
    mark.at = std::stoull(text);
    return mark;
}

// An output file opened for appending under an exclusive lock that every commit of this program takes:
// the size seen under it is where this commit's bytes go, and no other commit writes in between.
// Opened without waiting: a pipe or device where the file should be is refused, never waited on.
class LockedOutput
{
  public:
    explicit LockedOutput(const std::string& path)
        : m_path(path)
    {
        m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (m_fd < 0) {
            raiseSystem(errno, path);
        }
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            vb::raiseError(vb::err::PathFileAccessError, path + ": not a regular file");
        }
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~LockedOutput() { ::close(m_fd); }
    LockedOutput(const LockedOutput&) = delete;
    LockedOutput& operator=(const LockedOutput&) = delete;

    uintmax_t size() const
    {
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0) {
            raiseSystem(errno, m_path);
        }
        return static_cast<uintmax_t>(st.st_size);
    }

    // In one write: another program appending to the same file at the same moment adds its lines
    // before or after these, never in between.
    void append(const std::string& content)
    {
        if (const int error = vb::writeAll(m_fd, content); error != 0) {
            raiseSystem(error, m_path);
        }
        if (::fsync(m_fd) != 0) {
            raiseSystem(errno, m_path);
        }
    }

  private:
    std::string m_path;
    int m_fd = -1;
};

// A new file's lines without its header, for a file that another program created meanwhile.
std::string withoutHeader(const std::string& content)
{
    const size_t end = content.find("\r\n");
    return end == std::string::npos ? std::string() : content.substr(end + 2);
}

std::string bytesOf(const CsvJournal::Entry& e, const std::string& content, bool header)
{
    return e.kind == CsvJournal::Kind::Append || header ? content : withoutHeader(content);
}

// A line break when the file's byte before at is not one: our lines start a line of their own, and
// the line of another writer that had no line end stays whole.
std::string freshLine(const std::string& path, uintmax_t at)
{
    if (at == 0) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at - 1));
    char last = 0;
    if (!in.get(last)) {
        raiseSystem(EIO, path);
    }
    return last == '\n' ? std::string() : std::string("\r\n");
}

// The bytes of ours a mark places: the entry's bytes without the whole lines found in place before.
std::string markedBytes(const CsvJournal::Entry& e, const std::string& content)
{
    const std::string bytes = bytesOf(e, content, e.mark->header);
    return bytes.substr(static_cast<size_t>(std::min<uintmax_t>(e.mark->skip, bytes.size())));
}

// Writes an entry's bytes at the output file's end, the mark kept first: all of them, with a new file's
// header only where it starts the file; or those after the first skip bytes that an earlier mark placed.
void appendAtEnd(CsvJournal::Entry& e,
                 LockedOutput& out,
                 const std::string& content,
                 const CsvJournal::Mark& placed,
                 const std::function<void()>& keepMark)
{
    const uintmax_t at = out.size();
    const bool header = placed.skip != 0 ? placed.header : e.kind == CsvJournal::Kind::New && at == 0;
    e.mark = CsvJournal::Mark{at, header, placed.skip};
    keepMark();
    out.append(freshLine(e.file, at) + markedBytes(e, content));
}

// Reapply of a journal written without marks: its lines found after the size before the commit were
// put in already, and a part of them at the file's end (a write cut short) is completed.
void reapplyUnmarked(CsvJournal::Entry& e, const std::string& content)
{
    const std::string file = vb::fileExists(e.file) ? vb::readFile(e.file) : std::string();
    if (e.kind == CsvJournal::Kind::New && file.empty()) {
        LockedOutput(e.file).append(content);
        return;
    }
    const std::string lines = bytesOf(e, content, false);
    const size_t from = static_cast<size_t>(std::min<uintmax_t>(e.size, file.size()));
    if (lines.empty() || file.find(lines, from) != std::string::npos) {
        return;
    }
    size_t written = std::min(lines.size() - 1, file.size() - from);
    while (written > 0 && file.compare(file.size() - written, written, lines, 0, written) != 0) {
        --written;
    }
    LockedOutput(e.file).append(lines.substr(written));
}

} // namespace

std::string escapeCsvJournalField(const std::string& field)
{
    return escaped(field);
}

std::string unescapeCsvJournalField(const std::string& field)
{
    return unescaped(field);
}

void requireRegularFile(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return;
        }
        raiseSystem(errno, path);
    }
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        return; // a dangling link: writing creates its target
    }
    if (!S_ISREG(st.st_mode)) {
        vb::raiseError(vb::err::PathFileAccessError, path + ": not a regular file");
    }
}

std::string CsvJournal::text() const
{
    std::string text = std::string(uploads.empty() ? VersionLine : UploadsVersionLine) + "\r\n";
    if (lastRun) {
        text += "LASTRUN";
        for (const std::string& field : *lastRun) {
            text += "\t" + escaped(field);
        }
        text += "\r\n";
    }
    for (const Entry& e : entries) {
        text += std::string("FILE\t") + static_cast<char>(e.kind) + "\t" + std::to_string(e.size) + "\t" +
                escaped(e.file) + "\t" + escaped(e.side) + "\t" + escaped(e.slots) + "\t" + markText(e.mark) + "\r\n";
    }
    for (const std::string& file : uploads) {
        text += "UPLOAD\t" + escaped(file) + "\r\n";
    }
    return text;
}

CsvJournal CsvJournal::parse(const std::string& text)
{
    CsvJournal j;
    const std::vector<std::string> lines = vb::splitLines(text);
    // Journals of a program that escaped nothing and kept no marks are read as they were written.
    const bool marked = !lines.empty() && (lines.front() == VersionLine || lines.front() == UploadsVersionLine);
    if (!lines.empty() && !marked && lines.front().rfind(VersionPrefix, 0) == 0) {
        vb::raiseError(vb::err::PathFileAccessError,
                       "the commit journal is of a later version than this program reads");
    }
    const auto field = [marked](const std::string& f) { return marked ? unescaped(f) : f; };
    for (size_t n = marked ? 1 : 0; n < lines.size(); ++n) {
        std::vector<std::string> f = vb::Split(lines[n], "\t");
        const bool file = f.size() == (marked ? 7u : 5u) && f[0] == "FILE" &&
                          (f[1] == "R" || f[1] == "N" || f[1] == "A") && isNumber(f[2]);
        if (f.size() >= 2 && f[0] == "LASTRUN") {
            std::vector<std::string> run;
            for (size_t i = 1; i < f.size(); ++i) {
                run.push_back(field(f[i]));
            }
            j.lastRun = run;
        } else if (file) {
            Entry e;
            e.kind = static_cast<Kind>(f[1][0]);
            e.size = std::stoull(f[2]);
            e.file = field(f[3]);
            e.side = field(f[4]);
            if (marked) {
                e.slots = field(f[5]);
                e.mark = parseMark(f[6]);
            } else {
                e.unmarked = true;
            }
            j.entries.push_back(e);
        } else if (marked && f.size() == 2 && f[0] == "UPLOAD") {
            j.uploads.push_back(unescaped(f[1]));
        } else {
            raiseDamaged();
        }
    }
    return j;
}

// A side file that vanished would make its lines look committed while they are lost.
void CsvJournal::requireSideFiles() const
{
    for (const Entry& e : entries) {
        if (!vb::fileExists(e.side)) {
            vb::raiseError(vb::err::FileNotFound, "the pending file '" + e.side + "' is missing");
        }
    }
}

void applyCsvEntry(CsvJournal::Entry& e, const std::function<void()>& keepMark)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == CsvJournal::Kind::Replace) {
        requireRegularFile(e.file);
        vb::writeFileAtomic(e.file, content);
        return;
    }
    requireRegularFile(e.file);
    LockedOutput out(e.file);
    // A new file is created, header and lines, through this one descriptor; one found empty (created
    // by a commit that ended before its first write) is still new.
    appendAtEnd(e, out, content, {}, keepMark);
}

void reapplyCsvEntry(CsvJournal::Entry& e, const std::function<void()>& keepMark)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == CsvJournal::Kind::Replace || !e.mark) {
        if (e.unmarked && e.kind != CsvJournal::Kind::Replace) {
            requireRegularFile(e.file);
            reapplyUnmarked(e, content);
            return;
        }
        applyCsvEntry(e, keepMark);
        return;
    }
    requireRegularFile(e.file);
    LockedOutput out(e.file);
    const uintmax_t size = out.size();
    if (size < e.mark->at) {
        // The file was cut back or replaced since: nothing of ours is in it.
        appendAtEnd(e, out, content, {}, keepMark);
        return;
    }
    // Our bytes start at the mark; whatever of them reached the file is kept, the rest completed.
    const std::string file = vb::readFile(e.file);
    const size_t at = static_cast<size_t>(e.mark->at);
    const std::string lead = freshLine(e.file, e.mark->at);
    const std::string bytes = lead + markedBytes(e, content);
    size_t done = 0;
    while (done < bytes.size() && at + done < file.size() && file[at + done] == bytes[done]) {
        ++done;
    }
    if (done == bytes.size()) {
        return;
    }
    if (at + done == file.size()) {
        // Nothing follows: our write was cut short, and is completed in place.
        out.append(bytes.substr(done));
        return;
    }
    // Another writer's bytes follow: only whole lines of ours count as in place, and the rest goes at
    // the file's end, never joined to a line that is not ours.
    size_t whole = done;
    while (whole > 0 && bytes[whole - 1] != '\n') {
        --whole;
    }
    if (done > whole && (file[at + done] == '\r' || file[at + done] == '\n')) {
        foundation::LogActivity("The output file '" + e.file + "' holds a line of this program cut short at byte " +
                                    std::to_string(at + whole) +
                                    ", followed by another writer's lines; the line is written again whole at the "
                                    "file's end.",
                                0);
    }
    const uintmax_t placed = whole > lead.size() ? whole - lead.size() : 0;
    // With no line of ours in place, another writer started the file: ours follow its lines without a
    // second header.
    appendAtEnd(e, out, content, {0, e.mark->header, e.mark->skip + placed}, keepMark);
}

void CsvJournal::removeSideFiles() const
{
    std::error_code ec;
    for (const Entry& e : entries) {
        std::filesystem::remove(e.side, ec);
    }
}

} // namespace importing
