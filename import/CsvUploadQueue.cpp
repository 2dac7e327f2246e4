#include "import/CsvUploadQueue.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CsvJournal.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const QueueName = "v58237.csvupload";
const char* const VersionLine = "QUEUE\t2";

std::string queuePath()
{
    return vb::joinPath("", QueueName);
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
    if (lines.empty() || lines.front() != VersionLine) {
        for (const std::string& line : lines) {
            queue.push_back({line, 0, {}});
        }
        return queue;
    }
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = vb::Split(lines[n], "\t");
        if (f.size() == 3 && f[0] == "FILE" && !f[2].empty() && f[2].size() < 6 &&
            f[2].find_first_not_of("0123456789") == std::string::npos) {
            queue.push_back({unescapeCsvJournalField(f[1]), std::stoi(f[2]), {}});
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
        text += "FILE\t" + escapeCsvJournalField(q.file) + "\t" + std::to_string(q.refusedRuns) + "\r\n";
        for (const std::string& id : q.sentTo) {
            text += "SENT\t" + escapeCsvJournalField(q.file) + "\t" + escapeCsvJournalField(id) + "\r\n";
        }
    }
    vb::trap([&] { vb::writeFileAtomic(queuePath(), text); },
             [](int32_t number, const std::string& description) {
                 logFailure("Unable to keep the list of CSV files to upload", number, description);
             });
}

} // namespace

void queueCsvUpload(const std::vector<std::string>& files)
{
    if (!csvGlobals().CsvExport || files.empty()) {
        return;
    }
    std::vector<QueuedCsvUpload> queue = readQueue();
    for (const std::string& f : files) {
        const auto queued =
            std::find_if(queue.begin(), queue.end(), [&](const QueuedCsvUpload& q) { return q.file == f; });
        if (queued == queue.end()) {
            queue.push_back({f, 0, {}});
        } else {
            // The file took new lines: the operations that took it before have not got them.
            queued->sentTo.clear();
        }
    }
    writeQueue(queue);
}

std::vector<QueuedCsvUpload> queuedCsvUploads()
{
    std::vector<QueuedCsvUpload> queue = readQueue();
    std::erase_if(queue, [](const QueuedCsvUpload& q) { return !vb::fileExists(q.file); });
    return queue;
}

void csvUploadAccepted(const std::string& operationId, const std::string& file)
{
    std::vector<QueuedCsvUpload> queue = readQueue();
    for (QueuedCsvUpload& q : queue) {
        if (q.file == file) {
            q.sentTo.insert(operationId);
        }
    }
    writeQueue(queue);
}

void finishCsvUpload(const std::vector<std::string>& operationIds,
                     const std::map<std::string, std::string>& refusals,
                     const std::string& reason)
{
    std::vector<QueuedCsvUpload> queue = readQueue();
    std::erase_if(queue, [&](QueuedCsvUpload& q) {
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
        foundation::LogActivity("The CSV file '" + q.file + "' is set aside after " +
                                    std::to_string(MaxRefusedUploadRuns) + " runs whose upload of it was refused (" +
                                    refused->second + "); it is not uploaded again.",
                                0);
        return true;
    });
    writeQueue(queue);
    if (!queue.empty()) {
        foundation::LogActivity(std::to_string(queue.size()) + " CSV file(s) wait for the next upload: " + reason + ".",
                                0);
    }
}

} // namespace importing
