/*
 * Computes a statistic of a source tag over a time window, using only the minutes in which a
 * filter tag passes a condition. GetResult drives the whole process. The owner loads the records;
 * CarryLastValue carries the filter value forward and drops unusable rows; ApplyRangeFilter keeps
 * source values strictly between the bounds; ApplyPostFilter applies the filter operator;
 * ComputeStatistic reduces the remaining rows to one value. The history-based operators (CYCLESTO,
 * ACT, BCT, GOES) keep state in members that are reset when row 0 is processed, so rows must be
 * passed in order starting from index 0. Errors are caught by vb::trap and written through the
 * hooks.
 */
#include "source/CommonTAGFilter.h"

#include "source/SourceQuery.h"
#include "source/Statistic.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <algorithm>
#include <cmath>

namespace source {

namespace {

// Floors seconds to whole minutes on both sides of zero. For example, s = -61 gives -((61 + 59) /
// 60) = -2, which is the same as floor(-61 / 60). Plain division would give -1 and merge two
// minutes.
int64_t minuteOf(vb::VbDate t)
{
    const int64_t s = vb::toSeconds(t);
    return s >= 0 ? s / 60 : -((-s + 59) / 60);
}

// Turns a Variant into text for log lines.
std::string text(const vb::Variant& v)
{
    return vb::Concat(v);
}

} // namespace

// Date variants are used as they are and strings are parsed. Any other type, including Null,
// yields false and leaves out untouched.
bool recordTime(const vb::Variant& key, vb::VbDate& out)
{
    if (key.type() == vb::VarType::Date) {
        out = key.asDate();
        return true;
    }
    if (key.isString()) {
        return vb::TryParseDate(key.asString(), out);
    }
    return false;
}

// Records whose key is not a time get INT64_MAX and so sort last. The stable sort keeps the input
// order among equal times and among those untimed records.
void sortRecordsByTime(std::vector<FilterRecord>& rows)
{
    std::vector<std::pair<int64_t, FilterRecord>> keyed;
    keyed.reserve(rows.size());
    for (FilterRecord& r : rows) {
        vb::VbDate t;
        const int64_t order = recordTime(r.key, t) ? vb::toSeconds(t) : INT64_MAX;
        keyed.emplace_back(order, std::move(r));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // rows still has its original size. Each moved-from entry is overwritten here in sorted order.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = std::move(keyed[i].second);
    }
}

CommonTAGFilter::CommonTAGFilter(SourceHooks hooks)
    : m_hooks(std::move(hooks))
{
}

// Upper-casing lets ComputeStatistic match names in any case; for example, "average" becomes
// "AVERAGE".
void CommonTAGFilter::SourceStatistic(const std::string& value)
{
    m_statistic = vb::UCase(value);
}

std::string CommonTAGFilter::windowText(vb::VbDate d) const
{
    return vb::FormatDate(d, "mm/dd/yyyy hh:nn:ss");
}

// A Null result with the flag set means a load, seed look-up or post-filter error occurred. A Null
// result with the flag clear means no seed, a range error, a bad operator syntax or no passing
// rows.
vb::Variant CommonTAGFilter::GetResult(bool& executionErrorOccured)
{
    std::vector<FilterRecord> records;
    if (!m_owner || !m_owner->LoadRecordSet(m_start, m_end, records)) {
        executionErrorOccured = true;
        return vb::Variant(vb::Null);
    }
    executionErrorOccured = false;
    Rows built;
    Rows inRange;
    Rows passing;
    bool seedFailed = false;
    // Only a seed look-up that threw sets the flag. A seed that is merely missing returns Null
    // with the flag clear.
    if (!CarryLastValue(records, m_start, built, seedFailed)) {
        executionErrorOccured = seedFailed;
        return vb::Variant(vb::Null);
    }
    // The || stops at the first step that fails, so ApplyPostFilter never sees a partial range
    // result.
    if (!ApplyRangeFilter(built, inRange) || !ApplyPostFilter(inRange, passing, executionErrorOccured)) {
        return vb::Variant(vb::Null);
    }
    return ComputeStatistic(passing);
}

// Replaces each record's filter value with the latest non-null one. Before the first non-null
// value, the owner is asked once for the filter's value at listStart. A missing or failed seed
// stops the loop and returns false; out keeps only the rows built before that point. Rows with a
// null source, a null key or an unparseable key are skipped, but their filter value still updates
// last.
bool CommonTAGFilter::CarryLastValue(const std::vector<FilterRecord>& records,
                                     vb::VbDate listStart,
                                     Rows& out,
                                     bool& seedFailed)
{
    const bool trace = m_hooks.writes(9);
    vb::Variant last(vb::Null);
    bool seedMissing = false;
    const bool trapped = vb::trap(
        [&] {
            for (const FilterRecord& r : records) {
                if (!r.filterValue.isNull()) {
                    last = r.filterValue;
                } else if (last.isNull()) {
                    // The filter's value before this list's own start seeds the first minutes.
                    try {
                        last = m_owner->LookUpLastValue(listStart);
                    } catch (const vb::VbError&) {
                        seedFailed = true; // logged by the look-up
                        // This return leaves the lambda and so ends the whole loop, not just the
                        // current record.
                        return;
                    }
                    if (last.isNull()) {
                        if (trace) {
                            m_hooks.write("Warning: No seed value to process records: Date: " + text(r.key) +
                                              " - Source AVG: " + text(r.sourceValue),
                                          9);
                        }
                        seedMissing = true;
                        return;
                    }
                }
                if (r.sourceValue.isNull()) {
                    if (trace) {
                        m_hooks.write("Warning: Source value is null : Date: " + text(r.key) +
                                          " -  Filter AVG: " + text(r.filterValue),
                                      9);
                    }
                    continue;
                }
                if (r.key.isNull()) {
                    if (trace) {
                        m_hooks.write("Warning: Date value is null : Source AVG: " + text(r.sourceValue) +
                                          " -  Filter AVG: " + text(r.filterValue),
                                      9);
                    }
                    continue;
                }
                vb::VbDate t;
                if (!recordTime(r.key, t)) {
                    if (trace) {
                        m_hooks.write("Error: Found invalid date - Skipping record " + text(r.key), 9);
                    }
                    continue;
                }
                // CDbl can raise on non-numeric values; the trap catches the error and the method
                // returns false.
                CommonTagFilterRowType row;
                row.TimeStamp(t);
                row.SourceValue(vb::CDbl(r.sourceValue));
                row.FilterValue(vb::CDbl(last));
                out.push_back(row);
            }
        },
        [&](int32_t, const std::string& description) {
            m_hooks.write("Error in 'CarryLastValue': " + description, 0);
        });
    return trapped && !seedMissing && !seedFailed;
}

// Both bounds are exclusive. With lo = 10 and hi = 20, a value of 15 is kept while 10 and 20 are
// dropped. A conversion error on a bound is swallowed and the method returns false.
bool CommonTAGFilter::ApplyRangeFilter(const Rows& in, Rows& out) const
{
    return vb::trap(
        [&] {
            const bool low = !isNoBound(m_low);
            const bool high = !isNoBound(m_high);
            const double lo = low ? vb::CDbl(m_low) : 0;
            const double hi = high ? vb::CDbl(m_high) : 0;
            for (const CommonTagFilterRowType& r : in) {
                if ((!low || r.SourceValue() > lo) && (!high || r.SourceValue() < hi)) {
                    out.push_back(r);
                }
            }
        },
        [](int32_t, const std::string&) {});
}

// For "ACT(5)" with name "ACT", sets n to 5. The method rejects input with no parentheses, a
// different name before "(", empty parentheses, or non-numeric text inside them. Each rejection is
// logged at level 2.
bool CommonTAGFilter::parseCount(const std::string& op, const std::string& name, int& n) const
{
    const size_t open = op.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : op.find(')', open + 1);
    if (open == std::string::npos || op.substr(0, open) != name || close == std::string::npos || close == open + 1 ||
        !vb::isNumericText(op.substr(open + 1, close - open - 1))) {
        m_hooks.write("TAGfilter : Invalid Syntax (FilterOp =" + op + ")", 2);
        return false;
    }
    n = vb::CInt(vb::Variant(op.substr(open + 1, close - open - 1)));
    return true;
}

bool CommonTAGFilter::ApplyPostFilter(const Rows& in, Rows& out, bool& errorOccured)
{
    bool ok = true;
    const bool trapped = vb::trap(
        [&] {
            // The stored operator is upper-cased in place, so operator names match in any case.
            m_filterOp = vb::UCase(m_filterOp);
            // With no rows there is nothing to filter, and the method still returns true.
            if (in.empty()) {
                return;
            }
            const double value = vb::CDbl(vb::Variant(m_filterValue));
            for (size_t i = 0; i < in.size() && ok; ++i) {
                // ok is checked again because passesOperator clears it on a syntax error; the loop
                // then ends and the method returns false.
                if (passesOperator(m_filterOp, in, i, value, ok) && ok) {
                    out.push_back(in[i]);
                }
            }
        },
        [&](int32_t, const std::string& description) {
            errorOccured = true;
            m_hooks.write("Error in 'ApplyPostFilter': " + description, 0);
        });
    return trapped && ok;
}

// The comparison operators test the carried filter value against value. The stateful operators set
// up their members when i is 0. An unknown operator passes no row, so the final result is Null.
bool CommonTAGFilter::passesOperator(const std::string& op, const Rows& rows, size_t i, double value, bool& ok)
{
    const double fv = rows[i].FilterValue();
    if (op == "=") {
        return fv == value;
    }
    if (op == "<>") {
        return fv != value;
    }
    if (op == ">") {
        return fv > value;
    }
    if (op == "<") {
        return fv < value;
    }
    if (op == ">=") {
        return fv >= value;
    }
    if (op == "<=") {
        return fv <= value;
    }
    // A row passes when the filter becomes value at that row. The row-0 look-up supplies the value
    // before the window, and a Null there keeps row 0 from passing. For example, with value 1 and
    // filter values 0, 1, 1, 0, 1, the second and fifth rows pass.
    if (op == "CYCLESTO") {
        if (i == 0) {
            m_previous = m_owner->LookUpLastValue(m_start);
        }
        const bool pass = fv == value && !m_previous.isNull() && vb::CDbl(m_previous) != value;
        m_previous = vb::Variant(fv);
        return pass;
    }
    // ACT(n) passes a row whose filter turned into value n minutes before the row's time; BCT(n)
    // checks n minutes after it.
    const bool act = vb::Like(op, "ACT(*)");
    if (act || vb::Like(op, "BCT(*)")) {
        bool priorLoaded = true;
        if (i == 0) {
            if (!parseCount(op, act ? "ACT" : "BCT", m_count)) {
                ok = false;
                return false;
            }
            // The prior minutes must reach back to the minute before T for every row of the window.
            Rows prior;
            // Loads m_count + 1 minutes before the window, so that the minute before the shifted
            // time exists for early rows.
            priorLoaded = ACT_First(m_count + 1, prior);
            m_priorMinutes = minuteMap(prior);
            m_priorEmpty = prior.empty();
            m_rowMinutes = minuteMap(rows);
            m_firstTime = rows.front().TimeStamp();
        }
        // priorLoaded starts as true on every call, so only the row-0 read can make it false. The
        // raise is then caught by ApplyPostFilter's trap, which sets the error flag.
        if (!priorLoaded) {
            // A read that failed, not a row that does not pass.
            vb::raiseError(vb::err::InvalidProcedureCall, "the prior minutes could not be read");
        }
        // Example: ACT(5) on a row at 10:07 gives t = 10:02, and ACT_Fire compares 10:02 with
        // 10:01.
        const vb::VbDate t = vb::DateAdd("n", act ? -m_count : m_count, rows[i].TimeStamp());
        return ACT_Fire(t, value, rows);
    }
    // GOES<(n) and GOES>(n) compare row i with the filter value n rows earlier (index i − n). Once
    // that comparison holds, this row and every later row pass. For example, with GOES<(3), rows 0
    // to 2 cannot trigger, and row 3 looks at row 0.
    const bool below = vb::Like(op, "GOES<(*)");
    if (below || vb::Like(op, "GOES>(*)")) {
        if (i == 0) {
            if (!parseCount(op, below ? "GOES<" : "GOES>", m_count)) {
                ok = false;
                return false;
            }
            m_triggered = false;
        }
        if (m_triggered) {
            return true;
        }
        const int64_t j = static_cast<int64_t>(i) + 1 - m_count;
        if (j >= 1 && j <= static_cast<int64_t>(rows.size())) {
            const double earlier = rows[static_cast<size_t>(j - 1)].FilterValue();
            m_triggered = below ? earlier < value : earlier > value;
        }
        return m_triggered;
    }
    return false;
}

// Builds the forward-filled rows from m_start minus the given minutes up to m_start. A failed load
// or a seed look-up that threw is raised inside the trap, logged, and makes the method return
// false. A seed that is only missing leaves prior short or empty, which ACT_Fire handles through
// m_priorEmpty.
bool CommonTAGFilter::ACT_First(int minutes, Rows& prior)
{
    const bool trace = m_hooks.writes(9);
    return vb::trap(
        [&] {
            if (trace) {
                const std::string start = windowText(m_start);
                m_hooks.write("ACT_FIRST 1:  Mins=" + std::to_string(minutes) + " MyStartDate=" + start +
                                  " strTemp=" + vb::Replace(start, "'", ""),
                              9);
            }
            const vb::VbDate myStart = vb::DateAdd("n", -minutes, m_start);
            if (trace) {
                m_hooks.write("2: sdate=" + windowText(myStart), 9);
            }
            std::vector<FilterRecord> records;
            if (!m_owner->LoadRecordSet(myStart, m_start, records)) {
                vb::raiseError(vb::err::InvalidProcedureCall, "the prior minutes could not be read");
            }
            if (trace) {
                m_hooks.write("3: LoadRecordSet Done", 9);
            }
            bool seedFailed = false;
            CarryLastValue(records, myStart, prior, seedFailed);
            if (seedFailed) {
                vb::raiseError(vb::err::InvalidProcedureCall, "the filter's seed value could not be read");
            }
            if (trace) {
                m_hooks.write("4: CarryLastValue Done", 9);
            }
        },
        [&](int32_t, const std::string& description) { m_hooks.write("Error in 'ACT_First': " + description, 0); });
}

// Takes the values at t and at the minute before it. Both come from the window's rows when t is
// after the first row, and both come from the prior minutes when t is before it. At the first row,
// the minute before comes from the prior minutes. The row fires only if both values exist, they
// differ, and the value at t equals target.
bool CommonTAGFilter::ACT_Fire(vb::VbDate t, double target, const Rows& rows) const
{
    const vb::VbDate before = vb::DateAdd("n", -1, t);
    if (m_hooks.writes(9)) {
        m_hooks.write("ACT_Fire: Tbefore=" + windowText(before), 9);
    }
    if (rows.empty()) {
        return false;
    }
    const int order = vb::compareDates(t, m_firstTime);
    const double* vT = nullptr;
    const double* vB = nullptr;
    if (order > 0) {
        vT = FindFilterValueAtMinute(m_rowMinutes, t);
        vB = FindFilterValueAtMinute(m_rowMinutes, before);
    } else if (order == 0) {
        vT = FindFilterValueAtMinute(m_rowMinutes, t);
        vB = FindFilterValueAtMinute(m_priorMinutes, before);
    } else {
        if (m_priorEmpty) {
            return false;
        }
        vT = FindFilterValueAtMinute(m_priorMinutes, t);
        vB = FindFilterValueAtMinute(m_priorMinutes, before);
    }
    return vT && vB && *vT != *vB && *vT == target;
}

CommonTAGFilter::MinuteMap CommonTAGFilter::minuteMap(const Rows& rows)
{
    MinuteMap map;
    map.reserve(rows.size());
    for (const CommonTagFilterRowType& r : rows) {
        // emplace does not overwrite an existing key, so seconds within a minute collapse onto one
        // key.
        map.emplace(minuteOf(r.TimeStamp()), r.FilterValue()); // the first row of a minute wins
    }
    return map;
}

// The returned pointer points into the map and stays valid until that map is rebuilt on the next
// row 0.
const double* CommonTAGFilter::FindFilterValueAtMinute(const MinuteMap& rows, vb::VbDate t)
{
    const auto it = rows.find(minuteOf(t));
    return it == rows.end() ? nullptr : &it->second;
}

// The strict comparisons keep the earliest index on ties, so MAXTIME and MINTIME report the first
// time the extreme value was reached. For example, values 3, 7, 7 give maxAt = 1.
vb::Variant CommonTAGFilter::ComputeStatistic(const Rows& rows) const
{
    if (rows.empty()) {
        return vb::Variant(vb::Null);
    }
    double sum = 0;
    size_t maxAt = 0;
    size_t minAt = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = rows[i].SourceValue();
        sum += v;
        if (v > rows[maxAt].SourceValue()) {
            maxAt = i;
        }
        if (v < rows[minAt].SourceValue()) {
            minAt = i;
        }
    }
    const double max = rows[maxAt].SourceValue();
    const double min = rows[minAt].SourceValue();
    const std::string& s = m_statistic;
    if (s == "AVERAGE") {
        return vb::Variant(sum / static_cast<double>(rows.size()));
    }
    if (s == "TOTAL") {
        return vb::Variant(sum);
    }
    if (s == "MAXIMUM") {
        return vb::Variant(max);
    }
    if (s == "MAXTIME") {
        return vb::Variant(windowText(rows[maxAt].TimeStamp()));
    }
    if (s == "MINTIME") {
        return vb::Variant(windowText(rows[minAt].TimeStamp()));
    }
    if (s == "MINIMUM") {
        return vb::Variant(min);
    }
    if (s == "FIRST") {
        return vb::Variant(rows.front().SourceValue());
    }
    if (s == "LAST") {
        return vb::Variant(rows.back().SourceValue());
    }
    if (s == "RANGE") {
        return vb::Variant(max - min);
    }
    if (s == "DIFF") {
        const double first = rows.front().SourceValue();
        // When counterDifference yields no value, the message built from the tag, the window and
        // the first value is logged at level 0, and the result is Null.
        const std::optional<double> d = counterDifference(first, rows.back().SourceValue());
        if (!d) {
            m_hooks.write(diffWithoutRollOverMessage(m_sourceTag, windowText(m_start), windowText(m_end), first), 0);
            return vb::Variant(vb::Null);
        }
        return vb::Variant(*d);
    }
    // Any other statistic name is logged at level 2 and yields Null.
    m_hooks.write("TAGFilter does not support statistic " + s, 2);
    return vb::Variant(vb::Null);
}

} // namespace source
