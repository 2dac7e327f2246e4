// The engine's reporting steps: write results, throttling and the run statistics.
#include "import/CommonImport.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/EngineSupport.h"

namespace importing {

using namespace importing::engine;

void CommonImport::LogWriteResult(const WriteOutcome& outcome, const CommonTypeVarRec& record, const std::string& text)
{
    // Built by appending into one buffer: a line per value, and a chain of concatenations is most of its cost.
    std::string line;
    line.reserve(64 + record.gFacilID().size() + record.gName().size() + text.size() + record.gUnits().size());
    // A test run stores nothing: its lines must not read like a real import's.
    line.append(m_testMode ? "(Test) Wrote " : "Wrote ")
        .append(vb::FormatDate(outcome.dateStamp, "mm/dd/yyyy HH:nn"))
        .append("  ");
    line.append(record.gFacilID()).append(":").append(std::to_string(record.gNumber())).append("\t");
    line.append(record.gName()).append("\t").append(text).append(" ").append(record.gUnits());
    if (outcome.logical) {
        ++LogicalWrites;
        activity(line, 0);
    }
    if (outcome.physical) {
        ++PhysicalWrites;
    }
    if (outcome.refused) {
        ++SkippedWrites;
        activity("Approval Level of Data (Or Lock Date) disallowed interface to write record '" + line + "'", 1);
    }
}

// Called after each slot while OPTIONS\PERFORMANCE\THROTTLE is true.
void CommonImport::ThrottlePerformance()
{
    const std::string waitText = item(key::PollWait);
    const std::string prefix = "Error in ThrottlePerformance : Artificial Wait between Source Polling ";
    if (!vb::isNumericText(waitText)) {
        activity(prefix + "needs to be a whole number between 1 and 9999. Artificial Wait between Source Polling is: 0",
                 0);
        return;
    }
    double wait = 0;
    const bool inRange = vb::tryParseDouble(waitText, wait);
    if (!inRange) {
        wait = 1e300; // beyond the Double range: reported as too large below
    }
    const std::string shown = inRange ? vb::GeneralNumberText(wait) : waitText;
    if (shown.find('.') != std::string::npos) {
        activity(prefix + "needs to be a whole number. Artificial Wait between Source Polling is: " + shown, 0);
        return;
    }
    if (wait > 9999) {
        activity(prefix + "is not less than 10,000. Artificial Wait between Source Polling is: " + shown, 0);
        return;
    }
    if (wait < 1) {
        activity(prefix + "is not greater than 0. Artificial Wait between Source Polling is: " + shown, 0);
        return;
    }
    const int64_t ms = static_cast<int64_t>(wait);
    if (tracing(9)) {
        trace("Throttle = True. System will sleep " + shown + " milliseconds between queries.", 9);
    }
    const bool before = boolItem(key::MsgBefore);
    const bool after = boolItem(key::MsgAfter);
    if (before) {
        trace("Processing DoEvents before putting the system to sleep. MsgBefore = True", 9);
        vb::DoEvents();
    } else {
        trace("Skipping DoEvents before putting the system to sleep. MsgBefore = False", 9);
    }
    if (tracing(9)) {
        trace("Program will sleep for " + shown + " milliseconds.", 9);
    }
    vb::SleepMs(ms);
    if (after) {
        trace("Processing DoEvents after putting the system to sleep. MsgAfter = True", 9);
        vb::DoEvents();
    } else {
        trace("Skipping DoEvents after putting the system to sleep. MsgAfter = False", 9);
    }
}

void CommonImport::LogSessionStatistics()
{
    double elapsed = vb::Timer() - m_startTimer;
    if (elapsed < 0.00001) {
        elapsed = 0.00001;
    }
    auto line = [](const char* label, const std::string& value) {
        activity(std::string(" ") + label + "\t" + value, 0);
    };
    auto count = [](int32_t n) { return std::to_string(n); };
    activity("Session Statistics :", 0);
    line("# of Physical Read Transactions   : ", count(PhysicalReads));
    line("# of Logical Write Transactions   : ", count(LogicalWrites));
    line("# of Physical Write Transactions  : ", count(PhysicalWrites));
    line("# of Skipped Write Transactions   : ", count(SkippedWrites));
    line("# of Source Connection Failures   : ", count(SourceConnectionFailures));
    line("# of Target Connection Failures   : ", count(TargetConnectionFailures));
    line("# of Attempted Variables          : ", count(AttemptedVariables));
    line("# of Variables to Fail Validation : ", count(FailedValidations));
    line("# Seconds Elapsed                 : ", vb::GeneralNumberText(vb::RoundToDecimals(elapsed, 0)));
    line("# Read Transactions per Second    : ",
         vb::GeneralNumberText(vb::RoundToDecimals(PhysicalReads / elapsed, 2)));
    line("# Write Transactions  per Second  : ",
         vb::GeneralNumberText(vb::RoundToDecimals(LogicalWrites / elapsed, 2)));
    activity("", 0);
}

} // namespace importing
