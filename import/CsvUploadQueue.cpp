#include "import/CsvUploadQueue.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "foundation/ActivityLog.h"
#include "foundation/FileLock.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbError.h"
#include "import/CommonFacilityWriterCSV.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "import/CsvJournal.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const QueueName = "v58237.csvupload";
const char* const LockName = "v58237.csvupload.lock";
// Written when an upload leaves no file waiting: its time tells which output files a list that cannot
// be read may have named.
const char* const UploadedName = "v58237.csvupload.uploaded";
const char* const VersionLine = "QUEUE\t3";
const char* const EarlierVersionLine = "QUEUE\t2"; // files without a generation
const char* const VersionPrefix = "QUEUE\t";
// Another process holds the lock only while it reads and replaces the list.
std::chrono::milliseconds g_lockPatience{10000};
std::function<void()> g_markHook;

std::string queuePath()
{
    return vb::joinPath("", QueueName);
}

bool isCount(const std::string& field)
{
    return !field.empty() && field.size() < 10 && field.find_first_not_of("0123456789") == std::string::npos;
}

void logFailure(const std::string& what, int32_t number, const std::string& description)
{
    foundation::LogActivity(what + ": " + std::to_string(number) + " - " + description, 0);
}

// The list as read: the files it names, and what it holds that cannot be read.
struct UploadList
{
    enum class State
    {
        Read,
        LaterVersion, // left as it is: nothing is queued in it or uploaded from it
        Unreadable,   // not even read (a read error, a folder or a pipe at its name)
    };
    // A file's lines that cannot be read, written back as they were: its file waits until they are
    // corrected or deleted.
    struct Kept
    {
        std::string text;  // the lines, as read
        size_t line = 0;   // the first line that could not be read, from 1
        std::string shown; // that line
        std::string file;  // the file the lines name, when that can be read
    };

    State state = State::Read;
    std::string why; // the later version's header, or the read error
    std::vector<QueuedCsvUpload> files;
    std::vector<Kept> kept;
};

std::optional<std::string> fieldOf(const std::string& field)
{
    std::optional<std::string> text;
    vb::trap([&] { text = unescapeCsvJournalField(field); }, [](int32_t, const std::string&) {});
    return text;
}

// One file's lines of a list of either version: its FILE line, then a SENT line per operation that took
// it. nullopt, with the line that failed, when any of them cannot be read: none of them counts then, as a
// file read without its SENT lines would go again to operations that took it.
std::optional<QueuedCsvUpload>
readBlock(const std::vector<std::string>& lines, size_t fileFields, size_t& failed, std::string& file)
{
    QueuedCsvUpload q;
    for (size_t n = 0; n < lines.size(); ++n) {
        failed = n;
        const std::vector<std::string> f = vb::Split(lines[n], "\t");
        if (n == 0) {
            const std::optional<std::string> name = f.size() >= 2 && f[0] == "FILE" ? fieldOf(f[1]) : std::nullopt;
            file = name.value_or("");
            if (!name || name->empty() || f.size() != fileFields || !isCount(f[2]) ||
                (fileFields == 4 && !isCount(f[3]))) {
                return std::nullopt;
            }
            q.file = *name;
            q.refusedRuns = std::stoi(f[2]);
            q.generation = fileFields == 4 ? static_cast<unsigned>(std::stoul(f[3])) : 0u;
            continue;
        }
        const std::optional<std::string> name = f.size() == 3 && f[0] == "SENT" ? fieldOf(f[1]) : std::nullopt;
        const std::optional<std::string> operation = name ? fieldOf(f[2]) : std::nullopt;
        if (!operation || *name != q.file) {
            return std::nullopt;
        }
        q.sentTo.insert(*operation);
    }
    return q;
}

// A list of a program that kept only names is read as files nothing has taken yet; a name holding a
// control character is no name that program wrote.
void parseNames(const std::vector<std::string>& lines, UploadList& list)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.empty()) {
            continue;
        }
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            list.kept.push_back({line, n + 1, line, ""});
        } else {
            list.files.push_back({line, 0, {}, 0});
        }
    }
}

UploadList parseList(const std::string& text)
{
    UploadList list;
    const std::vector<std::string> lines = vb::splitLines(text);
    if (lines.empty()) {
        return list;
    }
    const std::string& header = lines.front();
    if (header != VersionLine && header != EarlierVersionLine) {
        if (header.rfind(VersionPrefix, 0) == 0) {
            list.state = UploadList::State::LaterVersion;
            list.why = header;
        } else {
            parseNames(lines, list);
        }
        return list;
    }
    const size_t fileFields = header == VersionLine ? 4 : 3;
    // Each file's lines are read together, from its FILE line to the next; lines before the first belong
    // to no file.
    size_t n = 1;
    while (n < lines.size()) {
        size_t end = n + 1;
        while (end < lines.size() && lines[end].rfind("FILE\t", 0) != 0) {
            ++end;
        }
        std::vector<std::string> block;
        for (size_t k = n; k < end; ++k) {
            if (!lines[k].empty()) {
                block.push_back(lines[k]);
            }
        }
        size_t failed = 0;
        std::string file;
        if (!block.empty()) {
            if (std::optional<QueuedCsvUpload> q = readBlock(block, fileFields, failed, file)) {
                list.files.push_back(std::move(*q));
            } else {
                std::string kept;
                for (const std::string& line : block) {
                    kept += (kept.empty() ? "" : "\r\n") + line;
                }
                // The line number counts the lines skipped as empty as well.
                size_t number = n;
                for (size_t k = n, seen = 0; k < end; ++k) {
                    if (!lines[k].empty() && seen++ == failed) {
                        number = k;
                        break;
                    }
                }
                list.kept.push_back({kept, number + 1, block[failed], file});
            }
        }
        n = end;
    }
    return list;
}

UploadList readList()
{
    UploadList list;
    vb::trap(
        [&] {
            requireRegularFile(queuePath());
            if (vb::fileExists(queuePath())) {
                list = parseList(vb::readFile(queuePath()));
            }
        },
        [&](int32_t number, const std::string& description) {
            list = UploadList();
            list.state = UploadList::State::Unreadable;
            list.why = std::to_string(number) + " - " + description;
        });
    return list;
}

std::string listText(const UploadList& list)
{
    std::string text;
    for (const QueuedCsvUpload& q : list.files) {
        text += "FILE\t" + escapeCsvJournalField(q.file) + "\t" + std::to_string(q.refusedRuns) + "\t" +
                std::to_string(q.generation) + "\r\n";
        for (const std::string& id : q.sentTo) {
            text += "SENT\t" + escapeCsvJournalField(q.file) + "\t" + escapeCsvJournalField(id) + "\r\n";
        }
    }
    // Kept lines that belong to no file go before the first file's lines, where they are read again as
    // such; a kept file's lines go after the others.
    std::string before;
    std::string after;
    for (const UploadList::Kept& k : list.kept) {
        (k.text.rfind("FILE\t", 0) == 0 ? after : before) += k.text + "\r\n";
    }
    return std::string(VersionLine) + "\r\n" + before + text + after;
}

bool writeList(const UploadList& list)
{
    return vb::trap([&] { vb::writeFileAtomic(queuePath(), listText(list)); },
                    [](int32_t number, const std::string& description) {
                        logFailure("Unable to keep the list of CSV files to upload", number, description);
                    });
}

// Why a list is not changed: one of a later version is not written over, one that cannot be read is
// moved aside by the next start.
std::string refusal(const UploadList& list)
{
    return list.state == UploadList::State::LaterVersion
               ? "it is of a later version ('" + keptLineText(list.why) + "') than this program reads"
               : "it could not be read (" + list.why + ")";
}

// A file that no longer exists leaves the list with a line: its lines cannot be sent.
bool gone(const QueuedCsvUpload& q)
{
    if (vb::fileExists(q.file)) {
        return false;
    }
    foundation::LogActivity("The CSV file '" + q.file +
                                "' that waited for the upload no longer exists; it leaves the "
                                "list of files to upload.",
                            0);
    return true;
}

// Whether a file leaves the list at the end of an upload: gone, taken by every operation, or refused in
// too many runs (set aside, with a line). A refusal counts one more refused run.
bool leaves(QueuedCsvUpload& q,
            const std::vector<std::string>& operationIds,
            const std::map<std::string, std::string>& refusals)
{
    if (gone(q)) {
        return true;
    }
    const bool taken =
        !operationIds.empty() && std::all_of(operationIds.begin(), operationIds.end(), [&](const std::string& id) {
            return q.sentTo.count(id) != 0;
        });
    if (taken) {
        return true;
    }
    const auto refused = refusals.find(q.file);
    if (refused == refusals.end() || ++q.refusedRuns < MaxRefusedUploadRuns) {
        return false;
    }
    foundation::LogActivity("The CSV file '" + q.file + "' is set aside after " + std::to_string(MaxRefusedUploadRuns) +
                                " runs whose upload of it was refused (" + refused->second +
                                "); it is not uploaded again.",
                            0);
    return true;
}

// Changes the list under its lock. A lock that cannot be taken, or a list this program does not write
// over, leaves the list as it is, after a level-0 line, rather than risk another process's change or
// lines this program cannot read; false then.
bool changeList(const std::function<void(UploadList&)>& change,
                bool writeUnchanged = false,
                const std::function<void()>& whileHeld = {})
{
    const foundation::FileLock lock(vb::joinPath("", LockName), g_lockPatience);
    if (!lock.held()) {
        foundation::LogActivity(
            "Unable to keep the list of CSV files to upload: its lock could not be taken (" + lock.reason() + ")", 0);
        return false;
    }
    UploadList list = readList();
    if (list.state != UploadList::State::Read) {
        foundation::LogActivity("Unable to keep the list of CSV files to upload: " + refusal(list), 0);
        return false;
    }
    const std::string before = listText(list);
    change(list);
    // Unchanged, it stays as it is, also in the form an earlier program wrote.
    if ((writeUnchanged || listText(list) != before) && !writeList(list)) {
        return false;
    }
    if (whileHeld) {
        whileHeld();
    }
    return true;
}

// When a file was last changed, to the nanosecond; nullopt when that cannot be read.
std::optional<struct timespec> changedAt(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_mtim;
}

bool later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string markPath()
{
    return vb::joinPath("", UploadedName);
}

// The time of the mark; nullopt without one this program wrote (none, or a folder at its name).
std::optional<struct timespec> markTime()
{
    struct stat st
    {
    };
    if (::lstat(markPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return st.st_mtim;
}

// A file written before the mark and queued after it would pass for uploaded when the list is lost: the
// mark goes back to just before the oldest file queued. Called under the list's lock.
void keepMarkBefore(const std::vector<std::string>& files)
{
    std::optional<struct timespec> mark = markTime();
    if (!mark) {
        return;
    }
    struct timespec before = *mark;
    for (const std::string& f : files) {
        const std::optional<struct timespec> changed = changedAt(f);
        if (changed && !later(*changed, before)) {
            before = *changed;
            if (before.tv_nsec > 0) {
                --before.tv_nsec;
            } else {
                --before.tv_sec;
                before.tv_nsec = 999999999;
            }
        }
    }
    if (later(*mark, before)) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, before};
        if (::utimensat(AT_FDCWD, markPath().c_str(), times, 0) != 0) {
            // Without it the mark would vouch for a file it must not: none is on record then.
            std::error_code ec;
            std::filesystem::remove(markPath(), ec);
        }
    }
}

// The output files (a regular file in the output folder that starts with the output header) changed
// after since, oldest first.
std::vector<std::string> outputFilesChangedAfter(const struct timespec& since)
{
    std::vector<std::pair<std::pair<time_t, long>, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vb::joinPath(csvGlobals().CsvOutPath, ""), ec)) {
        const std::string name = entry.path().filename().string();
        const std::string path = vb::joinPath(csvGlobals().CsvOutPath, name);
        const std::optional<struct timespec> changed = changedAt(path);
        if (!changed || !later(*changed, since) || !vb::fileExists(path) ||
            name.find(".v58237-pending") != std::string::npos || name.find(".~v58237-tmp-") != std::string::npos) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::string first;
        std::getline(in, first);
        if (vb::Replace(first, "\r", "") == CommonFacilityWriterCSV::HeaderLine) {
            found.push_back({{changed->tv_sec, changed->tv_nsec}, path});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (const auto& f : found) {
        files.push_back(f.second);
    }
    return files;
}

// A list that cannot be read at all is moved aside, never written over, and a new list is started with
// the output files changed since the last upload that left none waiting. Called under the list's lock.
void setAside(const UploadList& list)
{
    const std::string path = queuePath();
    const std::string stamp = path + ".unreadable-" + vb::FormatDate(vb::Now(), "yyyymmdd-hhnnss");
    std::string aside = stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found; ++n) {
        aside = stamp + "-" + std::to_string(n);
    }
    const std::string what = "The list of CSV files to upload " + path + " could not be read (" + list.why + ")";
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        foundation::LogActivity(what + " nor moved aside (" + ec.message() +
                                    "); nothing is queued or uploaded until it can be read or is removed.",
                                0);
        return;
    }
    const std::optional<struct timespec> since = markTime();
    if (!since) {
        foundation::LogActivity(what + "; it is kept as " + aside +
                                    ". No upload that left no file waiting is recorded, so the files it named cannot "
                                    "be told: to send them, write their paths one per line into a new " +
                                    path + ".",
                                0);
        return;
    }
    UploadList fresh;
    for (const std::string& f : outputFilesChangedAfter(*since)) {
        fresh.files.push_back({f, 0, {}, 0});
    }
    std::vector<std::string> files;
    for (const QueuedCsvUpload& q : fresh.files) {
        files.push_back(q.file);
    }
    const std::string when = vb::LogDateText(vb::fromUnixTime(since->tv_sec));
    const bool queued = !files.empty() && writeList(fresh);
    // The mark can be newer than files that waited (touched since, say): those cannot be told from
    // the files uploaded, and the operator is told how to find them.
    const std::string older =
        " Output files changed before then are taken as uploaded; any of them that still waited are among "
        "those that find '" +
        vb::joinPath(csvGlobals().CsvOutPath, "") + "' -maxdepth 1 -type f ! -newer '" + markPath() +
        "' lists: to send them, " +
        (queued ? "add a line FILE<TAB>PATH<TAB>0<TAB>0 for each to " + path
                : "write their full paths, one per line, into a new " + path) +
        ".";
    if (files.empty()) {
        foundation::LogActivity(what + "; it is kept as " + aside +
                                    ". No output file changed since the last upload that left none waiting (" + when +
                                    ")." + older,
                                0);
        return;
    }
    foundation::LogActivity(
        what + "; it is kept as " + aside + ". " + (queued ? "Queued again" : "Unable to queue again") +
            " the output files changed since the last upload that left none waiting (" + when +
            "): " + csvFileNames(files) + "; an operation that took one of them already gets it again." + older,
        0);
}

} // namespace

std::string csvFileNames(const std::vector<std::string>& files)
{
    std::string names;
    for (const std::string& f : files) {
        names += (names.empty() ? "'" : ", '") + f + "'";
    }
    return names;
}

bool queueCsvUpload(const std::vector<std::string>& files)
{
    if (!csvGlobals().CsvExport || files.empty()) {
        return true;
    }
    const auto queue = [&](UploadList& list) {
        for (const std::string& f : files) {
            const auto queued = std::find_if(
                list.files.begin(), list.files.end(), [&](const QueuedCsvUpload& q) { return q.file == f; });
            if (queued == list.files.end()) {
                list.files.push_back({f, 0, {}, 0});
            } else {
                // The file took new lines: the operations that took it before have not got them.
                queued->sentTo.clear();
                ++queued->generation;
            }
        }
    };
    return changeList(queue, false, [&] { keepMarkBefore(files); });
}

std::vector<QueuedCsvUpload> queuedCsvUploads()
{
    std::vector<QueuedCsvUpload> queue = readList().files;
    std::erase_if(queue, [](const QueuedCsvUpload& q) { return !vb::fileExists(q.file); });
    return queue;
}

bool csvUploadListChangeable()
{
    return changeList([](UploadList&) {}, true); // written, to know that it can be
}

bool csvUploadAccepted(const std::string& operationId, const std::string& file, unsigned generation)
{
    return changeList([&](UploadList& list) {
        for (QueuedCsvUpload& q : list.files) {
            if (q.file == file && q.generation == generation) {
                q.sentTo.insert(operationId);
            }
        }
    });
}

void finishCsvUpload(const std::vector<std::string>& operationIds,
                     const std::map<std::string, std::string>& refusals,
                     const std::string& reason)
{
    size_t waiting = 0;
    size_t unread = 0; // named by the run's start
    // The mark is written under the list's lock, so that no file is queued between the list found empty
    // and the mark.
    changeList(
        [&](UploadList& list) {
            std::erase_if(list.files, [&](QueuedCsvUpload& q) { return leaves(q, operationIds, refusals); });
            waiting = list.files.size();
            unread = list.kept.size();
        },
        false,
        [&] {
            if (waiting != 0 || unread != 0) {
                return;
            }
            if (g_markHook) {
                g_markHook();
            }
            vb::trap(
                [] {
                    vb::writeFileAtomic(markPath(),
                                        "The last upload that left no CSV file waiting ended at " +
                                            configDateText(vb::Now()) + ".\r\n");
                },
                [](int32_t number, const std::string& description) {
                    logFailure("Unable to keep the time of the last complete upload", number, description);
                });
        });
    if (waiting != 0) {
        foundation::LogActivity(std::to_string(waiting) + " CSV file(s) wait for the next upload: " + reason + ".", 0);
    }
}

bool checkCsvUploadList()
{
    if (!csvGlobals().CsvExport) {
        return true;
    }
    const std::string path = queuePath();
    const foundation::FileLock lock(vb::joinPath("", LockName), g_lockPatience);
    if (!lock.held() && lock.error() == EWOULDBLOCK) {
        return true; // another process is changing it: the changes of this run say whether they could wait
    }
    if (!lock.held()) {
        foundation::LogActivity("The lock " + vb::joinPath("", LockName) + " of the list of CSV files to upload " +
                                    "could not be taken (" + lock.reason() +
                                    "); nothing is uploaded and committed files wait to be queued until what stands "
                                    "at its name is removed.",
                                0);
        return false;
    }
    const UploadList list = readList();
    if (list.state == UploadList::State::Unreadable) {
        setAside(list);
        return false;
    }
    if (list.state == UploadList::State::LaterVersion) {
        foundation::LogActivity("The list of CSV files to upload " + path + " is of a later version ('" +
                                    keptLineText(list.why) +
                                    "') than this program reads; it is left as it is, and nothing is queued in it or "
                                    "uploaded from it: run the program that wrote it, or move the list away (this "
                                    "program then starts a new one, without the files it names).",
                                0);
        return false;
    }
    for (const UploadList::Kept& k : list.kept) {
        foundation::LogActivity("Line " + std::to_string(k.line) + " of the list of CSV files to upload " + path +
                                    " could not be read ('" + keptLineText(k.shown) + "'); it is kept as it is, and " +
                                    (k.file.empty() ? std::string("the file it names") : "the file '" + k.file + "'") +
                                    " is not uploaded until the line is corrected or deleted.",
                                0);
    }
    return list.kept.empty();
}

void setCsvUploadLockPatience(std::chrono::milliseconds patience)
{
    g_lockPatience = patience;
}

void setCsvUploadMarkHook(std::function<void()> hook)
{
    g_markHook = std::move(hook);
}

} // namespace importing
