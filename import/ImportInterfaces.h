#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

// What an import engine needs of its neighbours, as narrow interfaces: the source value engine, the
// writer of one facility, and the run's catalogue with its last-run and lock dates. The target run
// and the CSV runs plug their own implementations into the same engine.
namespace importing {

class CommonTypeVarRec;

// One value per tag, statistic and window.
class SourceEngine
{
  public:
    virtual ~SourceEngine() = default;
    virtual void startdate(vb::VbDate d) = 0;
    virtual void enddate(vb::VbDate d) = 0;
    virtual void SourceTag(const std::string& tag) = 0;
    virtual void SourceStatistic(const std::string& statistic) = 0;
    virtual void FilterTag(const std::string& tag) = 0;
    virtual void FilterOp(const std::string& op) = 0;
    virtual void FilterValue(const vb::Variant& value) = 0;
    virtual void HighRangeFilter(const vb::Variant& value) = 0;
    virtual void LowRangeFilter(const vb::Variant& value) = 0;
    virtual void DeadBand(const vb::Variant& value) = 0;
    // Whether the variable takes texts (its reads go through GetTextResult).
    virtual void TextVariable(bool) {}
    virtual void PrepareForNextFacility(double facilityOffset, double collectorOffset, double interfaceOffset) = 0;
    virtual void PrepareForNextVariable() = 0;
    virtual bool Validate() = 0;
    // A number or text; Null when the window has no value; Empty when the address cannot be read.
    virtual vb::Variant GetDoubleResult(bool& executionErrorOccured) = 0;
    virtual vb::Variant GetTextResult(bool& executionErrorOccured) = 0;
    virtual void DestroyConnection() = 0;
    virtual std::string LogCustomSourceQuery() = 0;
    virtual bool HoldLastRundate() const = 0;
    // Why the source settings leave nothing to read (a level-0 line naming the setting), or "".
    virtual std::string unusableSetting() { return {}; }
    // After a read failed on every attempt: whether the last attempt still reached the source (its
    // connection opened and answered the probe) and failed in its own statement. A failure on a source
    // that answers belongs to the variable. Opens no connection.
    virtual bool ConnectionAlive() { return false; }
    // After a failed read: whether the source answered the statement with an error of its own (a table or
    // column that does not exist) on a connection that still answers, so that no retry can mend it.
    virtual bool LastReadRefused() { return false; }
    // The driver's error of the last failed read (its opening's, when no connection could be opened);
    // "" when unknown.
    virtual std::string LastReadError() const { return {}; }
    // Why the last Validate() refused the variable; "" when unknown.
    virtual std::string ValidationReason() const { return {}; }
};

// How the last write went.
struct WriteOutcome
{
    bool physical = false; // stored in the database
    bool logical = false;  // accepted (also in test mode)
    bool refused = false;  // refused by the approval level or the lock date
    vb::VbDate dateStamp;  // what it was stored under
};

// The writer of one facility: the target's facility writer or a CSV file.
class ValueWriter
{
  public:
    virtual ~ValueWriter() = default;
    // True when the value was handled (stored, counted in test mode or refused by a rule); false
    // when the write failed and is worth retrying after DestroyConnection.
    virtual bool write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text) = 0;
    virtual WriteOutcome outcome() const = 0;
    virtual void DestroyConnection() = 0;
    // False for a writer whose failed write no new connection can mend (a file that cannot be written):
    // the run ends at once.
    virtual bool retriesFailedWrites() const { return true; }
    // After a write failed on every attempt: whether the last attempt still reached the target (its
    // connection opened and answered the probe) and failed in its own statement. A failure on a target
    // that answers belongs to the variable. Opens no connection.
    virtual bool answers() { return false; }
    // After a failed write: whether the target answered the statement with an error of its own (a
    // trigger's or a constraint's refusal) on a connection that still answers, so that no retry can
    // mend it.
    virtual bool refused() { return false; }
    // After a failed write: whether it was not sent because the target has not confirmed the end of a
    // write given up on earlier, which may still land; no new connection mends that until its end is
    // proven, which the next write checks again.
    virtual bool heldUp() { return false; }
    // Why the last write failed, as the driver or the connection said it; "" when unknown.
    virtual std::string lastError() const { return {}; }
};

// The run's variables, facility by facility, with the collector and each facility's dates.
class ImportCatalogue
{
  public:
    virtual ~ImportCatalogue() = default;
    virtual void MoveFirst() = 0;
    virtual bool EOF_Facility() const = 0;
    virtual void MoveNext_Facility() = 0;
    virtual std::string Current_Facility() const = 0;
    virtual bool EOF_Variable() const = 0;
    virtual void MoveNext_Variable() = 0;
    // The variable id in decimal, or the CSV list row.
    virtual std::string currentVariableKey() const = 0;
    virtual int32_t TotalVariable() const = 0;
    virtual std::string facilityName(const std::string& key) const = 0;

    virtual int32_t CollectorID() const = 0;
    virtual std::string CollectorWriteAsUser() const = 0;
    virtual double CollectorTimeZoneOffset() const = 0;
    virtual double InterfaceTimezoneOffset() const = 0;

    virtual vb::VbDate startdate(const std::string& key) = 0;
    // Where the facility's start came from (its stored last run or a setting), for a line that names it.
    virtual std::string startOrigin(const std::string& /*key*/) const { return "the range selected"; }
    virtual vb::VbDate enddate(const std::string& key) const = 0;
    virtual vb::VbDate LockDate(const std::string& key) const = 0;
    virtual bool ViolatesLockDate(const std::string& key) const = 0;
    // The facility's lock date could not be read: nothing may be imported into it.
    virtual bool LockDateUnreadable(const std::string& key) const = 0;
    // The facility's last run could not be read: its range starts at the default and its last run must
    // not be moved past slots it may still owe.
    virtual bool LastRunUnread(const std::string& /*key*/) const { return false; }
    // False when the catalogue could not list the variables of a facility with slots to import: a run
    // over the rest is not complete.
    virtual bool everyFacilityListed() const { return true; }
    // Whether the variables of the facility could not be listed: what they owe is kept, not given up.
    virtual bool VariablesUnlisted(const std::string& /*key*/) const { return false; }
    // The first slot the run imported into the facility, when a variable caught up from before its start.
    virtual void ImportedFrom(const std::string& /*key*/, vb::VbDate /*from*/) {}
    // Stores the facility's last run (and a calculation request when configured).
    virtual bool PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun) = 0;
};

} // namespace importing
