#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace importing {

// The CSV output files whose committed lines the cloud has not received yet, kept in the application
// folder so that files completed by a restart, or committed in a run that later failed, go with the
// next upload. Each file is kept with the operations that took it already, so that it is sent to each
// once, and with the number of runs whose upload of it the cloud refused.
//
// What the list holds that this program cannot read is never taken for nothing: a file's lines that
// cannot be read are kept as they are (written back with every change) and their file waits; a list of
// a later version is left as it is and nothing is queued in it; a list that cannot be read at all is
// moved aside and a new one started with the output files changed since the last complete upload.
// Each is named at level 0 by the start of a CSV run, which then ends with errors.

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
// lines. A file already waiting took new lines: every operation is to take it again. False after a
// level-0 line when the list could not be changed (its lock not taken, the list not written, or one
// this program does not write over): the caller keeps the files for a later try.
bool queueCsvUpload(const std::vector<std::string>& files);
// The files as a log line names them: 'a.csv', 'b.csv'.
std::string csvFileNames(const std::vector<std::string>& files);
// The files waiting for an upload, in the order queued; files that no longer exist are left out, and so
// are the files of lines that cannot be read.
std::vector<QueuedCsvUpload> queuedCsvUploads();
// Whether the list can take what an upload tells it (its lock taken, the list one this program writes);
// a level-0 line says why not. An upload that could not keep what the cloud took would send it again.
bool csvUploadListChangeable();
// The operation took the file as queued in that generation: kept at once, so that a run that ends now
// does not send it again. A file queued again since keeps waiting for the operation. False when it could
// not be kept.
bool csvUploadAccepted(const std::string& operationId, const std::string& file, unsigned generation);
// The upload to the operations ended: a file every one of them took leaves the list; a file the cloud
// refused (refusals: file and reason) counts one more refused run and is set aside at the limit. Then,
// when files still wait, one level-0 line says how many and why.
void finishCsvUpload(const std::vector<std::string>& operationIds,
                     const std::map<std::string, std::string>& refusals,
                     const std::string& reason);

// Reads the list at the start of a CSV run with the export on and names at level 0 what it cannot use
// and what to do: lines that could not be read, a list of a later version, a list that cannot be read at
// all (moved aside here, its files found again), a lock that cannot be taken. False when it named any.
bool checkCsvUploadList();

// A test seam: how long a change waits for another process's lock (10 s).
void setCsvUploadLockPatience(std::chrono::milliseconds patience);
// A test seam: called under the list's lock just before the mark of an upload that left no file waiting
// is written.
void setCsvUploadMarkHook(std::function<void()> hook);

} // namespace importing
