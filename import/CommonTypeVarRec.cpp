/*
 * Turns stored values into a variable record's normalised fields. Numeric setters use numberOf,
 * which rejects Null, Empty, non-numeric and non-finite values, and clampedWhole, which rounds
 * half to even and clamps to the field's range. The slot length comes from the type code's
 * intervals per day. StartTime and StopTime convert times of day to minutes bounded by that
 * length, so the type code, and for StopTime the interface type, must already be set.
 */
#include "import/CommonTypeVarRec.h"

#include <cmath>
#include <limits>

#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"
#include "foundation/vb/Text.h"
#include "target/VarTypeFunctions.h"

namespace importing {
namespace {

using namespace target::VarTypeFunctions;

// A number from a stored value: Null, Empty and texts that are not numbers give nothing.
bool numberOf(const vb::Variant& v, double& out)
{
    if (v.isNull() || v.isEmpty() || !vb::IsNumeric(v)) {
        return false;
    }
    try {
        out = vb::CDbl(v);
    } catch (const vb::VbError&) {
        return false;
    }
    // Infinite and NaN results are rejected, so callers fall back to their defaults.
    return std::isfinite(out);
}

int64_t clampedWhole(double x, int64_t lo, int64_t hi)
{
    const double r = vb::roundHalfEven(x);
    // The value is clamped while still a double, so the integer conversion only ever sees values
    // inside the range.
    if (r <= static_cast<double>(lo)) {
        return lo;
    }
    if (r >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<int64_t>(r);
}

// Whole minutes between the zero date and the value (a time of day gives its minutes).
int64_t minutesFromZero(const vb::Variant& v)
{
    // A time of day counts from the zero date, so 06:30 gives 390.
    return vb::DateDiff("n", vb::VbDate(0.0), vb::CDate(v));
}

} // namespace

int32_t slotLengthOf(const std::string& vartype)
{
    const int32_t perDay = VT_GetIntervalsInDay(vartype);
    if (perDay <= 0) {
        // A type with no intervals per day gives 0 rather than dividing by zero.
        return 0;
    }
    // For example, 24 intervals give 60 and 96 give 15, while more than 2880 a day rounds to 0.
    return static_cast<int32_t>(vb::roundHalfEven(1440.0 / perDay));
}

int32_t CommonTypeVarRec::slotLengthMinutes() const
{
    return slotLengthOf(m_vartype);
}

void CommonTypeVarRec::Number(const vb::Variant& v)
{
    double x = 0;
    m_number = numberOf(v, x) ? static_cast<int32_t>(clampedWhole(x, INT32_MIN, INT32_MAX)) : 0;
}

void CommonTypeVarRec::DecPlaces(const vb::Variant& v)
{
    double x = 0;
    // A missing or non-numeric value gives 5 decimal places.
    m_decPlaces = numberOf(v, x) ? static_cast<int16_t>(clampedWhole(x, INT16_MIN, INT16_MAX)) : 5;
}

void CommonTypeVarRec::ScadaFactor(const vb::Variant& v)
{
    double x = 0;
    // A factor of 0 is replaced by 1, as is any missing value.
    m_scadaFactor = numberOf(v, x) && x != 0 ? x : 1;
}

void CommonTypeVarRec::InterfaceType(const vb::Variant& v)
{
    m_interfaceType = vb::UCase(vb::Concat(v)) == "SAME" ? 0 : 1;
}

void CommonTypeVarRec::StartTime(const vb::Variant& v)
{
    if (v.isNull() || v.isEmpty() || !vb::IsDate(v)) {
        return;
    }
    const int64_t minutes = std::llabs(minutesFromZero(v));
    // A start beyond one slot resets to 0; for an hourly type, 01:30 (90 minutes) gives 0.
    m_startMinutes = minutes <= slotLengthMinutes() ? static_cast<int32_t>(minutes) : 0;
}

void CommonTypeVarRec::StopTime(const vb::Variant& v)
{
    const int32_t slot = slotLengthMinutes();
    if (v.isNull() || v.isEmpty() || !vb::IsDate(v)) {
        // A missing stop time makes the window cover the whole slot.
        m_stopMinutes = slot;
        return;
    }
    const bool daily = VT_IsDaily(m_vartype);
    int64_t minutes = minutesFromZero(v);
    if (daily) {
        // Daily stops are inclusive, so 23:59 gives 1439 + 1 = 1440.
        minutes += 1;
    }
    minutes = std::min<int64_t>(std::llabs(minutes), slot);
    if (daily && m_interfaceType == 1) {
        // The day is added after capping, so the stop lies in the day after the slot's stamp, up
        // to 2880 minutes.
        minutes += 1440;
    }
    m_stopMinutes = static_cast<int32_t>(minutes);
}

void CommonTypeVarRec::FilterValue(const vb::Variant& v)
{
    double x = 0;
    m_filterValue = numberOf(v, x) ? x : 0;
}

} // namespace importing
