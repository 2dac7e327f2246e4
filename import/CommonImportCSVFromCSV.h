#pragma once

#include "import/CommonImportCSV.h"

namespace importing {

// The import run of the CSV variable list (a CsvCatalogue): records come from the list rows, and in
// service mode the end of each facility that found values is stored as
// OPTIONS\AUTOMATED_IMPORT\DEFAULT_LAST_RUN in the configuration file, where the next run starts.
class CommonImportCSVFromCSV : public CommonImportCSV
{
  protected:
    bool loadRecords(ImportCatalogue& catalogue) override;
    std::shared_ptr<CommonTypeVarRec> recordFor(const std::string& facility, const std::string& variableKey) override;
    void storeLastRun(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end) override;
    std::optional<std::pair<std::string, std::string>> lastRunSetting(vb::VbDate end) const override;
    const char* recordLoaderName() const override { return "ReadKestDRAVCSV"; }
};

} // namespace importing
