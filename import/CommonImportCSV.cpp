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
    // The owed slots are stored with the last run: a restart that finds the last run stored stores
    // them too, so an owed line is neither lost nor written twice.
    if (nextRetryText()) {
        for (const std::string& field : {std::string("CONFIG"), std::string(retryKey()), *nextRetryText()}) {
            journal.push_back(field);
        }
    }
    if (journal.empty()) {
        return commitCsvOutput(std::nullopt);
    }
    return commitCsvOutput(
        CsvLastRun{journal, [&] { return (!storeLast || storeLastRun(catalogue, facility, end)) && saveRetries(); }});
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
