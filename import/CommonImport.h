#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"
#include "import/CommonTypeVar.h"
#include "import/ImportInterfaces.h"
#include "import/VariableRetries.h"

namespace platform::db {
class Connection;
}

namespace importing {

class CommonTypeVarRec;

// The process's one source value engine. A run replaces it unless SOURCE\STATICCOMMONIMPORT is
// true, so with that switch its connection lives from run to run.
std::shared_ptr<SourceEngine>& myCustomSource();
// Makes a new source value engine; the program installs the source subsystem's.
void setSourceEngineFactory(std::function<std::shared_ptr<SourceEngine>()> factory);

// Set by every engine's constructor from OPTIONS\DONT_OVERWRITE_DRAV.
extern bool DontOverwriteTarget;

// One import run into the target: facility by facility and variable by variable it cuts the range
// into slots, reads each slot from the source, scales, rounds and writes the value. A read or write
// the peer refuses while it answers (its own error to the statement) fails its variable at once;
// others are retried as configured (ATTEMPTS tries, a wait between two), and one that still fails
// ends the run, unless its last try still reached the peer: then only that variable fails. A write the
// target holds up (an earlier write given up on may still run there) fails its variable at once. A variable
// that fails for any reason (no record, settings the source refuses, a type without a value table, its
// own read or write failing) fails the run but only itself: the rest of its facility is committed and
// its last run moves on. In service mode the failed variable
// keeps the first slot it owes in the configuration (retryKey) and starts there in later runs until it
// has caught up. A failure of the whole facility (its records or last run unread) holds its last run.
// The CSV engines reuse the walk and replace the hooks that load records, create writers and store
// last runs.
class CommonImport
{
  public:
    CommonImport();
    virtual ~CommonImport();
    CommonImport(const CommonImport&) = delete;
    CommonImport& operator=(const CommonImport&) = delete;

    // The whole run; true when every facility was walked to its end and none had to be left out.
    bool StartImport(ImportCatalogue& aVarGatgerer, bool TestMode);

    int32_t LogicalWrites = 0;
    int32_t PhysicalWrites = 0;
    int32_t SkippedWrites = 0;
    int32_t PhysicalReads = 0;
    int32_t SourceConnectionFailures = 0;
    int32_t TargetConnectionFailures = 0;
    int32_t AttemptedVariables = 0;
    int32_t FailedValidations = 0;

    // How often a read or write is tried, and the wait after a failed try; read once per run.
    struct Retry
    {
        int32_t attempts = 0;
        int64_t waitMs = 0;
    };

  protected:
    // The CSV engines neither read nor announce OPTIONS\DONT_OVERWRITE_DRAV.
    explicit CommonImport(bool readsOverwriteSetting);

    // Hooks; the target run's versions below.
    virtual bool loadRecords(ImportCatalogue& catalogue);
    virtual std::shared_ptr<CommonTypeVarRec> recordFor(const std::string& facility, const std::string& variableKey);
    virtual std::unique_ptr<ValueWriter> createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode);
    // Called after a facility's variables when the source found a value; false when it was not stored.
    virtual bool storeLastRun(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end);
    // A facility's variables are done (its writer closed); storeLast when the source found a value.
    // False when its output could not be completed: the run then ends with errors.
    virtual bool
    completeFacility(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end, bool storeLast);
    // A facility's variables are done but it is not completed (the facility failed as a whole).
    virtual void abandonFacility() {}
    // Whether a value is already stored for the record at the date (truncated to its slot here).
    virtual bool WasPreviouslyWritten(const CommonTypeVarRec& record, vb::VbDate& date);
    virtual void facilityFinished();
    // Whether the previously-written test applies to this engine's output.
    virtual bool checksPreviouslyWritten() const { return true; }
    // Whether the level-9 traces of skipped and written slots are written.
    virtual bool writesSlotTraces() const { return true; }
    // The loader named in the record-loading traces.
    virtual const char* recordLoaderName() const { return "ReadKestDRAV"; }
    // How a variable is named in the line that skips it.
    virtual std::string variableLabel(const CommonTypeVarRec& record) const;
    // How a variable without a record is named in the line that skips it.
    virtual std::string missingVariableLabel(const std::string& facility, const std::string& variableKey) const;
    // The configuration key that keeps what this road's variables owe, and a variable's name in it.
    virtual const char* retryKey() const;
    virtual std::string retryName(const std::string& facility, const std::string& variableKey) const;
    // The facility of a name in retryKey.
    virtual std::string retryFacility(const std::string& name) const;
    // A name as kept in retryKey (perhaps edited by hand) read the way the catalogue keys its variables;
    // nullopt when it can name none.
    virtual std::optional<std::string> readRetryName(const std::string& kept) const;
    // Once the owed slots are read: points kept under a name the variable no longer has move to the one it has.
    virtual void renameRetries(VariableRetries& /*owed*/) const {}
    // retryKey's text once the facility being completed is committed; nullopt when it does not change.
    const std::optional<std::string>& nextRetryText() const { return m_nextRetryText; }
    // Saves nextRetryText; false after a level-0 line when it could not be saved.
    bool saveRetries();

    CommonTypeVar m_records;
    bool m_testMode = false;

  private:
    // How a variable's walk ended: every slot done, the variable skipped (settings the source refuses,
    // its own statement failing on a live source connection, its write failing on a target that
    // answers), or a failure that ends the run.
    enum class VarOutcome
    {
        Done,
        VariableFailed,
        RunEnds,
    };

    bool importFacilities(ImportCatalogue& catalogue);
    VarOutcome ImportForVar(const std::shared_ptr<CommonTypeVarRec>& record, vb::VbDate start, vb::VbDate end);
    VarOutcome LoopReadSource(const CommonTypeVarRec& record, vb::Variant& value, SourceEngine& source);
    VarOutcome LoopWriteTarget(const vb::Variant& value, const CommonTypeVarRec& record, vb::VbDate date);
    // The variable fails for the rest of the run, for why (kept as m_failReason and logged).
    VarOutcome skipVariable(const CommonTypeVarRec& record, std::string why);
    bool ApplyScaleFactor(double& value, double factor) const;
    void ThrottlePerformance();
    void LogWriteResult(const WriteOutcome& outcome, const CommonTypeVarRec& record, const std::string& text);
    void LogSessionStatistics();
    void CountPhysicalRead() { ++PhysicalReads; }
    void slotTrace(vb::VbDate start, vb::VbDate end, vb::VbDate written) const;

    ImportCatalogue* m_catalogue = nullptr;
    Retry m_sourceRetry;
    Retry m_targetRetry;
    std::unique_ptr<ValueWriter> m_writer;
    double m_startTimer = 0;
    vb::VbDate m_failedFrom;  // the slot at which the last failed variable stopped
    std::string m_failReason; // and why
    // The previously-written check's own facility connection, opened once per facility.
    std::unique_ptr<platform::db::Connection> m_checkConnection;
    std::string m_checkFacility;

    // What variables owe (CommonImportRetries.cpp).
    void loadRetries();
    vb::VbDate variableStart(const std::string& name, vb::VbDate facilityStart) const;
    void variableFailed(const std::string& name, const std::string& label, vb::VbDate from, const std::string& reason);
    void prepareRetries(const std::string& facility);
    void retriesCommitted();
    void dropRetriesOfUnseenFacilities(const ImportCatalogue& catalogue);
    bool reportOwedSlots();

    bool m_keepsRetries = false;      // a service run: failed variables keep their retry points
    VariableRetries m_owed;           // as stored
    VariableRetries m_facilityFailed; // the failures of the facility being walked
    std::set<std::string> m_walked;   // the names the facility being walked imported
    std::set<std::string> m_seenFacilities;
    std::optional<std::string> m_nextRetryText;
    VariableRetries m_nextOwed;
    std::vector<std::string> m_givenUp; // lines for points dropped once the facility is committed
    vb::VbDate m_runEnd;

    // The write line's buffer and its variable part, kept between the values of one variable.
    std::string m_line;
    std::string m_lineVariable;
    const CommonTypeVarRec* m_lineRecord = nullptr; // reset for every variable
};

// "Import terminated" reasons that are not errors of a step: facilities left out of the run.
std::string lockDateUnreadableLine(const std::string& name);
std::string unusableTypeLine(const CommonTypeVarRec& record);

} // namespace importing
