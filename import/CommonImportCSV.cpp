#include "import/CommonImportCSV.h"

#include "import/CsvCatalogue.h"
#include "import/CsvOutputState.h"

namespace importing {

CommonImportCSV::CommonImportCSV()
    : CommonImport(false)
{
    // One engine per run: the run's list of written files starts here.
    beginCsvRun();
}

std::unique_ptr<ValueWriter>
CommonImportCSV::createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
{
    return std::make_unique<CsvValueWriter>(facility, lockDate, testMode);
}

} // namespace importing
