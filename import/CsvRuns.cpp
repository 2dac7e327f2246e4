#include "import/CsvRuns.h"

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

// The end of every CSV run: the verdict, and the upload of a successful run's files.
bool report(bool ok)
{
    if (!ok) {
        activity("Import terminated with error(s).");
        return false;
    }
    activity("Import was successful.");
    if (csvGlobals().CsvExport) {
        const auto& upload = cloudServices().UploadCsvFiles;
        activity(upload && upload() ? "File upload succeeded." : "File upload failed.");
    }
    return true;
}

// A catalogue read and ready: its range chosen, then the CSV-listed run.
void importList(const std::shared_ptr<CommonVarGathererCSV>& gatherer, bool TestMode)
{
    // An interrupted run's output is completed (or discarded) before the range is read.
    if (!recoverCsvOutput()) {
        report(false);
        return;
    }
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
    if (!recoverCsvOutput()) {
        return report(false);
    }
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
            return;
        }
    }
    std::shared_ptr<CommonVarGathererCSV> gatherer = GatherCsvVariables();
    if (gatherer && hasVariables(*gatherer)) {
        importList(gatherer, TestMode);
    }
}

void ImportSelectedFromCsvList(bool TestMode)
{
    std::shared_ptr<CommonVarGathererCSV> gatherer = GatherCsvVariables();
    if (!gatherer || !hasVariables(*gatherer)) {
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
                      [] {
                          const std::vector<std::string> files = queuedCsvUploads();
                          if (!cloud::UploadCsvFiles(cloudSettings(), files)) {
                              return false;
                          }
                          uploadedCsvFiles(files);
                          return true;
                      }});
}

} // namespace importing
