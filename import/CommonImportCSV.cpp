#include "import/CommonImportCSV.h"

#include "foundation/ActivityLog.h"
#include "foundation/vb/VbDate.h"
#include "import/CsvCatalogue.h"
#include "import/CsvCommit.h"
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
    std::vector<std::string> journal;
    if (storeLast) {
        journal = lastRunJournal(catalogue, facility, end);
    }
    if (journal.empty()) {
        return commitCsvOutput(std::nullopt);
    }
    return commitCsvOutput(CsvLastRun{journal, [&] { return storeLastRun(catalogue, facility, end); }});
}

void CommonImportCSV::abandonFacility()
{
    withdrawCsvOutput();
}

std::vector<std::string>
CommonImportCSV::lastRunJournal(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end) const
{
    if (!foundation::ServiceMode()) {
        return {};
    }
    return {"TARGET", std::to_string(catalogue.CollectorID()), facility, std::to_string(vb::toSeconds(end))};
}

std::unique_ptr<ValueWriter>
CommonImportCSV::createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
{
    return std::make_unique<CsvValueWriter>(facility, lockDate, testMode);
}

} // namespace importing
