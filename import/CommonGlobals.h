#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::db {
class Connection;
}
namespace target {
class CommonVarGatherer;
}

// The import runs: gather the variables, choose the date range, start the engine and report.
namespace importing {

class CommonVarGathererCSV;

void ImportAllVariables(bool TestMode);
void ImportSelectedVariables(bool TestMode);
void ImportAllVariablesFromCsv(bool TestMode);
void ImportSelectedVariablesFromCsv(bool TestMode);

// The target's catalogue of the configured collector; nullptr after reporting why not.
std::shared_ptr<target::CommonVarGatherer> GatherAllVariablesToImport();
// Opens a root connection as every run does; false after telling the operator why not, or, without a word
// (the progress window's line says it), when the operator called the opening off: then *calledOff is true.
bool OpenRootConnection(platform::db::Connection& cnn, bool* calledOff = nullptr);
// Sets the run's range on the gatherer's last-run object; false when the operator cancelled.
bool SelectDateRange(target::CommonVarGatherer& gatherer);
bool SelectDateRangeUtc(target::CommonVarGatherer& gatherer);
bool SelectDateRangeCsv(CommonVarGathererCSV& gatherer);
bool SelectDateRangeUtcCsv(CommonVarGathererCSV& gatherer);
// Starts the target engine and reports; true when the run succeeded.
bool ImportToTarget(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode);
bool ImportToCsv(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode);

void ValidateInterfaceVersion();
void ShowVersionMismatch(const std::string& luVersion);

// True while a run is in progress. A run lets events run, so a command could try to start a second
// one meanwhile; the entries refuse it.
bool importRunning();
std::string alreadyRunningLine();
// Logged when a run ends early because the program is closing (the operator closed it, or the process
// was asked to stop).
std::string closingLine();
// Asks the run in progress to stop at its next yield point (the program is closing): the run ends with
// errors and stores no last run for the facility it was in. A new run clears the request.
void requestRunAbort();
// The same for good, for every run of the process: it is being stopped (SIGTERM, SIGINT, SIGHUP). Only
// sets a lock-free flag, so a signal handler may call it; the run in progress, also one waiting before a
// reconnect, stops at its next slot or within the wait's next step.
void requestProcessStop();
bool processStopRequested();
// Either of the two.
bool runAbortRequested();

// The CSV runs plug in here (their engines live beside the target engine).
struct CsvRunHooks
{
    std::function<void(bool TestMode)> importAllFromCsv;
    std::function<void(bool TestMode)> importSelectedFromCsv;
    std::function<bool(const std::shared_ptr<target::CommonVarGatherer>&, bool TestMode)> importToCsv;
};
void setCsvRunHooks(CsvRunHooks hooks);

} // namespace importing
