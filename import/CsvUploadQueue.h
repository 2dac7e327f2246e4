#pragma once

#include <string>
#include <vector>

namespace importing {

// The CSV output files whose committed lines the cloud has not received yet, kept in the application
// folder so that files completed by a restart, or committed in a run that later failed, go with the
// next successful upload.

// Adds the files (each once, in order) when the cloud export is on.
void queueCsvUpload(const std::vector<std::string>& files);
// The files waiting for an upload, in the order queued; files that no longer exist are left out.
std::vector<std::string> queuedCsvUploads();
// The files were received by the cloud: they leave the queue.
void uploadedCsvFiles(const std::vector<std::string>& files);

} // namespace importing
