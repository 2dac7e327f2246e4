#include "foundation/vb/NumberText.h"

#include "foundation/vb/VbDecimal.h"
#include "foundation/vb/VbError.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vb {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view digitRun(std::string_view s, size_t& i)
{
    const size_t start = i;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
    }
    return s.substr(start, i - start);
}

// Rounds a decimal half away from zero to `decimals` places (0..28); returns the digits of the
// rounded magnitude scaled by 10^decimals.
unsigned __int128 roundedScaled(const VbDecimal& d, int decimals)
{
    const __int128 m = d.mantissa() < 0 ? -d.mantissa() : d.mantissa();
    const int shift = d.scale() - decimals;
    if (shift <= 0) {
        return static_cast<unsigned __int128>(m) * static_cast<unsigned __int128>(pow10i128(-shift));
    }
    if (shift > 30) {
        return 0;
    }
    const __int128 p = pow10i128(shift);
    return static_cast<unsigned __int128>((2 * m + p) / (2 * p));
}

} // namespace

bool scanNumber(std::string_view text, NumberScan& out)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    size_t end = text.size();
    while (end > i && isBlank(text[end - 1])) {
        --end;
    }
    text = text.substr(0, end);
    out = NumberScan();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        out.negative = text[i] == '-';
        ++i;
    }
    out.intDigits = digitRun(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        out.fracDigits = digitRun(text, i);
    }
    if (out.intDigits.empty() && out.fracDigits.empty()) {
        return false;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        const std::string_view exp = digitRun(text, i);
        if (exp.empty()) {
            return false;
        }
        int64_t e = 0;
        for (char c : exp) {
            e = std::min<int64_t>(e * 10 + (c - '0'), 100000000);
        }
        out.exponent = negativeExponent ? -e : e;
    }
    return i == text.size();
}

bool isNumericText(std::string_view text)
{
    NumberScan scan;
    return scanNumber(text, scan);
}

namespace {

// 0 ok, 13 bad text, 6 overflow.
int convertDouble(std::string_view text, double& out)
{
    NumberScan scan;
    if (!scanNumber(text, scan)) {
        return err::TypeMismatch;
    }
    std::string norm;
    norm.reserve(text.size() + 4);
    norm += scan.intDigits.empty() ? std::string_view("0") : scan.intDigits;
    if (!scan.fracDigits.empty()) {
        norm += '.';
        norm += scan.fracDigits;
    }
    if (scan.exponent != 0) {
        norm += 'e';
        norm += std::to_string(scan.exponent);
    }
    double v = 0;
    const auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for a Double reads as 0; too large overflows.
        const size_t lead = norm.find_first_not_of("0.");
        const bool tiny = lead == std::string::npos || scan.exponent < 0;
        if (!tiny) {
            return err::Overflow;
        }
        v = 0;
    } else if (res.ec != std::errc() || res.ptr != norm.data() + norm.size()) {
        return err::TypeMismatch;
    }
    out = scan.negative ? -v : v;
    return 0;
}

} // namespace

double parseDouble(std::string_view text)
{
    double v = 0;
    if (const int e = convertDouble(text, v); e != 0) {
        raiseError(e);
    }
    return v;
}

bool tryParseDouble(std::string_view text, double& out)
{
    return convertDouble(text, out) == 0;
}

std::string GeneralNumberText(double x)
{
    if (x == 0) {
        return "0";
    }
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-Inf" : "Inf";
    }
    char buf[40];
    // Most values are written once a value, and rounding to a fixed precision costs several times
    // what the shortest text that reads back does. When that text has at most 15 digits they are
    // the 15-digit rounding already: the value lies within half its last binary place of them,
    // far closer than half a unit of the fifteenth digit (not so below the normal range, whose binary
    // places are coarser).
    const auto shortest = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    char digits[24];
    int count = 0;
    const char* p = buf + (x < 0 ? 1 : 0);
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    if (count <= 15 && std::isnormal(x)) {
        int exponent = 0;
        std::from_chars(p + (p[1] == '+' ? 2 : 1), shortest.ptr, exponent);
        while (count > 1 && digits[count - 1] == '0') {
            --count;
        }
        std::string s;
        if (x < 0) {
            s += '-';
        }
        if (exponent < -4 || exponent >= 15) {
            s += digits[0];
            if (count > 1) {
                s += '.';
                s.append(digits + 1, static_cast<size_t>(count - 1));
            }
            s += exponent < 0 ? "E-" : "E+";
            const int magnitude = std::abs(exponent);
            if (magnitude < 10) {
                s += '0';
            }
            s += std::to_string(magnitude);
        } else if (exponent < 0) {
            s += "0.";
            s.append(static_cast<size_t>(-exponent - 1), '0');
            s.append(digits, static_cast<size_t>(count));
        } else if (count <= exponent + 1) {
            s.append(digits, static_cast<size_t>(count));
            s.append(static_cast<size_t>(exponent + 1 - count), '0');
        } else {
            s.append(digits, static_cast<size_t>(exponent + 1));
            s += '.';
            s.append(digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
        }
        return s;
    }
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    if (const size_t e = s.find('e'); e != std::string::npos) {
        s[e] = 'E';
    }
    return s;
}

std::string FormatNumber(double x, std::string_view pattern)
{
    // Layout of the pattern: digit places before and after the point, grouping, literal prefix/suffix.
    const size_t first = pattern.find_first_of("#0.,");
    const size_t last = pattern.find_last_of("#0.,");
    if (first == std::string_view::npos) {
        return std::string(pattern);
    }
    const std::string_view prefix = pattern.substr(0, first);
    const std::string_view body = pattern.substr(first, last - first + 1);
    const std::string_view suffix = pattern.substr(last + 1);
    const size_t point = body.find('.');
    const std::string_view intPart = body.substr(0, point);
    const std::string_view fracPart = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
    const bool grouping = intPart.find(',') != std::string_view::npos;
    int minInt = 0;
    for (size_t i = intPart.find('0'); i != std::string_view::npos && i < intPart.size(); ++i) {
        minInt += intPart[i] == '0' || intPart[i] == '#';
    }
    int minFrac = 0;
    int maxFrac = 0;
    for (char c : fracPart) {
        if (c == '0' || c == '#') {
            ++maxFrac;
            if (c == '0') {
                minFrac = maxFrac;
            }
        }
    }
    if (!(std::fabs(x) < 1e28)) {
        return GeneralNumberText(x); // beyond the decimal range the digit places mean nothing
    }
    const VbDecimal d = VbDecimal::fromDouble(x);
    const std::string digits = digitsOf(roundedScaled(d, maxFrac));
    std::string whole = digits.size() > static_cast<size_t>(maxFrac) ? digits.substr(0, digits.size() - maxFrac) : "";
    std::string frac = digits.size() > static_cast<size_t>(maxFrac)
                           ? digits.substr(digits.size() - maxFrac)
                           : std::string(maxFrac - digits.size(), '0') + digits;
    while (frac.size() > static_cast<size_t>(minFrac) && frac.back() == '0') {
        frac.pop_back();
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() < static_cast<size_t>(minInt)) {
        whole.insert(0, minInt - whole.size(), '0');
    }
    if (grouping) {
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) {
            whole.insert(static_cast<size_t>(i), 1, ',');
        }
    }
    std::string out(prefix);
    const bool nonZero =
        whole.find_first_not_of("0,") != std::string::npos || frac.find_first_not_of('0') != std::string::npos;
    if (d.isNegative() && nonZero) {
        out += '-';
    }
    out += whole;
    if (point != std::string_view::npos) {
        out += '.';
        out += frac;
    }
    out += suffix;
    return out;
}

double RoundToDecimals(double value, int decimals)
{
    // Beyond 2^96 the value has no decimal form: it is returned as it is.
    if (value == 0 || !(std::fabs(value) < 7.9e28) || decimals > VbDecimal::MaxScale ||
        decimals < -VbDecimal::MaxScale) {
        return value == 0 ? 0.0 : value;
    }
    // Most values lie well away from a rounding boundary. Then the scaled Double rounds as the value's
    // 15-digit decimal form does (they differ by far less than the distance to the boundary), and one
    // division of two exact Doubles gives the same correctly rounded result as the decimal text.
    static constexpr double Pow10[] = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals >= 0 && decimals <= 15 && std::fabs(value) >= 1e-6) {
        const double p = Pow10[decimals];
        const double x = std::fabs(value) * p;
        if (x < 1e15) {
            const double fraction = x - std::floor(x);
            if (std::fabs(fraction - 0.5) > x * 1e-14) {
                const double out = std::round(x) / p;
                if (out == 0) {
                    return 0.0;
                }
                return value < 0 ? -out : out;
            }
        }
    }
    const VbDecimal d = VbDecimal::fromDouble(value);
    // value * 10^decimals = mantissa * 10^(decimals - scale), exactly.
    const int shift = d.scale() - decimals;
    const __int128 m = d.mantissa() < 0 ? -d.mantissa() : d.mantissa();
    __int128 r = 0; // |value| * 10^decimals rounded half away from zero
    if (shift <= 0) {
        if (-shift > 28) {
            return value;
        }
        r = m * pow10i128(-shift);
    } else if (shift <= 30) {
        const __int128 p = pow10i128(shift);
        r = (2 * m + p) / (2 * p);
    }
    if (r > VbDecimal::MaxMantissa) {
        return value;
    }
    if (r == 0) {
        return 0.0;
    }
    // Back through the decimal text of r / 10^decimals.
    std::string text = digitsOf(static_cast<unsigned __int128>(r));
    if (decimals > 0) {
        if (text.size() <= static_cast<size_t>(decimals)) {
            text.insert(0, decimals + 1 - text.size(), '0');
        }
        text.insert(text.size() - decimals, 1, '.');
    } else if (decimals < 0) {
        text.append(static_cast<size_t>(-decimals), '0');
    }
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return d.isNegative() ? -out : out;
}

int64_t ToWholeClamped(std::string_view text, int64_t lo, int64_t hi, int64_t fallback, int bits)
{
    double v = 0;
    NumberScan scan;
    if (!scanNumber(text, scan)) {
        return fallback;
    }
    if (!tryParseDouble(text, v)) {
        v = scan.negative ? -1e300 : 1e300; // beyond the Double range: clamps like any huge value
    }
    if (bits == 16) {
        lo = std::max<int64_t>(lo, std::numeric_limits<int16_t>::min());
        hi = std::min<int64_t>(hi, std::numeric_limits<int16_t>::max());
    } else if (bits == 32) {
        lo = std::max<int64_t>(lo, std::numeric_limits<int32_t>::min());
        hi = std::min<int64_t>(hi, std::numeric_limits<int32_t>::max());
    }
    const double r = roundHalfEven(v);
    if (r <= static_cast<double>(lo)) {
        return lo;
    }
    if (r >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<int64_t>(r);
}

} // namespace vb
