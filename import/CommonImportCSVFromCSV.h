#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "import/CommonImportCSV.h"

namespace importing {

// The import run of the CSV variable list (a CsvCatalogue): records come from the list rows, and in
// service mode the end of each facility that found values is stored as
// OPTIONS\AUTOMATED_IMPORT\DEFAULT_LAST_RUN in the configuration file, where the next run starts.
// A list line that fails does not hold the others back: it is skipped, the others are committed, and
// the slot where it stopped is kept in OPTIONS\AUTOMATED_IMPORT\CSV_LINE_RETRY (saved with the last
// run), where that line starts next time. A line is named there by its SCADA tag when no other line of the
// list has that tag, so that the line still owes its slots once its statistic or another field is
// corrected; lines that share a tag are named by their whole text.
class CommonImportCSVFromCSV : public CommonImportCSV
{
  protected:
    bool loadRecords(ImportCatalogue& catalogue) override;
    std::shared_ptr<CommonTypeVarRec> recordFor(const std::string& facility, const std::string& variableKey) override;
    bool storeLastRun(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end) override;
    std::vector<std::string>
    lastRunJournal(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end) const override;
    const char* recordLoaderName() const override { return "ReadKestDRAVCSV"; }
    std::string variableLabel(const CommonTypeVarRec& record) const override;
    std::string missingVariableLabel(const std::string& facility, const std::string& variableKey) const override;
    const char* retryKey() const override;
    std::string retryName(const std::string& facility, const std::string& variableKey) const override;
    std::string retryFacility(const std::string& name) const override;
    std::optional<std::string> readRetryName(const std::string& kept) const override;
    void renameRetries(VariableRetries& owed) const override;

  private:
    int32_t m_row = 0;                               // the list row being walked, from 1
    std::vector<std::string> m_lines;                // the list's lines, as their variable keys
    std::unordered_map<std::string, int> m_tagLines; // how many lines each tag has
};

} // namespace importing
