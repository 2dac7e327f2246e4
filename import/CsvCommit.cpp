#include "import/CsvCommit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/FileLock.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbError.h"
#include "import/CsvJournal.h"
#include "import/CsvOutputState.h"
#include "import/CsvUploadQueue.h"
#include "import/ProcessSettings.h"
#include "import/TargetCatalogue.h"
#include "target/LastRunSession.h"

namespace importing {
namespace {

using Kind = CsvJournal::Kind;
using Entry = CsvJournal::Entry;
using Journal = CsvJournal;

const char* const SideSuffix = ".v58237-pending";
const char* const JournalPrefix = "v58237-";
const char* const JournalSuffix = ".csvjournal";
// Taken while a start settles the journals of ended commits: one process of the folder settles them,
// another waits its turn and then finds them settled.
const char* const SettleLockName = "v58237.csvjournal.lock";
const double SettlePatienceSeconds = 60;

std::function<void(const char*)> g_stepHook;
std::function<bool(const std::function<bool()>&)> g_storeSeam;
int g_generation = 0;
// Commits that wait in their journals to be settled (their last run's outcome unknown, or their files
// not completed): a later commit of the same last run or into one of their output files waits with
// them, so that nothing is imported twice and every file keeps the order of a clean run.
struct Held
{
    bool all = false; // journals that could not even be read
    std::set<std::string> files;
    std::set<std::vector<std::string>> lastRuns;
};
Held g_held;
// Lines a start found lost for good (a side file gone), or a commit it left unsettled: the run that found
// them cannot call itself successful.
bool g_linesLost = false;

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

// When a process started, as the kernel counts it, with the boot it belongs to: a process id used
// again later, by another program or after the machine restarted, names another process. "" when it
// cannot be read.
std::string processStart(pid_t pid)
{
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')'); // the command name may hold blanks and parentheses
    if (name == std::string::npos) {
        return {};
    }
    const std::vector<std::string> fields = vb::Split(stat.substr(name + 1), " ");
    const size_t StartField = 20; // field 22 of the line, counted after the name
    const std::string boot = read("/proc/sys/kernel/random/boot_id");
    if (fields.size() <= StartField || boot.empty()) {
        return {};
    }
    return csvTextTag(boot + " " + fields[StartField]);
}

// Process id, its start (processStart) and the commit's number.
std::string commitTag()
{
    // Read again in a forked process, which is another writer.
    static pid_t cached = 0;
    static std::string process;
    if (cached != ::getpid()) {
        cached = ::getpid();
        const std::string start = processStart(cached);
        process = std::to_string(cached) + "-" + (start.empty() ? "0" : start);
    }
    return process + "-" + std::to_string(g_generation);
}

// Whether the process of a tag may still be writing: another live process that started when the tag
// says. This process runs one commit at a time, so its own earlier leftovers are settled like those
// of a dead process.
bool ownedByLiveProcess(const std::string& tag)
{
    const std::vector<std::string> parts = vb::Split(tag, "-");
    if (parts.size() != 3 || parts[0].empty() || parts[0].size() > 9 ||
        parts[0].find_first_not_of("0123456789") != std::string::npos) {
        return true; // not ours to judge
    }
    const pid_t pid = static_cast<pid_t>(std::stol(parts[0]));
    if (pid == ::getpid()) {
        return false;
    }
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    // A process whose start cannot be read may be the writer.
    const std::string start = processStart(pid);
    return start.empty() || start == parts[1];
}

std::string journalPath(const std::string& tag)
{
    return vb::joinPath("", JournalPrefix + tag + JournalSuffix);
}

// Whether a side file brings its output file a line of values: a new file's header alone is none, and a
// facility opens its first file before it knows whether it has anything to write.
bool bringsLines(const Entry& e)
{
    std::ifstream side(e.side, std::ios::binary);
    if (!side) {
        return true; // not ours to judge: the file goes as it is
    }
    std::string header;
    if (e.kind != Kind::Append) {
        std::getline(side, header);
    }
    return side.peek() != std::ifstream::traits_type::eof();
}

void logFailure(const std::string& what, int32_t number, const std::string& description)
{
    foundation::LogActivity(what + ": " + std::to_string(number) + " - " + description, 0);
}

// The committed files that took new lines, in the order the run opened them, and those a journal keeps
// to be queued.
std::vector<std::string> filesToQueue(const Journal& j)
{
    std::vector<std::string> files;
    for (const std::string& f : csvOutputState().CsvFileList) {
        for (const Entry& e : j.entries) {
            if (e.file == f && bringsLines(e)) {
                files.push_back(f);
            }
        }
    }
    for (const Entry& e : j.entries) {
        if (std::find(files.begin(), files.end(), e.file) == files.end() && bringsLines(e)) {
            files.push_back(e.file);
        }
    }
    for (const std::string& f : j.uploads) {
        if (std::find(files.begin(), files.end(), f) == files.end()) {
            files.push_back(f);
        }
    }
    return files;
}

// Queues a journal's committed files for the upload. When they cannot be queued, the journal at path is
// replaced by one that keeps only them, so that the next start queues them; the run ends with errors.
// False when they were not queued; kept then tells whether the journal keeps them.
bool queueUploads(const Journal& j, const std::string& path, bool& kept)
{
    const std::vector<std::string> files = filesToQueue(j);
    kept = false;
    if (queueCsvUpload(files)) {
        return true;
    }
    g_linesLost = true;
    Journal waiting;
    waiting.uploads = files;
    kept = vb::trap([&] { vb::writeFileAtomic(path, waiting.text()); },
                    [](int32_t number, const std::string& description) {
                        logFailure("Unable to keep the CSV files to queue in their journal", number, description);
                    });
    foundation::LogActivity("The committed CSV file(s) " + csvFileNames(files) +
                                " could not be queued for the upload; " +
                                (kept ? "the journal " + path + " keeps them until a start can queue them."
                                      : "they are queued again with the CSV output of their commit at the next start."),
                            0);
    return false;
}

// The facility's lines are dropped: its slots are read again. A file this commit would have created or
// replaced is new again for the next facility of the run.
void withdraw(const Journal& j)
{
    j.removeSideFiles();
    std::vector<std::string>& list = csvOutputState().CsvFileList;
    for (const Entry& e : j.entries) {
        if (e.kind != Kind::Append) {
            std::erase(list, e.file);
        }
    }
}

// The facility (or configuration key) a journal's last run belongs to.
std::vector<std::string> lastRunOwner(const std::vector<std::string>& journal)
{
    const size_t fields = !journal.empty() && journal[0] == "TARGET" ? 3 : 2;
    return std::vector<std::string>(journal.begin(), journal.begin() + std::min(fields, journal.size()));
}

void hold(const Journal& j)
{
    for (const Entry& e : j.entries) {
        g_held.files.insert(e.file);
    }
    if (j.lastRun) {
        g_held.lastRuns.insert(lastRunOwner(*j.lastRun));
    }
}

bool held(const Journal& j)
{
    if (g_held.all || (j.lastRun && g_held.lastRuns.count(lastRunOwner(*j.lastRun)) != 0)) {
        return true;
    }
    return std::any_of(
        j.entries.begin(), j.entries.end(), [](const Entry& e) { return g_held.files.count(e.file) != 0; });
}

// The session field of a target's last run in a journal written before the store opened its connection:
// nothing of the store was sent.
const char* const NoSession = "-";

// Whether one store of a journal has reached its place; throws VbError when that cannot be told.
// A target's answer "not stored" counts only once the connection that sent the store has ended: until
// then its commit may still arrive.
bool storeReached(const std::vector<std::string>& store)
{
    if (store.size() == 3 && store[0] == "CONFIG") {
        return foundation::AppConfig().item(store[1]) == store[2];
    }
    if ((store.size() == 4 || store.size() == 5) && store[0] == "TARGET") {
        if (store.size() == 5 && store[4] == NoSession) {
            return false;
        }
        const auto reached = [&] {
            return targetLastRunReached(
                static_cast<int32_t>(std::stol(store[1])), store[2], vb::fromSeconds(std::stoll(store[3])));
        };
        if (reached()) {
            return true;
        }
        // A journal of a program that named no connection, or a driver that cannot name one, keeps the
        // target's first answer.
        if (store.size() == 4) {
            return false;
        }
        const target::LastRunSession session = target::LastRunSession::parse(store[4]);
        if (session.connection == 0) {
            return false;
        }
        target::endLastRunSession(session);
        return reached();
    }
    vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown last run");
}

// Whether the last run a journal names has reached its store; throws VbError when that cannot be told.
// Once it has, the settings stored after it are saved as well, should a kill have come between.
bool lastRunStored(const std::vector<std::string>& journal)
{
    // A target's store carries the session that sent it as a fifth field, except in older journals.
    size_t first = 3;
    if (!journal.empty() && journal[0] == "TARGET") {
        first = journal.size() > 4 && journal[4] != "CONFIG" ? 5 : 4;
    }
    if (journal.size() < first || (journal.size() - first) % 3 != 0) {
        vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown last run");
    }
    if (!storeReached({journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(first)})) {
        return false;
    }
    foundation::NVXConfiguration& config = foundation::AppConfig();
    bool changed = false;
    for (size_t i = first; i < journal.size(); i += 3) {
        if (journal[i] != "CONFIG") {
            vb::raiseError(vb::err::PathFileAccessError, "the commit journal names an unknown last run");
        }
        if (config.item(journal[i + 1]) != journal[i + 2]) {
            config.setItem(journal[i + 1], journal[i + 2]);
            changed = true;
        }
    }
    if (changed && !config.SaveConfig()) {
        vb::raiseError(vb::err::PathFileAccessError, "the configuration could not be saved");
    }
    return true;
}

// Whether the last run of a journal was stored, as the target (or the configuration) says now; nullopt
// after a level-0 line when that cannot be told.
std::optional<bool> askLastRunStored(const std::vector<std::string>& journal)
{
    std::optional<bool> reached;
    vb::trap([&] { reached = lastRunStored(journal); },
             [](int32_t number, const std::string& description) {
                 logFailure("Unable to tell whether the last run was stored", number, description);
             });
    return reached;
}

// A side file that vanished cannot be completed: its lines are named so that the operator can import
// their slots again; the other files are completed all the same.
bool sideFileMissing(const Entry& e)
{
    if (vb::fileExists(e.side)) {
        return false;
    }
    g_linesLost = true;
    foundation::LogActivity("The pending file '" + e.side + "' of '" + e.file + "' is missing: its lines" +
                                (e.slots.empty() ? std::string() : " for " + e.slots) +
                                " are not in the output file. Import that range again to write them.",
                            0);
    return true;
}

// Settles one journal left by an ended commit; false when it must stay for a later start.
bool settle(const std::string& path)
{
    Journal j;
    bool stays = false; // settled as far as it can be, but it keeps files to queue
    const bool read = vb::trap(
        [&] {
            j = CsvJournal::parse(vb::readFile(path));
            step("settling");
            bool kept = false;
            if (!j.lastRun && j.entries.empty()) {
                // Only files that a commit could not queue.
                if (!queueUploads(j, path, kept)) {
                    stays = true;
                    return;
                }
                if (csvGlobals().CsvExport) {
                    foundation::LogActivity("Queued for the upload the committed CSV file(s) " +
                                                csvFileNames(j.uploads) + " that an earlier run could not queue.",
                                            0);
                }
            } else if (!j.lastRun || lastRunStored(*j.lastRun)) {
                Journal done;
                done.lastRun = j.lastRun;
                done.uploads = j.uploads;
                for (Entry& e : j.entries) {
                    if (!sideFileMissing(e)) {
                        reapplyCsvEntry(e, [&] { vb::writeFileAtomic(path, j.text()); });
                        done.entries.push_back(e);
                    }
                }
                foundation::LogActivity("Completed the CSV output of an interrupted run.", 0);
                if (!queueUploads(done, path, kept)) {
                    // The output is complete: the journal keeps only its files to queue, or stays whole.
                    stays = true;
                    if (kept) {
                        j.removeSideFiles();
                    }
                    return;
                }
            } else {
                foundation::LogActivity(
                    "Dropped the CSV output of an interrupted run whose last run was not stored; its slots are read "
                    "again.",
                    0);
            }
            std::filesystem::remove(path);
            j.removeSideFiles();
        },
        [&](int32_t number, const std::string& description) {
            logFailure("Unable to complete the CSV output of an interrupted run", number, description);
            foundation::LogActivity("The CSV commit journal " + path +
                                        " is kept as it is; the commits of its last run and into its output files "
                                        "wait until a start can settle it.",
                                    0);
        });
    return read && !stays;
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

// The settling lock, waited for while events run; null when another process kept it beyond the
// patience (after a level-0 line). A lock file that cannot be used at all is named, and the journals
// are settled without it.
std::unique_ptr<foundation::FileLock> lockSettling(bool& busy)
{
    const std::string path = vb::joinPath(vb::AppInfo::path(), SettleLockName);
    const double until = vb::Timer() + SettlePatienceSeconds;
    for (;;) {
        auto lock = std::make_unique<foundation::FileLock>(path, std::chrono::milliseconds(0));
        if (lock->held()) {
            return lock;
        }
        if (lock->error() != EWOULDBLOCK) {
            foundation::LogActivity("Unable to take the lock '" + path + "' of the CSV commit journals: " +
                                        lock->reason() + "; they are settled without it.",
                                    0);
            return lock;
        }
        if (vb::Timer() >= until) {
            busy = true;
            foundation::LogActivity("Another process of this folder is still settling the CSV output of interrupted "
                                    "runs; this run leaves it to that process.",
                                    0);
            return nullptr;
        }
        vb::SleepWithEvents(20, [] { return false; });
    }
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
        Entry e;
        e.kind = kind;
        e.file = file;
        e.side = csvSideFile(file);
        if (const auto slots = s.PendingSlots.find(file); slots != s.PendingSlots.end()) {
            e.slots = "the slots from " + vb::FormatDate(slots->second.first, "mm/dd/yyyy hh:nn") + " to " +
                      vb::FormatDate(slots->second.second, "mm/dd/yyyy hh:nn");
        }
        j.entries.push_back(e);
    }
    s.PendingFiles.clear();
    s.PendingSlots.clear();
    ++g_generation;
    return j;
}

bool storeLastRun(const CsvLastRun& lastRun)
{
    return g_storeSeam ? g_storeSeam(lastRun.store) : lastRun.store();
}

// Stores the last run; the journal names the store's connection before anything is sent through it.
bool storeNamingSession(const CsvLastRun& lastRun, Journal& j, const std::string& journal)
{
    struct Observer
    {
        explicit Observer(std::function<void(const target::LastRunSession&)> observe)
        {
            target::setLastRunSessionObserver(std::move(observe));
        }
        ~Observer() { target::setLastRunSessionObserver({}); }
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
    };
    const Observer observer([&](const target::LastRunSession& session) {
        if (j.lastRun && j.lastRun->size() >= 5 && j.lastRun->front() == "TARGET") {
            (*j.lastRun)[4] = session.text();
            vb::writeFileAtomic(journal, j.text());
        }
    });
    return storeLastRun(lastRun);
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
        if (j.lastRun->size() >= 4 && j.lastRun->front() == "TARGET") {
            // Named once the store's connection is open; the settings stored with it follow.
            j.lastRun->insert(j.lastRun->begin() + 4, NoSession);
        }
    }

    if (held(j)) {
        foundation::LogActivity("The CSV output of this facility was withdrawn: an earlier commit of its last run or "
                                "its output files waits to be settled; its slots are read again.",
                                0);
        withdraw(j);
        return false;
    }
    if (j.entries.empty()) {
        return !lastRun || lastRun->store();
    }
    const bool journaled = vb::trap(
        [&] {
            j.requireSideFiles();
            for (Entry& e : j.entries) {
                std::error_code ec;
                const uintmax_t size = e.kind == Kind::Replace ? 0 : std::filesystem::file_size(e.file, ec);
                e.size = ec ? 0 : size;
            }
            vb::writeFileAtomic(journal, j.text());
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to move the CSV output into place", number, description);
        });
    if (!journaled) {
        withdraw(j);
        return false;
    }
    step("journal");
    if (lastRun && !storeNamingSession(*lastRun, j, journal)) {
        // The store may have reached the target while its answer was lost: the target is asked, as a
        // restart would ask it, before anything is withdrawn.
        const std::optional<bool> reached = askLastRunStored(*j.lastRun);
        if (!reached) {
            foundation::LogActivity("The CSV output of this facility waits for the next start, which puts it in "
                                    "place if its last run was stored and drops it otherwise.",
                                    0);
            hold(j);
            return false;
        }
        if (!*reached) {
            foundation::LogActivity("The CSV output of this facility was withdrawn because its last run could not "
                                    "be stored; its slots are read again.",
                                    0);
            std::error_code ec;
            std::filesystem::remove(journal, ec);
            withdraw(j);
            return false;
        }
        foundation::LogActivity("The last run of this facility was stored although the store reported a failure; "
                                "its CSV output is put in place.",
                                0);
    }
    step("stored");
    const bool applied = vb::trap(
        [&] {
            for (Entry& e : j.entries) {
                applyCsvEntry(e, [&] {
                    vb::writeFileAtomic(journal, j.text());
                    step("opened");
                });
            }
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to move the CSV output into place", number, description);
        });
    if (!applied) {
        hold(j); // the journal completes it at the next start
        return false;
    }
    step("applied");
    // The facility is committed whether or not its files could be queued: a journal that keeps them
    // queues them at the next start.
    bool kept = false;
    if (!queueUploads(j, journal, kept)) {
        if (kept) {
            j.removeSideFiles();
        } else {
            hold(j); // the whole journal stays, and the next start completes it again
        }
        return true;
    }
    // A journal that stays must find its side files at the next start, which completes it again.
    std::error_code ec;
    if (std::filesystem::remove(journal, ec)) {
        j.removeSideFiles();
    }
    return true;
}

bool recoverCsvOutput()
{
    g_linesLost = false;
    g_held = {};
    bool busy = false;
    const std::unique_ptr<foundation::FileLock> lock = lockSettling(busy);
    if (busy) {
        g_held.all = true;
        g_linesLost = true;
        return false;
    }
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
        // Settled by another process since the folder was listed.
        if (!std::filesystem::exists(path, ec)) {
            continue;
        }
        // A pipe or device under a journal's name would hold the start in its open: it is named and left.
        if (!vb::trap([&] { requireRegularFile(path); },
                      [](int32_t number, const std::string& description) {
                          logFailure("A CSV commit journal is left alone", number, description);
                      })) {
            continue;
        }
        if (!settle(path)) {
            settled = false;
            // Its facility and files wait with it; the other facilities go on.
            const bool read = vb::trap(
                [&] {
                    const Journal stays = CsvJournal::parse(vb::readFile(path));
                    for (const Entry& e : stays.entries) {
                        kept.insert(std::filesystem::path(e.side).filename().string());
                    }
                    hold(stays);
                },
                [](int32_t, const std::string&) {});
            g_held.all = g_held.all || !read;
        }
    }
    g_linesLost = g_linesLost || !settled;
    // What the upload list holds that cannot be read: named, and the run ends with errors.
    if (!checkCsvUploadList()) {
        g_linesLost = true;
    }
    // Temporary files of journals, the upload queue and replaced output files whose writes a crash cut short.
    vb::removeAbandonedTempFilesIn(vb::AppInfo::path());
    vb::removeAbandonedTempFilesIn(vb::joinPath(csvGlobals().CsvOutPath, ""));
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

bool takeCsvLinesLostAtStart()
{
    return std::exchange(g_linesLost, false);
}

void setCsvCommitStepHook(std::function<void(const char* step)> hook)
{
    g_stepHook = std::move(hook);
}

void setCsvLastRunStoreSeam(std::function<bool(const std::function<bool()>& store)> seam)
{
    g_storeSeam = std::move(seam);
}

} // namespace importing
