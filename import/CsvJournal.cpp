#include "import/CsvJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace importing {
namespace {

// Appends in one write: another program committing to the same output file at the same moment adds
// its lines before or after these, never in between, and nothing is cut back.
void appendWhole(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        vb::raiseError(vb::fileErrorNumber(errno), path + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            vb::raiseError(vb::fileErrorNumber(error), path + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !synced) {
        vb::raiseError(vb::fileErrorNumber(error), path + ": " + std::strerror(error));
    }
}

// Creates path with content; false when it exists already.
bool createWhole(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        return false;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    appendWhole(path, content);
    return true;
}

// A new file's lines without its header, for a file that another program created meanwhile.
std::string withoutHeader(const std::string& content)
{
    const size_t end = content.find("\r\n");
    return end == std::string::npos ? std::string() : content.substr(end + 2);
}

} // namespace

std::string CsvJournal::text() const
{
    std::string text;
    if (lastRun) {
        text += "LASTRUN";
        for (const std::string& field : *lastRun) {
            text += "\t" + field;
        }
        text += "\r\n";
    }
    for (const Entry& e : entries) {
        text += std::string("FILE\t") + static_cast<char>(e.kind) + "\t" + std::to_string(e.size) + "\t" + e.file +
                "\t" + e.side + "\r\n";
    }
    return text;
}

CsvJournal CsvJournal::parse(const std::string& text)
{
    CsvJournal j;
    for (const std::string& line : vb::splitLines(text)) {
        std::vector<std::string> f = vb::Split(line, "\t");
        if (f.size() >= 2 && f[0] == "LASTRUN") {
            j.lastRun = std::vector<std::string>(f.begin() + 1, f.end());
        } else if (f.size() == 5 && f[0] == "FILE" && (f[1] == "R" || f[1] == "N" || f[1] == "A")) {
            j.entries.push_back({static_cast<Kind>(f[1][0]), static_cast<uintmax_t>(std::stoull(f[2])), f[3], f[4]});
        } else {
            vb::raiseError(vb::err::PathFileAccessError, "the commit journal is damaged");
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

void applyCsvEntry(const CsvJournal::Entry& e)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == CsvJournal::Kind::Replace) {
        vb::writeFileAtomic(e.file, content);
    } else if (e.kind == CsvJournal::Kind::Append || !createWhole(e.file, content)) {
        appendWhole(e.file, e.kind == CsvJournal::Kind::Append ? content : withoutHeader(content));
    }
}

void reapplyCsvEntry(const CsvJournal::Entry& e)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == CsvJournal::Kind::Replace || !vb::fileExists(e.file)) {
        applyCsvEntry(e);
        return;
    }
    const std::string lines = e.kind == CsvJournal::Kind::Append ? content : withoutHeader(content);
    const std::string file = vb::readFile(e.file);
    const size_t from = static_cast<size_t>(std::min<uintmax_t>(e.size, file.size()));
    if (lines.empty() || file.find(lines, from) != std::string::npos) {
        return;
    }
    size_t written = std::min(lines.size() - 1, file.size() - from);
    while (written > 0 && file.compare(file.size() - written, written, lines, 0, written) != 0) {
        --written;
    }
    appendWhole(e.file, lines.substr(written));
}

void CsvJournal::removeSideFiles() const
{
    std::error_code ec;
    for (const Entry& e : entries) {
        std::filesystem::remove(e.side, ec);
    }
}

} // namespace importing
