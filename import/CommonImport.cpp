#include "import/CommonImport.h"

#include <cmath>
#include <utility>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/TimeUtils.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "import/CommonGlobals.h"
#include "import/CommonTypeDateManager.h"
#include "import/EngineSupport.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/RunGuard.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/VarTypeFunctions.h"

namespace importing {

using namespace target::VarTypeFunctions;
using namespace importing::engine;

bool DontOverwriteTarget = false;

namespace {

std::shared_ptr<SourceEngine> g_source;
std::function<std::shared_ptr<SourceEngine>()> g_sourceFactory;

std::string boolText(bool b)
{
    return b ? "True" : "False";
}

// After every failed attempt, the last included: the reconnect lines, the reason at every verbosity (the
// activity list shows it, not only the log), the wait, and, when another attempt follows, the line that
// says it has begun, which may wait as long again for its login. False when the run is to stop instead.
bool waitAfterFailure(const char* peer,
                      const char* secondsKey,
                      const CommonImport::Retry& retry,
                      int32_t failedAttempt,
                      const std::string& reason,
                      const std::function<void()>& dropConnection,
                      const char* next)
{
    const std::string of = " of " + std::to_string(retry.attempts);
    const bool last = failedAttempt >= retry.attempts;
    activity(std::string("Connection error occured while communicating with ") + peer +
                 ". Will attempt to re-connect to source for " + std::to_string(retry.attempts - failedAttempt + 1) +
                 " times",
             1);
    activity("Waiting for " + item(secondsKey) + " seconds before attempting to re-connect ... ", 1);
    dropConnection();
    const std::string seconds = std::to_string(retry.waitMs / 1000) + " s";
    activity("Attempt " + std::to_string(failedAttempt) + of + " failed: " + reason +
                 (last ? "; no attempt left, waiting " + seconds + " before giving up" : "; retrying in " + seconds),
             0);
    if (!vb::SleepWithEvents(retry.waitMs, runAbortRequested)) {
        activity(closingLine(), 0);
        return false;
    }
    if (!last) {
        activity("Attempt " + std::to_string(failedAttempt + 1) + of + ": " + next + " ...", 0);
    }
    return true;
}

std::string reasonOr(const std::string& reason)
{
    return reason.empty() ? std::string("no error text") : reason;
}

// Attempts and waits are clamped before narrowing, so a huge number in the file cannot overflow.
CommonImport::Retry retryOf(const char* attempts, const char* seconds)
{
    return {static_cast<int32_t>(vb::ToWholeClamped(item(attempts), -1, 1000000, 0)),
            vb::ToWholeClamped(item(seconds), 0, 86400, 0) * 1000};
}

std::shared_ptr<SourceEngine> newSourceEngine()
{
    if (!g_sourceFactory) {
        vb::raiseError(vb::err::ObjectNotSet, "No source value engine is installed");
    }
    return g_sourceFactory();
}

} // namespace

std::shared_ptr<SourceEngine>& myCustomSource()
{
    return g_source;
}

void setSourceEngineFactory(std::function<std::shared_ptr<SourceEngine>()> factory)
{
    g_sourceFactory = std::move(factory);
}

std::string lockDateUnreadableLine(const std::string& name)
{
    return "Unable to import into '" + name +
           "' because its Lock Date could not be read from Kest DRAV. The facility was skipped.";
}

std::string unusableTypeLine(const CommonTypeVarRec& record)
{
    return "Skipping " + record.gName() + " (#" + std::to_string(record.gNumber()) + "): variable type '" +
           record.gVarType() + "' has no value table to import into.";
}

CommonImport::CommonImport()
    : CommonImport(true)
{
}

CommonImport::CommonImport(bool readsOverwriteSetting)
{
    if (!readsOverwriteSetting) {
        return;
    }
    DontOverwriteTarget = item(key::DontOverwriteDrav) == "YES";
    if (DontOverwriteTarget) {
        activity("Configuration set to 'Not' overwrite DRAV data", 0);
    }
}

CommonImport::~CommonImport() = default;

bool CommonImport::StartImport(ImportCatalogue& aVarGatgerer, bool TestMode)
{
    bool result = false;
    const bool trapped = vb::trap(
        [&] {
            trace("StartImport Begin", 9);
            m_catalogue = &aVarGatgerer;
            if (!boolItem(key::StaticCommonImport)) {
                trace("StartImport: Custom Source Reset based on SOURCE\\STATICCOMMONIMPORT setting", 9);
                g_source = newSourceEngine();
                trace("myCustomSource set to new customsource", 9);
            }
            if (!g_source) {
                trace("StartImport: Custom Source Reset due to myCustomSource Not initialized", 9);
                g_source = newSourceEngine();
                trace("StartImport: mycustomsource set", 9);
            }
            const std::string unusable = g_source->unusableSetting();
            if (!unusable.empty()) {
                activity(unusable, 0);
                return;
            }
            m_testMode = TestMode;
            m_sourceRetry = retryOf(key::SourceAttempts, key::SourceSeconds);
            m_targetRetry = retryOf(key::TargetAttempts, key::TargetSeconds);
            trace(std::string("StartImport: About to ") + recordLoaderName(), 9);
            if (!loadRecords(aVarGatgerer)) {
                trace("ReadKestDrav Failed, import aborted", 0);
                return;
            }
            trace(std::string("StartImport: ") + recordLoaderName() + " expand variable metadata complete", 9);
            const std::string writeAs = aVarGatgerer.CollectorWriteAsUser();
            target::LastAuditUserDetected = vb::Trim(writeAs).empty() ? std::string() : writeAs;
            trace("StartImport: LastAuditUserDetected set to " + target::LastAuditUserDetected, 9);
            m_startTimer = vb::Timer();
            aVarGatgerer.MoveFirst();
            trace("myVarGatgerer EOF =" + boolText(aVarGatgerer.EOF_Facility()) +
                      "     varcount=" + std::to_string(aVarGatgerer.TotalVariable()),
                  9);
            result = importFacilities(aVarGatgerer);
        },
        [](int32_t number, const std::string& description) {
            activity("StartImport Error: " + std::to_string(number) + " - " + description, 0);
        });
    m_writer.reset();
    facilityFinished();
    return trapped && result;
}

bool CommonImport::importFacilities(ImportCatalogue& cat)
{
    bool leftOut = false;
    loadRetries();
    for (; !cat.EOF_Facility(); cat.MoveNext_Facility()) {
        const std::string key = cat.Current_Facility();
        const std::string name = cat.facilityName(key);
        const vb::VbDate end = cat.enddate(key);
        m_seenFacilities.insert(key);
        m_runEnd = end;
        activity("Processing facility '" + name + "' (" + key + ")", 0);
        if (cat.LockDateUnreadable(key)) {
            // Its lock date is unknown, so no write could be checked against it.
            activity(lockDateUnreadableLine(name), 0);
            leftOut = true;
            continue;
        }
        if (cat.ViolatesLockDate(key)) {
            activity("Unable to import into '" + name + "' because selected date range violates Lock Date of " +
                         vb::LogDateText(cat.LockDate(key)),
                     0);
            continue;
        }
        vb::VbDate start = cat.startdate(key);
        const int64_t shift = vb::ToWholeClamped(item(key::StartDateShiftMinute), -5256000, 5256000, 0);
        if (shift != 0) {
            start = vb::DateAdd("n", shift, start);
        }
        g_source->PrepareForNextFacility(0, cat.CollectorTimeZoneOffset(), cat.InterfaceTimezoneOffset());
        activity("Date Range for import into " + key + " is set to " + vb::LogDateText(start) + " to " +
                     vb::LogDateText(end),
                 0);
        // A start after the end (a last run or default in the future) leaves nothing to import, and its
        // last run stays where it is; variables that owe earlier slots still read them. Just after the end
        // is a second run within the same hour; more than a day after is a start that cannot be right (a
        // year mistyped), which the run names and ends with errors for, since nothing will be read until then.
        const bool startsAfterEnd = vb::compareDates(start, end) > 0;
        if (vb::toSeconds(start) - vb::toSeconds(end) > 86400) {
            activity("The range of facility '" + name + "' starts at " + vb::LogDateText(start) +
                         ", more than a day after it ends at " + vb::LogDateText(end) + ": the start comes from " +
                         cat.startOrigin(key) +
                         (shift != 0
                              ? ", moved by " + std::to_string(shift) + " minutes (" + key::StartDateShiftMinute + ")"
                              : std::string()) +
                         ". Nothing is imported into it until then.",
                     0);
            leftOut = true;
        } else if (startsAfterEnd) {
            activity("Nothing to import into '" + name + "' at this time: its range starts after it ends.", 0);
        }
        // Imported from the default all the same, but a last run stored now could pass slots it owes.
        const bool lastRunUnread = cat.LastRunUnread(key);
        if (lastRunUnread) {
            activity("The last run of facility '" + name +
                         "' could not be read from Kest DRAV; it is left as it was until it can be read.",
                     0);
        }
        m_writer = createWriter(key, cat.LockDate(key), m_testMode);
        m_facilityFailed.points().clear();
        m_walked.clear();
        bool complete = true;
        bool facilityFailed = false;
        for (; !cat.EOF_Variable(); cat.MoveNext_Variable()) {
            const std::string variableKey = cat.currentVariableKey();
            const std::shared_ptr<CommonTypeVarRec> record = recordFor(key, variableKey);
            const std::string retry = retryName(key, variableKey);
            const vb::VbDate variableFrom = variableStart(retry, start);
            m_walked.insert(retry);
            if (!record) {
                const std::string reason = m_records.missingReason(key, variableKey);
                activity("Skipping " + missingVariableLabel(key, variableKey) + ": " + reason + ".", 0);
                // Records that could not be read at all are the facility's failure: it is held whole.
                facilityFailed = facilityFailed || m_records.facilityUnread(key);
                variableFailed(retry, missingVariableLabel(key, variableKey), variableFrom, reason);
                complete = false;
                continue;
            }
            const VarOutcome outcome = ImportForVar(record, variableFrom, end);
            // Owed slots it wrote before the facility's start are calculated again with the facility.
            if (outcome != VarOutcome::RunEnds && vb::compareDates(variableFrom, start) < 0) {
                cat.ImportedFrom(key, variableFrom);
            }
            if (outcome == VarOutcome::RunEnds) {
                LogSessionStatistics();
                reportOwedSlots();
                return false;
            }
            if (outcome == VarOutcome::VariableFailed) {
                variableFailed(retry, variableLabel(*record), m_failedFrom, m_failReason);
                complete = false;
            }
        }
        m_writer.reset();
        // A failed variable costs only its own slots: the facility is committed with its retry point.
        if (!complete || lastRunUnread) {
            leftOut = true;
        }
        if (lastRunUnread || facilityFailed) {
            abandonFacility();
        } else if (!runMayGoOn()) {
            // The folder this run writes in is no longer this process's: nothing more is committed.
            abandonFacility();
            LogSessionStatistics();
            return false;
        } else {
            prepareRetries(key);
            if (completeFacility(cat, key, end, !g_source->HoldLastRundate() && !startsAfterEnd)) {
                retriesCommitted();
            } else {
                leftOut = true;
            }
        }
        facilityFinished();
    }
    LogSessionStatistics();
    const bool listed = cat.everyFacilityListed();
    if (listed) {
        dropRetriesOfUnseenFacilities(cat);
    }
    const bool owes = reportOwedSlots();
    return !leftOut && listed && !owes;
}

std::string CommonImport::variableLabel(const CommonTypeVarRec& record) const
{
    return record.gName() + " (#" + std::to_string(record.gNumber()) + ")";
}

std::string CommonImport::missingVariableLabel(const std::string& facility, const std::string& variableKey) const
{
    return "variable " + variableKey + " of facility " + facility;
}

bool CommonImport::completeFacility(ImportCatalogue& catalogue,
                                    const std::string& facility,
                                    vb::VbDate end,
                                    bool storeLast)
{
    // The run goes on to the next facility, but a last run that was not stored is an error of the run:
    // its slots are read again next time, and the run must not say it was successful. The owed slots
    // go first: the values are in the target already, and a last run stored without them would pass
    // the slots of a variable that just failed.
    return saveRetries() && (!storeLast || storeLastRun(catalogue, facility, end));
}

CommonImport::VarOutcome
CommonImport::ImportForVar(const std::shared_ptr<CommonTypeVarRec>& record, vb::VbDate start, vb::VbDate end)
{
    const CommonTypeVarRec& rec = *record;
    m_lineRecord = nullptr;
    activity("Processing " + variableLabel(rec), 0);
    if (vb::compareDates(start, end) > 0) {
        return VarOutcome::Done; // nothing to read: no slot starts before the end
    }
    if (rec.gVarType().empty() || VT_IsSecond(rec.gVarType())) {
        activity(unusableTypeLine(rec), 0);
        // Owed until the type is corrected.
        m_failedFrom = start;
        m_failReason = "variable type '" + rec.gVarType() + "' has no value table to import into";
        return VarOutcome::VariableFailed;
    }
    SourceEngine& source = *g_source;
    source.PrepareForNextVariable();
    source.DeadBand(rec.gDeadBand());
    source.FilterOp(rec.gFilterOperand());
    source.FilterTag(rec.gFilterTag());
    source.FilterValue(vb::Variant(rec.gFilterValue()));
    source.HighRangeFilter(rec.gHighRangeFilter());
    source.LowRangeFilter(rec.gLowRangeFilter());
    source.SourceStatistic(rec.gScadaStat());
    source.SourceTag(rec.gScadaTag());
    source.TextVariable(VT_IsTextParameter(rec.gVarType()));
    ++AttemptedVariables;
    const bool indirect = boolItem(key::IndirectType);
    CommonTypeDateManager slots;
    if (!slots.Init(start, end, record, m_catalogue->CollectorTimeZoneOffset(), indirect)) {
        return VarOutcome::RunEnds;
    }
    if (!source.Validate()) {
        const std::string reason = source.ValidationReason();
        activity("Validation failed for " + variableLabel(rec) + ". Skipping import for this variable." +
                     (reason.empty() ? "" : " " + reason),
                 0);
        ++FailedValidations;
        // Its slots are owed until the settings are fixed.
        m_failedFrom = start;
        m_failReason = "validation failed" + (reason.empty() ? std::string() : ": " + reason);
        return VarOutcome::VariableFailed;
    }
    trace("Validation Done, looking into Cache: False", 9);
    trace("Out of Cache Read, loop to get data", 9);
    const bool throttle = boolItem(key::Throttle);
    vb::VbDate lastWritten;
    for (; !slots.IsEOF(); slots.MoveNext()) {
        if (runAbortRequested()) {
            activity(closingLine(), 0);
            return VarOutcome::RunEnds;
        }
        const vb::VbDate slotStart = slots.SlotStart();
        const vb::VbDate slotEnd = slots.SlotEnd();
        if (!rec.gScadaTag().empty()) {
            source.startdate(slotStart);
            source.enddate(slotEnd);
            if (tracing(9)) {
                trace("About to call LoopReadSource", 9);
            }
            vb::Variant value;
            if (const VarOutcome read = LoopReadSource(rec, value, source); read != VarOutcome::Done) {
                trace("LoopReadSource Failed", 9);
                m_failedFrom = slotStart;
                return read;
            }
            if (value.isNull() || value.isEmpty()) {
                // Empty means the address cannot be read at all: no value, never a zero.
                if (writesSlotTraces() && tracing(9)) {
                    trace("Skipping variable '" + std::to_string(rec.gID()) + "' ScadaTag = '" + rec.gScadaTag() +
                              "' Result = " + (value.isNull() ? "null" : "empty") +
                              " - TimeDateStamp = " + vb::FormatDate(lastWritten, "mm/dd/yyyy hh:nn"),
                          9);
                    slotTrace(slotStart, slotEnd, lastWritten);
                }
            } else {
                vb::VbDate writeDate = slots.KestDRAVslotDateStamp();
                if (indirect) {
                    writeDate = foundation::TimeUtils::UTCToZone(writeDate, m_catalogue->CollectorTimeZoneOffset());
                }
                if (const VarOutcome write = LoopWriteTarget(value, rec, writeDate); write != VarOutcome::Done) {
                    m_failedFrom = slotStart;
                    return write;
                }
                lastWritten = writeDate;
                if (writesSlotTraces() && tracing(9)) {
                    trace("Writing variable '" + std::to_string(rec.gID()) + "' ScadaTag = '" + rec.gScadaTag() +
                              "' Result = " + vb::Concat(value) +
                              " - TimeDateStamp = " + vb::FormatDate(writeDate, "mm/dd/yyyy hh:nn"),
                          9);
                    slotTrace(slotStart, slotEnd, writeDate);
                }
            }
        }
        if (throttle) {
            ThrottlePerformance();
        }
    }
    return VarOutcome::Done;
}

void CommonImport::slotTrace(vb::VbDate start, vb::VbDate end, vb::VbDate written) const
{
    trace("ImportForVar - SlotStart='" + vb::FormatDate(start, "mm/dd/yyyy hh:nn") + "' SlotEnd='" +
              vb::FormatDate(end, "mm/dd/yyyy hh:nn") + "' TimeDateStamp='" +
              vb::FormatDate(written, "mm/dd/yyyy hh:nn") + "'",
          9);
}

CommonImport::VarOutcome
CommonImport::LoopReadSource(const CommonTypeVarRec& record, vb::Variant& value, SourceEngine& source)
{
    const int32_t attempts = m_sourceRetry.attempts;
    const bool text = VT_IsTextParameter(record.gVarType());
    for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
        bool failed = false;
        if (text) {
            if (tracing(3)) {
                trace("TXT_Query(): " + source.LogCustomSourceQuery(), 3);
            }
            value = source.GetTextResult(failed);
        } else {
            if (tracing(3)) {
                trace("DBL_Query(): " + source.LogCustomSourceQuery(), 3);
            }
            value = source.GetDoubleResult(failed);
        }
        if (!failed) {
            CountPhysicalRead();
            return VarOutcome::Done;
        }
        const std::string reason = reasonOr(source.LastReadError());
        if (source.LastReadRefused()) {
            // The source answered with an error of this variable's statement: no retry can mend it.
            return skipVariable(record, "the source refused its read: " + reason);
        }
        ++SourceConnectionFailures;
        // A source that keeps its connection from run to run probes it again before the next read.
        const bool keepsConnection = boolItem(key::StaticCommonImport);
        if (!waitAfterFailure(
                "source",
                key::SourceSeconds,
                m_sourceRetry,
                attempt,
                reason,
                [&] {
                    if (!keepsConnection) {
                        source.DestroyConnection();
                    }
                },
                keepsConnection ? "reading from source again" : "reconnecting to source")) {
            return VarOutcome::RunEnds;
        }
    }
    if (attempts > 0 && source.ConnectionAlive()) {
        // The last attempt reached the source; this variable's own statement fails (one that runs past
        // its time-out, a transaction the server keeps rolling back), so the other variables are still
        // imported.
        return skipVariable(record,
                            "its source read failed while the source answers: " + reasonOr(source.LastReadError()));
    }
    activity("Unable to connect to source.", 0);
    return VarOutcome::RunEnds;
}

CommonImport::VarOutcome CommonImport::skipVariable(const CommonTypeVarRec& record, std::string why)
{
    m_failReason = std::move(why);
    activity("Skipping " + variableLabel(record) + " for the rest of the run: " + m_failReason, 0);
    return VarOutcome::VariableFailed;
}

bool CommonImport::ApplyScaleFactor(double& value, double factor) const
{
    const double scaled = value * factor;
    if (!std::isfinite(scaled)) {
        return false;
    }
    value = scaled;
    return true;
}

CommonImport::VarOutcome
CommonImport::LoopWriteTarget(const vb::Variant& value, const CommonTypeVarRec& record, vb::VbDate date)
{
    if (DontOverwriteTarget && checksPreviouslyWritten() && WasPreviouslyWritten(record, date)) {
        if (tracing(9)) {
            trace("Variable '" + std::to_string(record.gID()) + "' for " + vb::FormatDate(date, "mm/dd/yyyy hh:nn:ss") +
                      " was not written as it was previously written",
                  9);
        }
        return VarOutcome::Done;
    }
    const int32_t attempts = m_targetRetry.attempts;
    double number = 1;
    std::string text;
    if (VT_IsTextParameter(record.gVarType())) {
        text = vb::Concat(value);
    } else {
        number = vb::CDbl(value);
        if (!ApplyScaleFactor(number, record.gScadaFactor())) {
            return VarOutcome::Done;
        }
        if (record.gDecPlaces() != 9999) {
            number = vb::RoundToDecimals(number, record.gDecPlaces());
        }
        text = vb::GeneralNumberText(number);
    }
    for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
        if (tracing(9)) {
            trace("About to write " + record.gVarType() + " " + std::to_string(record.gID()) + " " +
                      vb::GeneralDateText(date) + " " + vb::GeneralNumberText(number) + " " + text + " " +
                      std::to_string(record.gDataApproval()),
                  9);
        }
        if (m_writer->write(record, date, number, text)) {
            LogWriteResult(m_writer->outcome(), record, text);
            return VarOutcome::Done;
        }
        if (!m_writer->retriesFailedWrites()) {
            return VarOutcome::RunEnds;
        }
        const std::string reason = reasonOr(m_writer->lastError());
        if (m_writer->refused()) {
            // Kest DRAV answered with an error of this variable's write: no retry can mend it.
            return skipVariable(record, "Kest DRAV refused its write: " + reason);
        }
        if (m_writer->heldUp()) {
            // A write given up on earlier may still land: sending this one could put it before a stale
            // value. The slots are owed; the next write opens anew, and its opening checks that end again.
            m_writer->DestroyConnection();
            return skipVariable(
                record, "Kest DRAV has not confirmed the end of an earlier write that was given up on: " + reason);
        }
        ++TargetConnectionFailures;
        if (!waitAfterFailure(
                "Kest DRAV",
                key::TargetSeconds,
                m_targetRetry,
                attempt,
                reason,
                [&] { m_writer->DestroyConnection(); },
                "reconnecting to Kest DRAV")) {
            return VarOutcome::RunEnds;
        }
    }
    if (attempts > 0 && m_writer->answers()) {
        // The last attempt reached the target; this variable's own write fails, so the other variables are
        // still imported.
        return skipVariable(record, "its write failed while Kest DRAV answers: " + reasonOr(m_writer->lastError()));
    }
    activity("Unable to connect to Kest DRAV.", 0);
    return VarOutcome::RunEnds;
}

} // namespace importing
