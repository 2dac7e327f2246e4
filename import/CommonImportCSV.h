#pragma once

#include <optional>
#include <string>
#include <utility>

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
    // Commits the facility's side files, then stores its last run (CsvCommit.h).
    bool
    completeFacility(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end, bool storeLast) override;
    // The configuration value storeLastRun sets, so that a restart can set it from the commit journal.
    virtual std::optional<std::pair<std::string, std::string>> lastRunSetting(vb::VbDate) const { return std::nullopt; }
};

} // namespace importing
