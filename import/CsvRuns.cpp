#include "import/CsvRuns.h"

#include <algorithm>
#include <map>

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/CommonVarList.h"
#include "cloud/CsvUpload.h"
#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonAINFOnavigator.h"
#include "import/CommonGlobals.h"
#include "import/CommonImportCSV.h"
#include "import/CommonImportCSVFromCSV.h"
#include "import/CommonVarGathererCSV.h"
#include "import/CsvCommit.h"
#include "import/RunGuard.h"
#include "import/CsvCatalogue.h"
#include "import/CsvOutputState.h"
#include "import/CsvUploadQueue.h"
#include "import/ProcessSettings.h"
#include "import/RunSteps.h"
#include "import/TargetCatalogue.h"

namespace importing {
namespace {

using engine::activity;
using runsteps::hasVariables;

std::function<std::unique_ptr<CsvVariablePicker>()> g_pickerFactory;

// The end of every CSV run: the verdict, and the upload of the committed files that wait for it. A run
// that ended with errors committed what it could, so those files go too. A successful run always says
// how its upload went: with nothing new to send, it succeeded.
bool report(bool ok)
{
    ok = !takeCsvLinesLostAtStart() && ok;
    activity(ok ? "Import was successful." : "Import terminated with error(s).");
    // A folder that is no longer this process's holds another process's uploads now.
    if (csvGlobals().CsvExport && runMayGoOn()) {
        if (!queuedCsvUploads().empty()) {
            const auto& upload = cloudServices().UploadCsvFiles;
            activity(upload && upload() ? "File upload succeeded." : "File upload failed.");
        } else if (ok) {
            activity("File upload succeeded.");
        }
    }
    return ok;
}

// Sends the waiting files, each to each operation that has not taken it yet, keeping every acceptance
// at once.
bool uploadQueuedFiles()
{
    // What the cloud takes must be kept at once, or the next upload sends it again.
    if (!csvUploadListChangeable()) {
        activity("The CSV files that wait are not uploaded: the list of files to upload cannot be changed.", 0);
        return false;
    }
    const std::vector<QueuedCsvUpload> queue = queuedCsvUploads();
    std::vector<std::string> files;
    for (const QueuedCsvUpload& q : queue) {
        files.push_back(q.file);
    }
    std::map<std::string, std::string> refusals;
    std::string reason = "the upload ended before it reached them";
    cloud::UploadProgress progress;
    progress.sent = [&](const std::string& operationId, const std::string& file) {
        const auto q =
            std::find_if(queue.begin(), queue.end(), [&](const QueuedCsvUpload& e) { return e.file == file; });
        return q != queue.end() && q->sentTo.count(operationId) != 0;
    };
    progress.accepted = [&](const std::string& operationId, const std::string& file) {
        const auto q =
            std::find_if(queue.begin(), queue.end(), [&](const QueuedCsvUpload& e) { return e.file == file; });
        return csvUploadAccepted(operationId, file, q == queue.end() ? 0 : q->generation);
    };
    // Only a refusal of the file itself counts toward setting it aside; an outage leaves it waiting as it is.
    progress.refused = [&](const std::string& file, const std::string& why, bool refusesFile) {
        reason = why;
        if (refusesFile) {
            refusals.emplace(file, why);
        }
    };
    const bool ok = cloud::UploadCsvFiles(cloudSettings(), files, progress);
    std::vector<std::string> operations;
    for (const cloud::UploadTarget& target : cloud::UploadTargets()) {
        operations.push_back(target.operationId);
    }
    if (operations.empty()) {
        reason = "no operation to upload to was found";
    }
    finishCsvUpload(operations, refusals, reason);
    return ok;
}

// A catalogue read and ready: its range chosen, then the CSV-listed run.
void importList(const std::shared_ptr<CommonVarGathererCSV>& gatherer, bool TestMode)
{
    // An interrupted run's output is completed (or discarded) before the range is read; one that cannot
    // be settled yet holds back only its own last run and files, and the run ends with errors.
    recoverCsvOutput();
    if (SelectDateRangeCsv(*gatherer)) {
        ImportCsvFromCsv(gatherer, TestMode);
    }
}

} // namespace

cloud::CloudSettings cloudSettings()
{
    const CsvGlobals& g = csvGlobals();
    cloud::CloudSettings s;
    s.CsvExpUrl = g.CsvExpUrl;
    s.CsvExpUser = g.CsvExpUser;
    s.CsvExpPassword = g.CsvExpPassword;
    s.CsvExpPlant = g.CsvExpPlant;
    s.CsvExpPlantId = g.CsvExpPlantId;
    s.CsvExportSubTenants = g.CsvExportSubTenants;
    s.CsvInPath = g.CsvInPath;
    s.CsvInFileName = g.CsvInFileName;
    return s;
}

void setCsvVariablePickerFactory(std::function<std::unique_ptr<CsvVariablePicker>()> factory)
{
    g_pickerFactory = std::move(factory);
}

std::shared_ptr<CommonVarGathererCSV> GatherCsvVariables()
{
    foundation::AppLog().LSM_Run();
    auto gatherer = std::make_shared<CommonVarGathererCSV>();
    activity("Reading variables to process from csv file.");
    if (!gatherer->ReadKestDRAV()) {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant("Failed to read Kest DRAV for list of variables to import into."),
                                          foundation::NVXmsgBoxHandler::vbExclamation);
        return nullptr;
    }
    activity(runsteps::foundLine("Found ", *gatherer, "'" + gatherer->CollectorName() + "'"));
    runsteps::listVariables(*gatherer, "Found Variable Detail : ");
    vb::DoEvents();
    return gatherer;
}

bool ImportCsvFromCsv(const std::shared_ptr<CommonVarGathererCSV>& gatherer, bool TestMode)
{
    activity("Import started. Output to CSV.");
    CommonImportCSVFromCSV engine;
    AInfoNavigator().LoadMap();
    CsvCatalogue catalogue(gatherer);
    return report(engine.StartImport(catalogue, TestMode));
}

bool ImportTargetCatalogueToCsv(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode)
{
    // What ended runs left was settled before the catalogue read the last runs.
    CommonImportCSV engine;
    AInfoNavigator().LoadMap();
    TargetCatalogue catalogue(gatherer);
    return report(engine.StartImport(catalogue, TestMode));
}

void ImportAllFromCsvList(bool TestMode)
{
    if (csvGlobals().CsvVarListFromVey) {
        const auto& create = cloudServices().CreateVarList;
        if (!create || !create()) {
            activity("Unable to Create VarList csv file from Vey!");
            activity("Import terminated with error(s).");
            return;
        }
    }
    std::shared_ptr<CommonVarGathererCSV> gatherer = GatherCsvVariables();
    if (!gatherer) {
        // A run that could not read what to import failed, as on the target's road.
        activity("Import terminated with error(s).");
    } else if (hasVariables(*gatherer)) {
        importList(gatherer, TestMode);
    }
}

void ImportSelectedFromCsvList(bool TestMode)
{
    std::shared_ptr<CommonVarGathererCSV> gatherer = GatherCsvVariables();
    if (!gatherer) {
        activity("Import terminated with error(s).");
        return;
    }
    if (!hasVariables(*gatherer)) {
        return;
    }
    gatherer = runsteps::pickVariables(g_pickerFactory ? g_pickerFactory() : nullptr, gatherer);
    if (gatherer) {
        importList(gatherer, TestMode);
    }
}

void installCsvRuns()
{
    setCsvRunHooks({ImportAllFromCsvList, ImportSelectedFromCsvList, ImportTargetCatalogueToCsv});
    // The cloud's progress lines (each upload's outcome, a list build that found nothing) are activity lines.
    cloud::setActivitySink(
        [](const std::string& text, int level) { foundation::LogActivity(text, static_cast<int16_t>(level)); });
    // The upload sends every file whose committed lines the cloud has not received: this run's, and
    // those of runs that were completed by a restart or failed after committing.
    setCloudServices({cloud::UnscrambleText,
                      [] { return cloud::CommonVarList::CreateVarList(cloudSettings()); },
                      uploadQueuedFiles});
}

} // namespace importing
