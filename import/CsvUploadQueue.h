#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace importing {

// The CSV output files whose committed lines the cloud has not received yet, kept in the application
// folder so that files completed by a restart, or committed in a run that later failed, go with the
// next upload. Each file is kept with the operations that took it already, so that it is sent to each
// once, and with the number of runs whose upload of it the cloud refused.

// After this many runs whose upload of a file the cloud refused, the file is set aside: it leaves the
// list with a level-0 line, so that one file the cloud never takes holds up nothing.
constexpr int MaxRefusedUploadRuns = 5;

// Every change of the list reads, changes and replaces it under a lock that the processes of one
// application folder share (the service and an interactive run), never held across an HTTP exchange.

struct QueuedCsvUpload
{
    std::string file;
    int refusedRuns = 0;
    std::set<std::string> sentTo; // operation ids that took the file
    // Counts the times the file was queued again with new lines: an upload that began before that took
    // the file without them.
    unsigned generation = 0;
};

// Adds the files (each once, in order) when the cloud export is on; give only files that took new
// lines. A file already waiting took new lines: every operation is to take it again.
void queueCsvUpload(const std::vector<std::string>& files);
// The files waiting for an upload, in the order queued; files that no longer exist are left out.
std::vector<QueuedCsvUpload> queuedCsvUploads();
// The operation took the file as queued in that generation: kept at once, so that a run that ends now
// does not send it again. A file queued again since keeps waiting for the operation.
void csvUploadAccepted(const std::string& operationId, const std::string& file, unsigned generation);
// The upload to the operations ended: a file every one of them took leaves the list; a file the cloud
// refused (refusals: file and reason) counts one more refused run and is set aside at the limit. Then,
// when files still wait, one level-0 line says how many and why.
void finishCsvUpload(const std::vector<std::string>& operationIds,
                     const std::map<std::string, std::string>& refusals,
                     const std::string& reason);

} // namespace importing
