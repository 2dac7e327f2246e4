/*
 * Implements VB's conversions on a Variant to text, Double, Integer, Long, Date and Decimal, along
 * with the IsNumeric and IsDate tests and a numeric comparison for filters. Each conversion
 * switches on type() and reads the held value through the matching as...() accessor. Null and
 * Object values end in raiseError with VB's error numbers. CInt and CLng round the result of CDbl,
 * so Empty, Boolean and text follow CDbl's rules before the range check. numericCompare parses
 * text with tryParseDouble and yields nothing, rather than an error, when the text is not a
 * number.
 */
#include "foundation/vb/Variant.h"

#include "foundation/vb/VbError.h"

#include <cmath>

namespace vb {

// Boolean counts as a number but Date does not, so IsNumeric is true for True and false for a
// date.
bool Variant::isNumber() const
{
    switch (type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Decimal:
        return true;
    default:
        return false;
    }
}

namespace {

// Shared by CStr and Concat, which differ only in nullIsEmpty. A Boolean gives the words "True"
// and "False", not -1 and 0.
std::string text(const Variant& v, bool nullIsEmpty)
{
    switch (v.type()) {
    case VarType::Empty:
        return {};
    case VarType::Null:
        if (nullIsEmpty) {
            return {};
        }
        raiseError(err::InvalidUseOfNull);
    case VarType::Boolean:
        return v.asBool() ? "True" : "False";
    case VarType::Integer:
        return std::to_string(v.asInteger());
    case VarType::Long:
        return std::to_string(v.asLong());
    case VarType::Double:
        return GeneralNumberText(v.asDouble());
    case VarType::Decimal:
        return v.asDecimal().toString();
    case VarType::Date:
        return GeneralDateText(v.asDate());
    case VarType::String:
        return v.asString();
    case VarType::Object:
        break;
    }
    // Object ends here as Type mismatch.
    raiseError(err::TypeMismatch);
}

} // namespace

std::string CStr(const Variant& v)
{
    return text(v, false);
}

std::string Concat(const Variant& v)
{
    return text(v, true);
}

// True becomes -1 as in VB, and a Date gives its raw serial, so noon on 1 January 1900 gives 2.5.
double CDbl(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        raiseError(err::InvalidUseOfNull);
    case VarType::Boolean:
        return v.asBool() ? -1 : 0;
    case VarType::Integer:
        return v.asInteger();
    case VarType::Long:
        return v.asLong();
    case VarType::Double:
        return v.asDouble();
    case VarType::Decimal:
        return v.asDecimal().toDouble();
    case VarType::Date:
        return v.asDate().serial;
    case VarType::String:
        return parseDouble(v.asString());
    case VarType::Object:
        break;
    }
    raiseError(err::TypeMismatch);
}

int16_t CInt(const Variant& v)
{
    // Rounds half to even before the range check: 2.5 gives 2 and 3.5 gives 4, while 32767.5
    // rounds to 32768 and overflows. The negated test also sends NaN to Overflow, because every
    // comparison with NaN is false.
    const double r = roundHalfEven(CDbl(v));
    if (!(r >= -32768.0 && r <= 32767.0)) {
        raiseError(err::Overflow);
    }
    return static_cast<int16_t>(r);
}

int32_t CLng(const Variant& v)
{
    // Same check at 32-bit bounds: -2147483648.5 rounds to the even -2147483648 and still fits.
    const double r = roundHalfEven(CDbl(v));
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        raiseError(err::Overflow);
    }
    return static_cast<int32_t>(r);
}

// Date and String take their own paths. Everything else becomes a serial through CDbl, so Empty
// gives serial 0, which is 30 December 1899.
VbDate CDate(const Variant& v)
{
    switch (v.type()) {
    case VarType::Date:
        return v.asDate();
    case VarType::String:
        return ParseDate(v.asString());
    case VarType::Null:
        raiseError(err::InvalidUseOfNull);
    case VarType::Object:
        raiseError(err::TypeMismatch);
    default:
        break;
    }
    const double serial = CDbl(v);
    if (!(serial >= -657434.0 && serial < 2958466.0)) {
        raiseError(err::Overflow);
    }
    return VbDate(serial);
}

// A Date goes through fromDouble on its serial, so it gets the same precision as a Double.
VbDecimal CDec(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty:
        return VbDecimal();
    case VarType::Null:
        raiseError(err::InvalidUseOfNull);
    case VarType::Boolean:
        return VbDecimal::fromInt(v.asBool() ? -1 : 0);
    case VarType::Integer:
        return VbDecimal::fromInt(v.asInteger());
    case VarType::Long:
        return VbDecimal::fromInt(v.asLong());
    case VarType::Double:
        return VbDecimal::fromDouble(v.asDouble());
    case VarType::Decimal:
        return v.asDecimal();
    case VarType::Date:
        return VbDecimal::fromDouble(v.asDate().serial);
    case VarType::String:
        return VbDecimal::fromText(v.asString());
    case VarType::Object:
        break;
    }
    raiseError(err::TypeMismatch);
}

// Only blanks are trimmed, and ASCII letters are upper-cased for the word test, so " true " and
// "False" match. Any other text must parse as a number: "0" is false, "2" is true, and "yes"
// raises Type mismatch.
bool CBoolText(std::string_view t)
{
    while (!t.empty() && t.front() == ' ') {
        t.remove_prefix(1);
    }
    while (!t.empty() && t.back() == ' ') {
        t.remove_suffix(1);
    }
    auto is = [&](std::string_view word) {
        if (t.size() != word.size()) {
            return false;
        }
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != word[i]) {
                return false;
            }
        }
        return true;
    };
    if (is("TRUE")) {
        return true;
    }
    if (is("FALSE")) {
        return false;
    }
    double v = 0;
    if (!tryParseDouble(t, v)) {
        raiseError(err::TypeMismatch);
    }
    return v != 0;
}

// Null, Date and Object fall through to isNumber, which is false for all three.
bool IsNumeric(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty:
        return true;
    case VarType::String:
        return isNumericText(v.asString());
    default:
        return v.isNumber();
    }
}

// A number is never a date here, even though CDate accepts one as a serial.
bool IsDate(const Variant& v)
{
    if (v.type() == VarType::Date) {
        return true;
    }
    if (v.type() == VarType::String) {
        VbDate d;
        return TryParseDate(v.asString(), d);
    }
    return false;
}

std::optional<int> numericCompare(const Variant& a, const Variant& b)
{
    // Text is parsed without raising. Empty, Null and Object give nothing, so "10" against 9 gives
    // 1, while "abc" against 9 gives nothing.
    auto value = [](const Variant& v) -> std::optional<double> {
        switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
        case VarType::Object:
            return std::nullopt;
        case VarType::String: {
            double d = 0;
            return tryParseDouble(v.asString(), d) ? std::optional<double>(d) : std::nullopt;
        }
        default:
            return CDbl(v);
        }
    };
    const auto x = value(a);
    const auto y = value(b);
    // NaN is refused as well, so any result that is returned comes from an ordered pair.
    if (!x || !y || std::isnan(*x) || std::isnan(*y)) {
        return std::nullopt;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

bool numericEquals(const Variant& a, const Variant& b)
{
    const auto c = numericCompare(a, b);
    // Returning nothing counts as unequal, so Null never equals Null and "abc" never equals "abc".
    return c && *c == 0;
}

} // namespace vb
