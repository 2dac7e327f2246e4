#pragma once

#include <functional>
#include <memory>

#include "cloud/CloudSettings.h"
#include "import/RunWindows.h"

namespace target {
class CommonVarGatherer;
}

// The CSV runs: the target's catalogue written to CSV files, and the CSV-listed variables.
namespace importing {

class CommonVarGathererCSV;

// The process-wide CSV settings as the cloud exchange reads them, at the moment of the call.
cloud::CloudSettings cloudSettings();

// The variable picker of CSV-listed variables.
struct CsvVariablePicker : ModalForm
{
    virtual void PreLoadVariables(std::shared_ptr<CommonVarGathererCSV> gatherer) = 0;
    // The marked rows; nullptr when nothing was built.
    virtual std::shared_ptr<CommonVarGathererCSV> resultVarGatherer() = 0;
};
// Installed by the interactive program; without one a selected-variable run counts as cancelled.
void setCsvVariablePickerFactory(std::function<std::unique_ptr<CsvVariablePicker>()> factory);

// Reads the CSV variable list; nullptr after reporting why not.
std::shared_ptr<CommonVarGathererCSV> GatherCsvVariables();
// Runs the CSV-listed engine and reports; with CSV export on, uploads the committed files that wait
// (also after a run that ended with errors, when any wait). True when the run succeeded.
bool ImportCsvFromCsv(const std::shared_ptr<CommonVarGathererCSV>& gatherer, bool TestMode);
// The CSV output run of the target's catalogue (after ImportToCsv's first line), with the same report.
// The catalogue's last runs were read after what ended runs left was settled (recoverCsvOutput).
bool ImportTargetCatalogueToCsv(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode);
// The two CSV-list entries of the main window and the service.
void ImportAllFromCsvList(bool TestMode);
void ImportSelectedFromCsvList(bool TestMode);

// Plugs the CSV runs into the run entries and the cloud exchange into the CSV runs (call before the
// CSV settings are loaded: the stored cloud password is unscrambled then).
void installCsvRuns();

} // namespace importing
