#include "import/CsvUploadQueue.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/VbError.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const QueueName = "v58237.csvupload";

std::string queuePath()
{
    return vb::joinPath("", QueueName);
}

std::vector<std::string> readQueue()
{
    std::vector<std::string> files;
    if (vb::fileExists(queuePath())) {
        vb::trap([&] { files = vb::splitLines(vb::readFile(queuePath())); }, [](int32_t, const std::string&) {});
    }
    return files;
}

void writeQueue(const std::vector<std::string>& files)
{
    std::string text;
    for (const std::string& f : files) {
        text += f + "\r\n";
    }
    vb::trap([&] { vb::writeFileAtomic(queuePath(), text); },
             [](int32_t number, const std::string& description) {
                 foundation::LogActivity("Unable to keep the list of CSV files to upload: " + std::to_string(number) +
                                             " - " + description,
                                         0);
             });
}

} // namespace

void queueCsvUpload(const std::vector<std::string>& files)
{
    if (!csvGlobals().CsvExport || files.empty()) {
        return;
    }
    std::vector<std::string> queue = readQueue();
    for (const std::string& f : files) {
        if (std::find(queue.begin(), queue.end(), f) == queue.end()) {
            queue.push_back(f);
        }
    }
    writeQueue(queue);
}

std::vector<std::string> queuedCsvUploads()
{
    std::vector<std::string> queue = readQueue();
    std::erase_if(queue, [](const std::string& f) { return !vb::fileExists(f); });
    return queue;
}

void uploadedCsvFiles(const std::vector<std::string>& files)
{
    std::vector<std::string> queue = readQueue();
    std::erase_if(queue, [&](const std::string& f) {
        return !vb::fileExists(f) || std::find(files.begin(), files.end(), f) != files.end();
    });
    writeQueue(queue);
}

} // namespace importing
