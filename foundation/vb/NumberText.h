#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vb {

// The numeric text grammar of IsNumeric and CDbl, independent of the host locale: blanks (space,
// tab) around, an optional sign, digits with an optional "." fraction or a bare ".digits", and an
// optional exponent E|e|D|d [sign] digits. Thousands commas, "&H", currency signs and parentheses are
// rejected, so a European "1,5" never reads as 15.
struct NumberScan
{
    bool negative = false;
    std::string_view intDigits;  // as written, may hold leading zeros
    std::string_view fracDigits; // as written
    int64_t exponent = 0;        // the written exponent (clamped far beyond any useful range)
};
bool scanNumber(std::string_view text, NumberScan& out);
bool isNumericText(std::string_view text);

// The text as a Double: bad text raises 13, a value beyond the Double range raises 6, and a value
// too small for it reads as 0.
double parseDouble(std::string_view text);
bool tryParseDouble(std::string_view text, double& out); // false for bad text or overflow

// VB's general number text (CStr of a Double): at most 15 significant digits, "0" for zero, and
// "1E-05" / "1E+15" exponent forms below 1E-4 and from 1E15.
std::string GeneralNumberText(double x);

// VB Format() with a numeric pattern of "#", "0", "," and ".", e.g. "##,###,##0.00": rounds half
// away from zero on the value's 15-digit decimal form.
std::string FormatNumber(double x, std::string_view pattern);

// Rounds half away from zero on the decimal value (2.345 to 2 places is 2.35). A count outside
// -28..28 or a result out of the decimal range returns value unrounded; zero returns 0.
double RoundToDecimals(double value, int decimals);

// Round half to even (CInt/CLng rounding).
double roundHalfEven(double x);

// VB integer helpers. Int is floor, Fix truncates. IntDiv (VB's "\") and Mod round both operands
// half to even to Long (6 when out of range) and raise 11 for a zero divisor.
double Int(double x);
double Fix(double x);
int32_t IntDiv(double a, double b);
int32_t Mod(double a, double b);

// Checked Double arithmetic as VB raises it: an infinite or NaN result raises 6; a zero divisor
// raises 11 (0/0 raises 6).
double add(double a, double b);
double sub(double a, double b);
double mul(double a, double b);
double div(double a, double b);

// Checked 16-bit (Integer) and 32-bit (Long) arithmetic: overflow raises 6.
int16_t add16(int16_t a, int16_t b);
int16_t sub16(int16_t a, int16_t b);
int16_t mul16(int16_t a, int16_t b);
int32_t add32(int32_t a, int32_t b);
int32_t sub32(int32_t a, int32_t b);
int32_t mul32(int32_t a, int32_t b);
int16_t toInteger(int64_t v); // 6 outside -32768..32767
int32_t toLong(int64_t v);    // 6 outside the 32-bit range

// A configuration text read as a whole number: the grammar above, rounded half to even, clamped to
// lo..hi (and to the range of a 16- or 32-bit integer for bits 16 or 32) before narrowing, so
// "99999999999" gives hi. Empty or non-numeric text gives fallback.
int64_t ToWholeClamped(std::string_view text, int64_t lo, int64_t hi, int64_t fallback, int bits = 32);

} // namespace vb
