#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace importing {

// A CSV run writes each output file's lines to a side file beside it; a facility's lines reach the
// output files only when the facility is complete and its last run is stored, so a run killed at any
// moment, or a last run that cannot be stored, neither leaves half a facility behind nor writes a slot
// twice once restarted.
//
// The commit first writes a journal naming every side file, the output file's size before it and the
// last run, then stores the last run, then moves or appends the side files into place, keeping in the
// journal where each one's bytes go before writing them, and removes the journal. A store that fails
// withdraws the side files once the target says the last run was not stored; when it cannot say, the
// journal stays for the next start. A restart finishes a journaled commit whose last run was stored,
// drops one whose last run was not, and discards side files that no journal names.
//
// Side files and journals carry their owner: the application folder (in the side file's name) and the
// process and commit that wrote them, so that programs sharing an output folder, or a service and an
// interactive run sharing an application folder, never touch each other's pending lines.

// How a commit stores its facility's last run, and how a restart tells whether that happened.
struct CsvLastRun
{
    // Kind and fields as the journal keeps them: {"CONFIG", key, text} or {"TARGET", collector,
    // facility, date}, which a restart reads back; then any number of {"CONFIG", key, text} that the
    // store saves after it (what the facility's variables owe), which a restart saves once it finds the
    // first one stored.
    std::vector<std::string> journal;
    std::function<bool()> store; // false when the last run (or a setting after it) was not stored
};

// A fixed-width tag of a text (16 hexadecimal digits), the same in every build.
std::string csvTextTag(std::string_view text);

// What the side file of an output file is called for the commit now open.
std::string csvSideFile(const std::string& outputFile);

// Commits the side files of the run's pending output files together with lastRun (none when nothing
// is stored), then queues the files for the upload: files that cannot be queued stay in the journal for
// the next start, after a level-0 line naming them (the run ends with errors, the commit stands). False
// after a level-0 line when the files could not be committed or the last run could not be stored; the facility's lines
// are withdrawn then, unless its last run was stored or whether it was cannot be told, in which case the journal stays
// for the next start to settle. A target's "not stored" counts only once the connection that sent the store has ended
// (ended by this program when the server still shows it): until then its commit may still arrive.
bool commitCsvOutput(const std::optional<CsvLastRun>& lastRun);

// Drops the side files of the run's pending output files: the facility is not committed and its slots
// are read again.
void withdrawCsvOutput();

// Finishes or drops commits that ended with their process, queues the files that commits could not
// queue, discards side files left by runs of this application folder that did not complete, and names
// what the upload list holds that cannot be read. Called before a CSV run chooses its range; false
// (after a level-0 line) when a commit could not be settled: the run goes on, but the commits of that
// commit's last run or into its output files are withdrawn until a later start settles it.
bool recoverCsvOutput();

// Whether the last recoverCsvOutput found lines lost for good (a pending file gone), left a commit
// unsettled or an upload list it could not read whole, or a commit since could not queue its files;
// cleared by the call: the run that found them ends with errors.
bool takeCsvLinesLostAtStart();

// A test seam: called with "journal", "stored", "opened" (for each output file: opened, created when
// new, its place kept in the journal, nothing written yet) and "applied" as the commit passes each step,
// and with "settling" once a start has read an ended commit's journal it settles.
void setCsvCommitStepHook(std::function<void(const char* step)> hook);
// A test seam around the store of the last run: given the store, returns what the commit takes as its
// outcome (a store that applies and then reports a failure, as after a lost answer).
void setCsvLastRunStoreSeam(std::function<bool(const std::function<bool()>& store)> seam);

} // namespace importing
