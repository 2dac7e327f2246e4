/*
 * Keeps one process-wide CSV output state, built on first use, and clears its run's files, pending
 * side files and row counters when a run begins, leaving the row limit settings untouched.
 */
#include "import/CsvOutputState.h"

#include <algorithm>

namespace importing {

bool CsvOutputState::hasWritten(const std::string& path) const
{
    return std::find(CsvFileList.begin(), CsvFileList.end(), path) != CsvFileList.end();
}

void CsvOutputState::addFile(const std::string& path)
{
    // A path already listed keeps its first place, so the list stays in order of first opening.
    if (!hasWritten(path)) {
        CsvFileList.push_back(path);
    }
}

CsvOutputState& csvOutputState()
{
    static CsvOutputState state;
    return state;
}

void beginCsvRun()
{
    CsvOutputState& s = csvOutputState();
    s.CsvFileList.clear();
    s.CsvCurrentPath.clear();
    s.PendingFiles.clear();
    s.PendingSlots.clear();
    s.CsvRowsWritten = 0;
    s.CsvFileSeq = 0;
}

} // namespace importing
