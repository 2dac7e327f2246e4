#pragma once

#include <string>
#include <vector>

#include "import/CommonImport.h"

namespace importing {

// The import run of the target's catalogue with CSV output: the target engine's walk, with a CSV
// writer per facility, no previously-written test and no per-slot traces. A run starts a fresh list
// of written files, which every facility's writer adds to.
class CommonImportCSV : public CommonImport
{
  public:
    CommonImportCSV();

  protected:
    std::unique_ptr<ValueWriter> createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode) override;
    bool checksPreviouslyWritten() const override { return false; }
    bool writesSlotTraces() const override { return false; }
    // Commits the facility's side files together with its last run (CsvCommit.h).
    bool
    completeFacility(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end, bool storeLast) override;
    void abandonFacility() override;
    // How the commit journal names the last run that storeLastRun stores; empty when it stores none.
    virtual std::vector<std::string>
    lastRunJournal(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end) const;
};

} // namespace importing
