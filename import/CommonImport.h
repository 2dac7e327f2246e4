#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"
#include "import/CommonTypeVar.h"
#include "import/ImportInterfaces.h"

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
// into slots, reads each slot from the source, scales, rounds and writes the value. Reads and writes
// are retried as configured; one that still fails ends the run, unless the source connection is
// alive: then only that variable is skipped. A variable skipped for any reason (no record, settings
// the source refuses, its own read failing) fails the run and keeps its facility's last run where it
// was. The CSV engines reuse the walk and replace the hooks that load records, create writers and
// store last runs.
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
    // A facility's variables are done but it is not completed (a variable failed).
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
    // Engines that keep a retry per variable commit a facility although one of its variables failed:
    // the failed one starts at its own date next time instead of holding back the facility's last run.
    virtual bool keepsVariableRetries() const { return false; }
    virtual vb::VbDate variableStart(const std::string& /*variableKey*/, vb::VbDate facilityStart)
    {
        return facilityStart;
    }
    // The variable's read failed at the slot starting at `from`; the slots before it were written.
    virtual void variableFailed(const std::string& /*variableKey*/, vb::VbDate /*from*/) {}

    CommonTypeVar m_records;
    bool m_testMode = false;

  private:
    // How a variable's walk ended: every slot done, the variable skipped (settings the source refuses,
    // its own statement failing on a live source connection), or a failure that ends the run.
    enum class VarOutcome
    {
        Done,
        VariableFailed,
        RunEnds,
    };

    bool importFacilities(ImportCatalogue& catalogue);
    VarOutcome ImportForVar(const std::shared_ptr<CommonTypeVarRec>& record, vb::VbDate start, vb::VbDate end);
    VarOutcome LoopReadSource(const CommonTypeVarRec& record, vb::Variant& value, SourceEngine& source);
    bool LoopWriteTarget(const vb::Variant& value, const CommonTypeVarRec& record, vb::VbDate date);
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
    vb::VbDate m_failedFrom; // the slot at which the last failed variable stopped
    // The previously-written check's own facility connection, opened once per facility.
    std::unique_ptr<platform::db::Connection> m_checkConnection;
    std::string m_checkFacility;
    // The write line's buffer and its variable part, kept between the values of one variable.
    std::string m_line;
    std::string m_lineVariable;
    const CommonTypeVarRec* m_lineRecord = nullptr; // reset for every variable
};

// "Import terminated" reasons that are not errors of a step: facilities left out of the run.
std::string lockDateUnreadableLine(const std::string& name);
std::string unusableTypeLine(const CommonTypeVarRec& record);

} // namespace importing
