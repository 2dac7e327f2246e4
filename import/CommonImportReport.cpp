// The engine's reporting steps: write results, throttling and the run statistics.
#include "import/CommonImport.h"

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/EngineSupport.h"

namespace importing {

using namespace importing::engine;

namespace {

// "mm/dd/yyyy HH:nn" as FormatDate writes it, without going through the pattern for every value.
void appendMinuteStamp(std::string& out, vb::VbDate d)
{
    // The fast path below writes exactly four year digits, so years outside 1000 to 9999 go
    // through FormatDate with the same pattern instead.
    const vb::DateFields f = vb::fields(d);
    if (f.year < 1000 || f.year > 9999) {
        out.append(vb::FormatDate(d, "mm/dd/yyyy HH:nn"));
        return;
    }
    const auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    // "mm/dd/yyyy HH:nn" is exactly 16 characters, so the buffer has no terminator and all 16
    // bytes are appended by size. For example, 7 March 2024 at 14:05 becomes "03/07/2024 14:05".
    char text[16];
    two(text, f.month);
    text[2] = '/';
    two(text + 3, f.day);
    text[5] = '/';
    // The four-digit year is written as two two-digit halves: 2024 gives 20, then 24.
    two(text + 6, f.year / 100);
    two(text + 8, f.year % 100);
    text[10] = ' ';
    two(text + 11, f.hour);
    text[13] = ':';
    two(text + 14, f.minute);
    out.append(text, sizeof text);
}

} // namespace

// Each call rebuilds the log line in the member buffers m_line and m_lineVariable. The variable's
// part is rebuilt only when the record's address differs from the last call, so consecutive values
// of one variable reuse it. For facility "PLANT", number 12 and name "Flow", that part is "
// PLANT:12\tFlow\t".
void CommonImport::LogWriteResult(const WriteOutcome& outcome, const CommonTypeVarRec& record, const std::string& text)
{
    // A line per value: built into a kept buffer, the variable's part once per variable.
    if (m_lineRecord != &record) {
        m_lineRecord = &record;
        m_lineVariable.assign("  ")
            .append(record.gFacilID())
            .append(":")
            .append(std::to_string(record.gNumber()))
            .append("\t")
            .append(record.gName())
            .append("\t");
    }
    // The line is assigned into the kept m_line rather than into a fresh string on each call.
    std::string& line = m_line;
    // A test run stores nothing: its lines must not read like a real import's.
    line.assign(m_testMode ? "(Test) Wrote " : "Wrote ");
    appendMinuteStamp(line, outcome.dateStamp);
    line.append(m_lineVariable).append(text).append(" ").append(record.gUnits());
    // The three flags are checked independently, so one outcome can raise more than one counter.
    // Only a logical write logs the line at level 0, a physical write is only counted, and a
    // refusal is counted as skipped and logged at level 1 with the line quoted.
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
    // The checks run in a fixed order: numeric text, then whole number, then upper bound, then
    // lower bound. The first failure logs a level-0 line and returns without sleeping.
    const std::string waitText = item(key::PollWait);
    const std::string prefix = "Error in ThrottlePerformance : Artificial Wait between Source Polling ";
    if (!vb::isNumericText(waitText)) {
        activity(prefix + "needs to be a whole number between 1 and 9999. Artificial Wait between Source Polling is: 0",
                 0);
        return;
    }
    double wait = 0;
    // When tryParseDouble fails, wait is set past 9999 so the upper-bound check rejects it, and
    // the message then shows the text as entered.
    const bool inRange = vb::tryParseDouble(waitText, wait);
    if (!inRange) {
        wait = 1e300; // beyond the Double range: reported as too large below
    }
    // A fractional value keeps its decimal point in the general format: "250.5" fails here, while
    // "250" passes and later sleeps 250 ms.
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
    // Truncation loses nothing here because wait is already known to be a whole number from 1 to
    // 9999.
    const int64_t ms = static_cast<int64_t>(wait);
    // Both tracing(9) guards keep the concatenated message from being built when level 9 is not
    // traced.
    if (tracing(9)) {
        trace("Throttle = True. System will sleep " + shown + " milliseconds between queries.", 9);
    }
    // Both flags are read before either DoEvents call, so events processed around the sleep do not
    // change which steps this call takes.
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
    // The floor on elapsed keeps the rate divisions finite. For example, 500 reads with a zero
    // elapsed time report 50,000,000 per second rather than dividing by zero.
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
    // Seconds are rounded to whole numbers, while the two rates below are rounded to two decimals.
    line("# Seconds Elapsed                 : ", vb::GeneralNumberText(vb::RoundToDecimals(elapsed, 0)));
    line("# Read Transactions per Second    : ",
         vb::GeneralNumberText(vb::RoundToDecimals(PhysicalReads / elapsed, 2)));
    line("# Write Transactions  per Second  : ",
         vb::GeneralNumberText(vb::RoundToDecimals(LogicalWrites / elapsed, 2)));
    activity("", 0);
}

} // namespace importing
