/*
 * Runs the import entry points. Each entry goes through guarded, which refuses to start while
 * g_running is set, holds a RunScope for the run and traps any error into activity lines. A run
 * first settles pending CSV output, then gathers the collector, facilities, variables and last
 * runs over a root connection. It then picks a date range from a service setting, the
 * configuration's fixed range or a picker window. Finally it hands the gatherer either to the
 * target import engine or to the CSV hooks set by setCsvRunHooks. Abort and stop requests are
 * flags that runs poll through runAbortRequested.
 */
#include "import/CommonGlobals.h"

#include <atomic>

#include "foundation/SettingValue.h"
#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/TimeUtils.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CommonAINFOnavigator.h"
#include "import/CommonImport.h"
#include "import/CommonProcedures.h"
#include "import/CommonVarGathererCSV.h"
#include "import/ConfigKeys.h"
#include "import/CsvCommit.h"
#include "import/ProcessSettings.h"
#include "import/RunSteps.h"
#include "import/RunWindows.h"
#include "import/TargetCatalogue.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"
#include "target/ConnectionManager.h"

namespace importing {
namespace {

using engine::activity;
using engine::item;
using foundation::NVXmsgBoxHandler;
using runsteps::configuredInterfaceId;
using runsteps::hasVariables;

// Set only by RunScope, so it is true exactly while a guarded entry runs.
bool g_running = false;
// Set by requestRunAbort and cleared when each run starts.
bool g_abort = false;
std::atomic<bool> g_processStop{false};
// requestProcessStop may be called from a signal handler, where only lock-free atomics may be
// touched.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The last gathering failed (rather than being cancelled or finding the collector switched off).
bool g_gatherFailed = false;
// Empty until setCsvRunHooks is called. Each entry tests its own hook and logs that the feature is
// unavailable when the hook is missing.
CsvRunHooks g_csvHooks;

// Marks a run in progress for as long as it lives.
struct RunScope
{
    RunScope()
    {
        g_running = true;
        target::ConnectionManager::BeginRun();
        // The abort flag is cleared on each start, so an abort left from an earlier run cannot end
        // this one.
        g_abort = false;
    }
    // The destructor also runs when an exception that trap does not catch leaves the run, so
    // g_running cannot stay set.
    ~RunScope() { g_running = false; }
};

void message(const std::string& text, const std::string& title = {})
{
    std::optional<std::string> caption;
    // An empty title becomes no caption at all, rather than an empty caption.
    if (!title.empty()) {
        caption = title;
    }
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(text), NVXmsgBoxHandler::vbExclamation, caption);
}

std::string rangeText(vb::VbDate d)
{
    return vb::LogDateText(d);
}

} // namespace

// calledOff is written only when opening fails, and then tells whether the failure was a
// cancellation. A cancelled open shows no message. A failed manager initialization returns false
// without writing calledOff.
bool OpenRootConnection(platform::db::Connection& cnn, bool* calledOff)
{
    target::ConnectionManager manager;
    if (!target::InitTargetConnectionManager(manager)) {
        message("Unable to init Kest DRAV Connection Manager");
        return false;
    }
    manager.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    if (!target::OpenTargetConnection(cnn, errText)) {
        const bool cancelled = target::ConnectionCancelled(errText);
        if (calledOff) {
            *calledOff = cancelled;
        }
        if (!cancelled) {
            message(target::TargetConnectionFailureText(errText, manager), "Failed to connect to Kest DRAV");
        }
        return false;
    }
    return true;
}

namespace {

// Runs one entry unless another run is in progress.
void guarded(const char* name, const std::function<void()>& run)
{
    // A start while a run is in progress only logs a line; it neither waits nor queues.
    if (g_running) {
        activity(alreadyRunningLine());
        return;
    }
    RunScope scope;
    // trap's result is ignored. The error is only logged, with the entry's name and a terminated
    // line.
    vb::trap(run, [name](int32_t number, const std::string& description) {
        activity("Error # " + std::to_string(number) + " Occurred in " + name + " - " + description);
        activity("Import terminated with error(s).");
    });
}

// A run that could not even read what to import is a failed run, unattended or not.
void reportFailedGathering()
{
    // A null gatherer with this flag clear means the gathering was declined or refused, and that
    // was reported already.
    if (g_gatherFailed) {
        activity("Import terminated with error(s).");
    }
}

// Nothing was found to import, but only because facilities with slots to import could not be read.
void reportUnreadFacilities(const target::CommonVarGatherer& gatherer)
{
    if (gatherer.UnreadFacilityOwesSlots()) {
        activity("Import terminated with error(s).");
    }
}

// The range of a run into CSV files starts at the last runs the catalogue reads: a commit that an ended
// run left is settled before they are read, so that its last run, stored by the time it settles, is
// never imported again.
void settleCsvOutputBeforeReadingLastRuns()
{
    // Must run before GatherAllVariablesToImport, which reads the last runs.
    if (csvGlobals().CsvOutput) {
        recoverCsvOutput();
    }
}

bool importGathered(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode)
{
    // Without a confirmed range nothing is imported and neither destination is touched.
    if (!SelectDateRange(*gatherer)) {
        return false;
    }
    return csvGlobals().CsvOutput ? ImportToCsv(gatherer, TestMode) : ImportToTarget(gatherer, TestMode);
}

} // namespace

bool importRunning()
{
    return g_running;
}

void requestRunAbort()
{
    // An abort requested while no run is in progress is dropped rather than kept for the next run.
    g_abort = g_running;
}

void requestProcessStop()
{
    // Relaxed order is enough because the flag guards no other data.
    g_processStop.store(true, std::memory_order_relaxed);
}

bool processStopRequested()
{
    return g_processStop.load(std::memory_order_relaxed);
}

bool runAbortRequested()
{
    // A run stops for its own abort or for a process stop.
    return g_abort || processStopRequested();
}

std::string closingLine()
{
    return foundation::ServiceMode() ? "Import stopped because the service is stopping."
                                     : "Import stopped because the program is closing.";
}

std::string alreadyRunningLine()
{
    return "An import is already running. Wait until it has finished before starting another one.";
}

void setCsvRunHooks(CsvRunHooks hooks)
{
    g_csvHooks = std::move(hooks);
}

void ImportAllVariables(bool TestMode)
{
    // Capturing by reference is sound because guarded calls the lambda before it returns.
    guarded("ImportAllVariables", [&] {
        settleCsvOutputBeforeReadingLastRuns();
        std::shared_ptr<target::CommonVarGatherer> gatherer = GatherAllVariablesToImport();
        if (!gatherer) {
            reportFailedGathering();
        } else if (hasVariables(*gatherer)) {
            importGathered(gatherer, TestMode);
        } else {
            reportUnreadFacilities(*gatherer);
        }
    });
}

void ImportSelectedVariables(bool TestMode)
{
    // Refused before guarded, so no run is marked and g_abort is left as it is.
    if (foundation::ServiceMode()) {
        activity("Operation is not supported in NTSERVICE mode.");
        return;
    }
    guarded("ImportSelectedVariables", [&] {
        settleCsvOutputBeforeReadingLastRuns();
        std::shared_ptr<target::CommonVarGatherer> gatherer = GatherAllVariablesToImport();
        if (!gatherer) {
            reportFailedGathering();
            return;
        }
        if (!hasVariables(*gatherer)) {
            reportUnreadFacilities(*gatherer);
            return;
        }
        const auto& make = runWindowFactories().variablePicker;
        // pickVariables receives nullptr when no picker factory is set. A null result means
        // nothing to import.
        gatherer = runsteps::pickVariables(make ? make() : nullptr, gatherer);
        if (gatherer) {
            importGathered(gatherer, TestMode);
        }
    });
}

void ImportAllVariablesFromCsv(bool TestMode)
{
    guarded("ImportAllVariablesFromCsv", [&] {
        if (!g_csvHooks.importAllFromCsv) {
            activity("Import from the CSV variable list is not available in this program.");
            return;
        }
        g_csvHooks.importAllFromCsv(TestMode);
    });
}

void ImportSelectedVariablesFromCsv(bool TestMode)
{
    if (foundation::ServiceMode()) {
        activity("Operation is not supported in NTSERVICE mode.");
        return;
    }
    guarded("ImportSelectedVariablesFromCsv", [&] {
        if (!g_csvHooks.importSelectedFromCsv) {
            activity("Import from the CSV variable list is not available in this program.");
            return;
        }
        g_csvHooks.importSelectedFromCsv(TestMode);
    });
}

std::shared_ptr<target::CommonVarGatherer> GatherAllVariablesToImport()
{
    std::shared_ptr<target::CommonVarGatherer> result;
    // Starts as a failure, so that every early return and every trapped error counts as one. It is
    // cleared only for a declined login, a missing collector, a disabled collector or a full read.
    g_gatherFailed = true;
    vb::trap(
        [&] {
            foundation::AppLog().LSM_Run();
            platform::db::Connection root;
            // OpenRootConnection is given no calledOff here, so a cancelled connection also counts
            // as a failed gathering.
            if (!OpenRootConnection(root)) {
                return;
            }
            if (!foundation::ServiceMode() && protectionSwitchOn(key::PasswordProtectInteractiveImport)) {
                activity("Waiting for user to provide Kest DRAV Super User credentials ...");
                const auto& make = runWindowFactories().superUserLogin;
                std::unique_ptr<SuperUserLogin> login = make ? make() : nullptr;
                if (login) {
                    login->RootConnection = &root;
                }
                // A declined login is a cancellation, not a failure.
                if (!runsteps::shownAndConfirmed(login.get())) {
                    g_gatherFailed = false;
                    return;
                }
                activity("Kest DRAV user '" + vb::UCase(login->username) + "' credentials were provided.");
            }
            if (!foundation::ServiceMode()) {
                ValidateInterfaceVersion();
            }
            const int32_t id = configuredInterfaceId();
            auto gatherer = std::make_shared<target::CommonVarGatherer>();
            if (!gatherer->ReadAboutCollector(id, root)) {
                const std::string& readError = gatherer->CollectorReadError();
                // A read error, or a collector id that is known but invalid, is a failure. Neither
                // one means the collector does not exist, which is reported as a refusal and not
                // as a failure.
                if (!readError.empty() || gatherer->CollectorID() != 0) {
                    if (!readError.empty()) {
                        // No answer is no proof that the collector is gone.
                        activity("Unable to read collector (id=" + std::to_string(id) +
                                 ") from Kest DRAV: " + readError);
                    }
                    activity("Cannot import without valid collector information.");
                    message("Cannot import without valid collector information.");
                } else {
                    const std::string text = "Collector (id=" + std::to_string(id) +
                                             ") does not exist or has been deleted. Use 'Configuration \\ Collector "
                                             "Configuration' to select a collector.";
                    activity(text);
                    activity("Unable to import at this time");
                    message(text);
                    g_gatherFailed = false;
                }
                return;
            }
            if (!gatherer->CollectorEnabled()) {
                const std::string text = "Collector '" + gatherer->CollectorName() +
                                         "' was marked as DISABLED by Kest DRAV user '" +
                                         gatherer->CollectorChangedAuditUSer() + "' on '" +
                                         vb::GeneralDateText(gatherer->CollectorChangedTimeStamp()) + "'";
                activity(text);
                activity("Unable to import at this time");
                message(text);
                g_gatherFailed = false;
                return;
            }
            activity("Scanning all facilities for variables that are linked to Collector '" +
                     gatherer->CollectorName() + "' ...");
            // result stays empty, so the caller sees a failed gathering.
            if (!gatherer->ReadKestDRAV(id, root)) {
                message("Failed to read Kest DRAV for list of variables to import into.");
                return;
            }
            // Last runs that cannot be read only warn, and the import goes on.
            if (!gatherer->LookupLastRun->ReadKestDRAV(gatherer->CollectorID(), root)) {
                activity("WARNING : Unable to read Last Run Settings from Kest DRAV");
            }
            root.close();
            // The result is set before the lock dates are read, so a failed lock-date read still
            // returns the gatherer and is not a failed gathering.
            result = gatherer;
            g_gatherFailed = false;
            activity(runsteps::foundLine("Found ", *gatherer, "'" + gatherer->CollectorName() + "'"));
            std::string facilities;
            for (gatherer->MoveFirst(); !gatherer->EOF_Facility(); gatherer->MoveNext_Facility()) {
                const std::string key = gatherer->Current_Facility();
                // Joins the facility keys with '~', for example "A~B~C", which is the list given
                // to ReadKestDRAVFacilLockDates.
                facilities += (facilities.empty() ? "" : "~") + key;
                for (; !gatherer->EOF_Variable(); gatherer->MoveNext_Variable()) {
                    // Each variable is logged at level 1 under its facility's key.
                    activity("Found Variable Detail : " + key + "~" + std::to_string(gatherer->Current_Variable()), 1);
                }
            }
            if (!gatherer->LookupLastRun->ReadKestDRAVFacilLockDates(facilities)) {
                message("Failed to read Lock Dates for Kest DRAV facilites.");
            } else {
                vb::DoEvents();
            }
        },
        [](int32_t number, const std::string& description) {
            activity("Error # " + std::to_string(number) + " Occurred in GatherAllVariablesToImport - " + description);
        });
    return result;
}

namespace {

// Where a service run starts when a facility has no last run of its own: a date the slots can be cut in.
// A text that is no such date (or one before the year 1000, which would walk centuries of slots) stops the
// run with the setting named and kept as it is.
vb::VbDate serviceDefaultStart()
{
    // The parser rejects text that is not a date and dates before the year 1000. Either case
    // raises 13 with a description of the expected format, which stops a service run.
    return foundation::settingValue(key::DefaultLastRun, item(key::DefaultLastRun), [](const std::string& text) {
        vb::VbDate date;
        if (!vb::TryParseDate(text, date) || vb::fields(date).year < 1000) {
            vb::raiseError(vb::err::TypeMismatch,
                           "Type mismatch: a date from 01/01/1000 to 12/31/9999, written MM-dd-yyyy HH:mm:ss, is "
                           "expected");
        }
        return date;
    });
}

// Interactive runs with HIDE_UI "TRUE" take the configuration's fixed range instead of asking.
bool tookFixedRange(target::CommonLastRun& lastRun)
{
    // Only the exact text "TRUE" counts. "true" or "1" falls through to the picker.
    if (item(key::HideUi) != "TRUE") {
        return false;
    }
    lastRun.DefaultStart(vb::CDate(vb::Variant(item(key::FixStartDate))));
    lastRun.DefaultStartSetting(key::FixStartDate);
    // The fixed end gets no setting name, unlike the start.
    lastRun.DefaultEnd(vb::CDate(vb::Variant(item(key::FixEndDate))));
    return true;
}

void takePickedRange(target::CommonLastRun& lastRun, vb::VbDate start, vb::VbDate end)
{
    lastRun.DefaultStart(start);
    lastRun.DefaultEnd(end);
    activity("Date Range selected : from " + rangeText(start) + " to " + rangeText(end));
}

// The date-range steps of both kinds of catalogue (target or CSV list).
bool selectUtcRange(target::CommonLastRun& lastRun, const target::CollectorRecord& collector)
{
    if (foundation::ServiceMode()) {
        // The service start is the default last run taken in the collector's zone and converted to
        // UTC.
        const vb::VbDate start =
            foundation::TimeUtils::ZoneToUTC(serviceDefaultStart(), collector.CollectorTimeZoneOffset());
        const vb::VbDate now = vb::Now();
        const vb::DateFields f = vb::fields(now);
        // Truncates to the current hour, for example 14:37 becomes 14:00, so a service run ends at
        // an hour boundary. That hour is converted with the interface's offset, not the
        // collector's.
        const vb::VbDate hour = vb::makeDate(f.year, f.month, f.day, f.hour);
        const vb::VbDate end = foundation::TimeUtils::ZoneToUTC(hour, collector.InterfaceTimezoneOffset());
        lastRun.DefaultStart(start);
        lastRun.DefaultStartSetting(key::DefaultLastRun);
        lastRun.DefaultEnd(end);
        foundation::AppLog().WriteLog(
            "NT Service UTC Dates from: " + vb::GeneralDateText(start) + " to " + vb::GeneralDateText(end), 5);
        return true;
    }
    if (tookFixedRange(lastRun)) {
        return true;
    }
    activity("Waiting for user to select import date range ...");
    const auto& make = runWindowFactories().utcDatePicker;
    std::unique_ptr<UtcDateRangePicker> picker = make ? make() : nullptr;
    if (picker) {
        picker->Init(
            collector.CollectorTimeZoneID(), collector.CollectorTimeZoneOffset(), collector.InterfaceTimezoneOffset());
    }
    if (!runsteps::shownAndConfirmed(picker.get())) {
        return false;
    }
    // The picker is read only after it was shown and confirmed.
    takePickedRange(lastRun, picker->UTCStart, picker->UTCEnd);
    return true;
}

bool selectRange(target::CommonLastRun& lastRun, const target::CollectorRecord& collector)
{
    // The indirect type switches both catalogue kinds to the UTC steps.
    if (engine::boolItem(key::IndirectType)) {
        return selectUtcRange(lastRun, collector);
    }
    if (foundation::ServiceMode()) {
        lastRun.DefaultStart(serviceDefaultStart());
        lastRun.DefaultStartSetting(key::DefaultLastRun);
        // Unlike the UTC path, the end here is the current time as it is, not truncated to the
        // hour.
        lastRun.DefaultEnd(vb::Now());
        return true;
    }
    if (tookFixedRange(lastRun)) {
        return true;
    }
    activity("Waiting for user to select import date range ...");
    const auto& make = runWindowFactories().datePicker;
    std::unique_ptr<DateRangePicker> picker = make ? make() : nullptr;
    if (!runsteps::shownAndConfirmed(picker.get())) {
        return false;
    }
    takePickedRange(lastRun, picker->dtStart, picker->dtEnd);
    return true;
}

} // namespace

bool SelectDateRange(target::CommonVarGatherer& gatherer)
{
    // The gatherer itself serves as the collector record.
    return selectRange(*gatherer.LookupLastRun, gatherer);
}

bool SelectDateRangeUtc(target::CommonVarGatherer& gatherer)
{
    return selectUtcRange(*gatherer.LookupLastRun, gatherer);
}

bool SelectDateRangeCsv(CommonVarGathererCSV& gatherer)
{
    return selectRange(*gatherer.LookupLastRun, gatherer);
}

bool SelectDateRangeUtcCsv(CommonVarGathererCSV& gatherer)
{
    return selectUtcRange(*gatherer.LookupLastRun, gatherer);
}

bool ImportToTarget(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode)
{
    activity("Import started.");
    auto engine = std::make_unique<CommonImport>();
    // Loading leaves the map empty, so the engine writes no additional information.
    AInfoNavigator().LoadMap();
    TargetCatalogue catalogue(gatherer);
    const bool ok = engine->StartImport(catalogue, TestMode);
    // The outcome line depends only on StartImport's result.
    activity(ok ? "Import was successful." : "Import terminated with error(s).");
    return ok;
}

bool ImportToCsv(const std::shared_ptr<target::CommonVarGatherer>& gatherer, bool TestMode)
{
    activity("Import started. Output to CSV.");
    // Without the hook the run is reported as terminated and counts as a failure.
    if (!g_csvHooks.importToCsv) {
        activity("CSV output is not available in this program.");
        activity("Import terminated with error(s).");
        return false;
    }
    return g_csvHooks.importToCsv(gatherer, TestMode);
}

// Opens a root connection of its own and closes it again. Errors go only to the application log,
// never to the activity lines, so a failed check does not stop gathering.
void ValidateInterfaceVersion()
{
    vb::trap(
        [&] {
            platform::db::Connection root;
            if (!OpenRootConnection(root)) {
                return;
            }
            const int32_t id = configuredInterfaceId();
            // An interface id of 0 skips the query, so no version is compared.
            if (id != 0) {
                platform::db::Recordset rs;
                rs.open("select lu_version from g2_server where interface_id=?",
                        root,
                        {vb::Variant(id)},
                        platform::db::CursorType::Static,
                        platform::db::LockType::ReadOnly);
                if (!rs.eof()) {
                    // Only the first row's lu_version is compared.
                    ShowVersionMismatch(vb::Concat(rs.value(0)));
                }
                rs.close();
            }
            root.close();
        },
        [](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog(
                "ValidateInterfaceVersion: Error " + std::to_string(number) + " - " + description, 0);
        });
}

void ShowVersionMismatch(const std::string& luVersion)
{
    const std::string running = runningVersion();
    // An empty or matching version shows nothing.
    if (luVersion.empty() || luVersion == running) {
        return;
    }
    const std::string text = "The collector that you selected links to a different version (" + luVersion +
                             ")  of the interface than the inteface that is current running (" + running + ")";
    activity("Warning : " + text);
    foundation::AppMsgBox().NvxMsgBox(
        vb::Variant("Warning :\n" + text +
                    "\nYou need to update your r2_ozuzar_or file or link the collector to the correct version in "
                    "Kest DRAV client."),
        NVXmsgBoxHandler::vbExclamation | 0x4000,
        std::string("Version Validation Failed"),
        HelpFilePath(),
        12230);
}

} // namespace importing
