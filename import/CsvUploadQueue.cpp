#include "import/CsvUploadQueue.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "foundation/ActivityLog.h"
#include "foundation/FileLock.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CsvJournal.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const QueueName = "v58237.csvupload";
const char* const LockName = "v58237.csvupload.lock";
const char* const VersionLine = "QUEUE\t3";
const char* const EarlierVersionLine = "QUEUE\t2"; // files without a generation
// Another process holds the lock only while it reads and replaces the list.
constexpr std::chrono::milliseconds LockPatience{10000};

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

// A list of a program that kept only names is read as files nothing has taken yet.
std::vector<QueuedCsvUpload> parseQueue(const std::string& text)
{
    std::vector<QueuedCsvUpload> queue;
    const std::vector<std::string> lines = vb::splitLines(text);
    if (lines.empty() || (lines.front() != VersionLine && lines.front() != EarlierVersionLine)) {
        for (const std::string& line : lines) {
            queue.push_back({line, 0, {}, 0});
        }
        return queue;
    }
    const size_t fileFields = lines.front() == VersionLine ? 4 : 3;
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = vb::Split(lines[n], "\t");
        if (f.size() == fileFields && f[0] == "FILE" && isCount(f[2]) && f[2].size() < 6 &&
            (fileFields == 3 || isCount(f[3]))) {
            queue.push_back({unescapeCsvJournalField(f[1]),
                             std::stoi(f[2]),
                             {},
                             fileFields == 3 ? 0u : static_cast<unsigned>(std::stoul(f[3]))});
        } else if (f.size() == 3 && f[0] == "SENT" && !queue.empty()) {
            queue.back().sentTo.insert(unescapeCsvJournalField(f[2]));
        } else {
            vb::raiseError(vb::err::PathFileAccessError, "the list of CSV files to upload is damaged");
        }
    }
    return queue;
}

std::vector<QueuedCsvUpload> readQueue()
{
    std::vector<QueuedCsvUpload> queue;
    vb::trap(
        [&] {
            requireRegularFile(queuePath());
            if (vb::fileExists(queuePath())) {
                queue = parseQueue(vb::readFile(queuePath()));
            }
        },
        [](int32_t number, const std::string& description) {
            logFailure("Unable to read the list of CSV files to upload", number, description);
        });
    return queue;
}

void writeQueue(const std::vector<QueuedCsvUpload>& queue)
{
    std::string text = std::string(VersionLine) + "\r\n";
    for (const QueuedCsvUpload& q : queue) {
        text += "FILE\t" + escapeCsvJournalField(q.file) + "\t" + std::to_string(q.refusedRuns) + "\t" +
                std::to_string(q.generation) + "\r\n";
        for (const std::string& id : q.sentTo) {
            text += "SENT\t" + escapeCsvJournalField(q.file) + "\t" + escapeCsvJournalField(id) + "\r\n";
        }
    }
    vb::trap([&] { vb::writeFileAtomic(queuePath(), text); },
             [](int32_t number, const std::string& description) {
                 logFailure("Unable to keep the list of CSV files to upload", number, description);
             });
}

// Whether a file leaves the list at the end of an upload: gone, taken by every operation, or refused in
// too many runs (set aside, with a line). A refusal counts one more refused run.
bool leaves(QueuedCsvUpload& q,
            const std::vector<std::string>& operationIds,
            const std::map<std::string, std::string>& refusals)
{
    if (!vb::fileExists(q.file)) {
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

// Changes the list under its lock; a lock that cannot be taken leaves the list as it is, after a
// level-0 line, rather than risk another process's change.
void changeQueue(const std::function<void(std::vector<QueuedCsvUpload>&)>& change)
{
    const foundation::FileLock lock(vb::joinPath("", LockName), LockPatience);
    if (!lock.held()) {
        foundation::LogActivity(
            "Unable to keep the list of CSV files to upload: its lock could not be taken (" + lock.reason() + ")", 0);
        return;
    }
    std::vector<QueuedCsvUpload> queue = readQueue();
    change(queue);
    writeQueue(queue);
}

} // namespace

void queueCsvUpload(const std::vector<std::string>& files)
{
    if (!csvGlobals().CsvExport || files.empty()) {
        return;
    }
    changeQueue([&](std::vector<QueuedCsvUpload>& queue) {
        for (const std::string& f : files) {
            const auto queued =
                std::find_if(queue.begin(), queue.end(), [&](const QueuedCsvUpload& q) { return q.file == f; });
            if (queued == queue.end()) {
                queue.push_back({f, 0, {}, 0});
            } else {
                // The file took new lines: the operations that took it before have not got them.
                queued->sentTo.clear();
                ++queued->generation;
            }
        }
    });
}

std::vector<QueuedCsvUpload> queuedCsvUploads()
{
    std::vector<QueuedCsvUpload> queue = readQueue();
    std::erase_if(queue, [](const QueuedCsvUpload& q) { return !vb::fileExists(q.file); });
    return queue;
}

void csvUploadAccepted(const std::string& operationId, const std::string& file, unsigned generation)
{
    changeQueue([&](std::vector<QueuedCsvUpload>& queue) {
        for (QueuedCsvUpload& q : queue) {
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
    changeQueue([&](std::vector<QueuedCsvUpload>& queue) {
        std::erase_if(queue, [&](QueuedCsvUpload& q) { return leaves(q, operationIds, refusals); });
        waiting = queue.size();
    });
    if (waiting != 0) {
        foundation::LogActivity(std::to_string(waiting) + " CSV file(s) wait for the next upload: " + reason + ".", 0);
    }
}

} // namespace importing
