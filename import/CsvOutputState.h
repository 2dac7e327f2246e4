#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace importing {

// What the CSV writers of a run have written, read by the commit that puts it in place. The row
// counters describe the writer now open; the list of files belongs to the run.
struct CsvOutputState
{
    int32_t CsvMaxRows = 0;         // data lines per file (CSV\CSV_OUT_MAXROWS)
    int32_t CsvRowsWritten = 0;     // data lines in the current file
    int16_t CsvFileSeq = 0;         // 0 for a writer's first file, n for its n-th follow-on file
    bool CsvMaxRowsEnabled = false; // a row limit is configured
    // Every file the run has opened, in order of first opening, each once (whatever the row limit):
    // committed files go to the upload list in this order.
    std::vector<std::string> CsvFileList;
    std::string CsvCurrentPath; // the file opened last
    // Output files whose lines wait in their side files for the facility's commit; true when the side
    // file starts the output file (header included: the file is replaced, or created when no other
    // program created it meanwhile), false when it is appended to it.
    std::map<std::string, bool> PendingFiles;
    // The first and last slot written to each pending file, for a line that names lost lines.
    std::map<std::string, std::pair<vb::VbDate, vb::VbDate>> PendingSlots;

    bool hasWritten(const std::string& path) const;
    void addFile(const std::string& path); // once per path
};

CsvOutputState& csvOutputState();

// A CSV run begins: forgets the files of earlier runs.
void beginCsvRun();

} // namespace importing
