#include "import/CsvCommit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CsvOutputState.h"
#include "import/CsvUploadQueue.h"
#include "import/ProcessSettings.h"
#include "import/TargetCatalogue.h"

namespace importing {
namespace {

const char* const SideSuffix = ".v58237-pending";
const char* const JournalPrefix = "v58237-";
const char* const JournalSuffix = ".csvjournal";

std::function<void(const char*)> g_stepHook;
int g_generation = 0;
// A commit of this process waits in its journal for the next start: committing more now could append
// behind lines that the restart cuts back.
bool g_blocked = false;

void step(const char* name)
{
    if (g_stepHook) {
        g_stepHook(name);
    }
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The application folder as a name part: side files of two application folders sharing one output
// folder never match each other's.
std::string ownerTag()
{
    return csvTextTag(vb::AppInfo::path());
}

// Process id, a stamp of the process's start (a reused id is another writer) and the commit's number.
std::string commitTag()
{
    static const std::string process = std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    return process + "-" + std::to_string(g_generation);
}

// Whether the process of a tag may still be writing: another live process. This process runs one
// commit at a time, so its own earlier leftovers are settled like those of a dead process.
bool ownedByLiveProcess(const std::string& tag)
{
    const std::vector<std::string> parts = vb::Split(tag, "-");
    if (parts.size() != 3 || parts[0].empty() || parts[0].find_first_not_of("0123456789") != std::string::npos) {
        return true; // not ours to judge
    }
    const pid_t pid = static_cast<pid_t>(std::stol(parts[0]));
    if (pid == ::getpid()) {
        return false;
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string journalPath(const std::string& tag)
{
    return vb::joinPath("", JournalPrefix + tag + JournalSuffix);
}

// How a side file reaches its output file: it replaces it (overwrite on), it starts a file that did not
// exist when the facility began (header included), or it is appended.
enum class Kind : char
{
    Replace = 'R',
    New = 'N',
    Append = 'A',
};

struct Entry
{
    Kind kind = Kind::Append;
    uintmax_t size = 0; // the output file's size before the commit
    std::string file;
    std::string side;
};

struct Journal
{
    std::optional<std::vector<std::string>> lastRun;
    std::vector<Entry> entries;
};

std::string journalText(const Journal& j)
{
    std::string text;
    if (j.lastRun) {
        text += "LASTRUN";
        for (const std::string& field : *j.lastRun) {
            text += "\t" + field;
        }
        text += "\r\n";
    }
    for (const Entry& e : j.entries) {
        text += std::string("FILE\t") + static_cast<char>(e.kind) + "\t" + std::to_string(e.size) + "\t" + e.file +
                "\t" + e.side + "\r\n";
    }
    return text;
}

Journal parseJournal(const std::string& text)
{
    Journal j;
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
void requireSideFiles(const Journal& j)
{
    for (const Entry& e : j.entries) {
        if (!vb::fileExists(e.side)) {
            vb::raiseError(vb::err::FileNotFound, "the pending file '" + e.side + "' is missing");
        }
    }
}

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

// Puts one side file's lines into its output file.
void apply(const Entry& e)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == Kind::Replace) {
        vb::writeFileAtomic(e.file, content);
    } else if (e.kind == Kind::Append || !createWhole(e.file, content)) {
        appendWhole(e.file, e.kind == Kind::Append ? content : withoutHeader(content));
    }
}

// The same after a crash, repeatable: a replaced file is replaced again; lines found after the output
// file's size before the commit were put in already, and a part of them at the file's end (a write cut
// short) is completed. Lines other programs appended since stay where they are.
void reapply(const Entry& e)
{
    const std::string content = vb::readFile(e.side);
    if (e.kind == Kind::Replace || !vb::fileExists(e.file)) {
        apply(e);
        return;
    }
    const std::string lines = e.kind == Kind::Append ? content : withoutHeader(content);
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

void removeSideFiles(const Journal& j)
{
    std::error_code ec;
    for (const Entry& e : j.entries) {
        std::filesystem::remove(e.side, ec);
    }
}

// The committed files go to the upload in the order the run opened them.
void queueUploads(const Journal& j)
{
    std::vector<std::string> files;
    for (const std::string& f : csvOutputState().CsvFileList) {
        for (const Entry& e : j.entries) {
            if (e.file == f) {
                files.push_back(f);
            }
        }
    }
    for (const Entry& e : j.entries) {
        if (std::find(files.begin(), files.end(), e.file) == files.end()) {
            files.push_back(e.file);
        }
    }
    queueCsvUpload(files);
}

// The facility's lines are dropped: its slots are read again. A file this commit would have created or
// replaced is new again for the next facility of the run.
void withdraw(const Journal& j)
{
    removeSideFiles(j);
    std::vector<std::string>& list = csvOutputState().CsvFileList;
    for (const Entry& e : j.entries) {
        if (e.kind != Kind::Append) {
            std::erase(list, e.file);
        }
    }
}

void logFailure(const std::string& what, int32_t number, const std::string& description)
{
    foundation::LogActivity(what + ": " + std::to_string(number) + " - " + description, 0);
}

// Settles one journal left by an ended commit; false when it must stay for a later start.
bool settle(const std::string& path)
{
    Journal j;
    return vb::trap(
        [&] {
            j = parseJournal(vb::readFile(path));
            if (!j.lastRun || csvLastRunStored(*j.lastRun)) {
                requireSideFiles(j);
                for (const Entry& e : j.entries) {
                    reapply(e);
                }
                queueUploads(j);
                foundation::LogActivity("Completed the CSV output of an interrupted run.", 0);
            } else {
                foundation::LogActivity(
                    "Dropped the CSV output of an interrupted run whose last run was not stored; its slots are read "
                    "again.",
                    0);
            }
            std::filesystem::remove(path);
            removeSideFiles(j);
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to complete the CSV output of an interrupted run", number, description);
        });
}

// The tag of a side file of this application folder ("<pid>-<stamp>-<commit>"), or "" for any other file.
std::string ownSideTag(const std::string& name, const std::string& owner)
{
    if (!endsWith(name, SideSuffix)) {
        return {};
    }
    const std::string stem = name.substr(0, name.size() - std::strlen(SideSuffix));
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || stem.compare(dot + 1, owner.size() + 1, owner + "-") != 0) {
        return {};
    }
    return stem.substr(dot + 2 + owner.size());
}

} // namespace

std::string csvTextTag(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    static const char* const Digits = "0123456789abcdef";
    std::string tag(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        tag[static_cast<size_t>(i)] = Digits[hash & 15];
    }
    return tag;
}

std::string csvSideFile(const std::string& outputFile)
{
    return outputFile + "." + ownerTag() + "-" + commitTag() + SideSuffix;
}

namespace {

// The pending files as a journal; the next facility writes side files of its own.
Journal takePending()
{
    CsvOutputState& s = csvOutputState();
    Journal j;
    for (const auto& [file, fresh] : s.PendingFiles) {
        const Kind kind = !fresh ? Kind::Append : csvGlobals().CsvOutOverwrite ? Kind::Replace : Kind::New;
        j.entries.push_back({kind, 0, file, csvSideFile(file)});
    }
    s.PendingFiles.clear();
    ++g_generation;
    return j;
}

} // namespace

void withdrawCsvOutput()
{
    withdraw(takePending());
}

bool commitCsvOutput(const std::optional<CsvLastRun>& lastRun)
{
    const std::string journal = journalPath(commitTag());
    Journal j = takePending();
    if (lastRun) {
        j.lastRun = lastRun->journal;
    }

    if (g_blocked) {
        foundation::LogActivity("The CSV output of this facility was withdrawn: an earlier commit of this run waits to "
                                "be completed at the next start.",
                                0);
        withdraw(j);
        return false;
    }
    if (j.entries.empty()) {
        return !lastRun || lastRun->store();
    }
    const bool journaled = vb::trap(
        [&] {
            requireSideFiles(j);
            for (Entry& e : j.entries) {
                std::error_code ec;
                const uintmax_t size = e.kind == Kind::Replace ? 0 : std::filesystem::file_size(e.file, ec);
                e.size = ec ? 0 : size;
            }
            vb::writeFileAtomic(journal, journalText(j));
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to move the CSV output into place", number, description);
        });
    if (!journaled) {
        withdraw(j);
        return false;
    }
    step("journal");
    if (lastRun && !lastRun->store()) {
        foundation::LogActivity("The CSV output of this facility was withdrawn because its last run could not be "
                                "stored; its slots are read again.",
                                0);
        std::error_code ec;
        std::filesystem::remove(journal, ec);
        withdraw(j);
        return false;
    }
    step("stored");
    const bool applied = vb::trap(
        [&] {
            for (const Entry& e : j.entries) {
                apply(e);
            }
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to move the CSV output into place", number, description);
        });
    if (!applied) {
        g_blocked = true; // the journal completes it at the next start
        return false;
    }
    step("applied");
    queueUploads(j);
    std::error_code ec;
    std::filesystem::remove(journal, ec);
    removeSideFiles(j);
    return true;
}

bool recoverCsvOutput()
{
    bool settled = true;
    std::set<std::string> kept; // names of the side files of journals that stay
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vb::AppInfo::path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(JournalPrefix, 0) != 0 || !endsWith(name, JournalSuffix)) {
            continue;
        }
        const std::string tag = name.substr(std::strlen(JournalPrefix),
                                            name.size() - std::strlen(JournalPrefix) - std::strlen(JournalSuffix));
        if (ownedByLiveProcess(tag)) {
            continue;
        }
        const std::string path = entry.path().string();
        if (!settle(path)) {
            settled = false;
            vb::trap(
                [&] {
                    for (const Entry& e : parseJournal(vb::readFile(path)).entries) {
                        kept.insert(std::filesystem::path(e.side).filename().string());
                    }
                },
                [](int32_t, const std::string&) {});
        }
    }
    g_blocked = !settled;
    // Lines of runs of this application folder that did not complete: their slots are read again.
    const std::string owner = ownerTag();
    const std::string folder = vb::joinPath(csvGlobals().CsvOutPath, "");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string tag = ownSideTag(name, owner);
        if (!tag.empty() && !ownedByLiveProcess(tag) && kept.count(name) == 0) {
            std::error_code removeError;
            std::filesystem::remove(entry.path(), removeError);
        }
    }
    return settled;
}

bool csvLastRunStored(const std::vector<std::string>& journal)
{
    if (journal.size() == 3 && journal[0] == "CONFIG") {
        return foundation::AppConfig().item(journal[1]) == journal[2];
    }
    if (journal.size() == 4 && journal[0] == "TARGET") {
        return targetLastRunReached(
            static_cast<int32_t>(std::stol(journal[1])), journal[2], vb::fromSeconds(std::stoll(journal[3])));
    }
    vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown last run");
}

void setCsvCommitStepHook(std::function<void(const char* step)> hook)
{
    g_stepHook = std::move(hook);
}

} // namespace importing
