#include "import/CommonImportCSV.h"

#include "import/CsvCommit.h"

#include "import/CsvCatalogue.h"
#include "import/CsvOutputState.h"

namespace importing {

CommonImportCSV::CommonImportCSV()
    : CommonImport(false)
{
    // One engine per run: the run's list of written files starts here.
    beginCsvRun();
}

bool CommonImportCSV::completeFacility(ImportCatalogue& catalogue,
                                       const std::string& facility,
                                       vb::VbDate end,
                                       bool storeLast)
{
    return commitCsvOutput(storeLast ? lastRunSetting(end) : std::nullopt, [&] {
        if (storeLast) {
            storeLastRun(catalogue, facility, end);
        }
    });
}

std::unique_ptr<ValueWriter>
CommonImportCSV::createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
{
    return std::make_unique<CsvValueWriter>(facility, lockDate, testMode);
}

} // namespace importing
