#pragma once

#include <functional>
#include <optional>
#include <string>

namespace importing {

// A CSV run writes each output file's lines to a side file beside it; a facility's lines reach the
// output files only when the facility is complete, and before its last run is stored, so a run
// killed at any moment neither leaves half a facility behind nor writes a slot twice once restarted.
//
// The commit first writes a journal naming every side file, the output file's size before it and the
// last run that follows, then moves or appends the side files into place, stores the last run and
// removes the journal. A restart finishes a journaled commit (the last run included) and discards
// side files that no journal names.

// What the side file of an output file is called.
std::string csvSideFile(const std::string& outputFile);

// Commits the side files of the run's pending output files; then storeLastRun runs. lastRunKey and
// lastRunText name the configuration value that storeLastRun sets, when it sets one: a restart after
// a crash sets it from the journal. False after a level-0 line when the files could not be committed
// (the last run is not stored then).
bool commitCsvOutput(const std::optional<std::pair<std::string, std::string>>& lastRun,
                     const std::function<void()>& storeLastRun);

// Finishes a commit a crash interrupted and discards side files left by a run that did not complete.
// Called before a CSV run chooses its range.
void recoverCsvOutput();

// A test seam: called with "journal", "applied" and "stored" as the commit passes each step.
void setCsvCommitStepHook(std::function<void(const char* step)> hook);

} // namespace importing
