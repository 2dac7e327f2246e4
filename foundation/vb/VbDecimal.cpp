#include "foundation/vb/VbDecimal.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"

#include <charconv>
#include <cmath>

namespace vb {

namespace {

unsigned __int128 magnitude(__int128 v)
{
    return v < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                 : static_cast<unsigned __int128>(v);
}

// Removes `drop` trailing digits from m, rounding half to even.
__int128 dropDigits(__int128 m, int drop)
{
    if (drop > 38) {
        return 0;
    }
    const __int128 p = pow10i128(drop);
    __int128 q = m / p;
    const __int128 r = m % p;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > p || (twice == p && (q % 2 != 0))) {
        q += m < 0 ? -1 : 1;
    }
    return q;
}

} // namespace

__int128 pow10i128(int n)
{
    __int128 p = 1;
    for (int i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

std::string digitsOf(unsigned __int128 v)
{
    char buf[48];
    int i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(buf + i, sizeof buf - i);
}

VbDecimal::VbDecimal(__int128 mantissa, int scale)
    : m_mantissa(mantissa)
    , m_scale(scale)
{
    if (scale < 0 || scale > MaxScale || mantissa > MaxMantissa || mantissa < -MaxMantissa) {
        raiseError(err::Overflow);
    }
}

VbDecimal VbDecimal::fromText(std::string_view text)
{
    NumberScan scan;
    if (!scanNumber(text, scan)) {
        raiseError(err::TypeMismatch);
    }
    // Significant digits with the decimal point after `pointPos` of them.
    std::string digits(scan.intDigits);
    digits += scan.fracDigits;
    const size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        return VbDecimal();
    }
    // value = digits * 10^(exponent - fracDigits)
    int64_t exp10 = scan.exponent - static_cast<int64_t>(scan.fracDigits.size());
    digits.erase(0, firstNonZero);
    const int64_t magnitudeDigits = static_cast<int64_t>(digits.size()) + exp10; // digits before the point
    if (magnitudeDigits > 29) {
        raiseError(err::Overflow);
    }
    // Keep at most 29 significant digits and a scale of at most 28, rounding the rest.
    int64_t keep = static_cast<int64_t>(digits.size());
    if (keep > 29) {
        keep = 29;
    }
    if (-(exp10 + (static_cast<int64_t>(digits.size()) - keep)) > MaxScale) {
        keep = magnitudeDigits + MaxScale;
    }
    if (keep < 0) {
        return VbDecimal();
    }
    __int128 m = 0;
    for (int64_t i = 0; i < keep; ++i) {
        m = m * 10 + (digits[i] - '0');
    }
    exp10 += static_cast<int64_t>(digits.size()) - keep;
    if (keep < static_cast<int64_t>(digits.size())) {
        // Round half to even on the first dropped digit and anything after it.
        const int next = digits[keep] - '0';
        const bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        if (next > 5 || (next == 5 && (rest || m % 2 != 0))) {
            ++m;
        }
    }
    while (m > MaxMantissa && exp10 < 0) {
        m = dropDigits(m, 1);
        ++exp10;
    }
    if (m == 0) {
        return VbDecimal();
    }
    if (exp10 > 0) {
        for (int64_t i = 0; i < exp10; ++i) {
            m *= 10;
            if (m > MaxMantissa) {
                raiseError(err::Overflow);
            }
        }
        exp10 = 0;
    }
    return VbDecimal(scan.negative ? -m : m, static_cast<int>(-exp10));
}

VbDecimal VbDecimal::fromDouble(double d)
{
    if (!std::isfinite(d)) {
        raiseError(err::Overflow);
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    return fromText(std::string_view(buf, res.ptr - buf));
}

VbDecimal VbDecimal::fromInt(int64_t i)
{
    return VbDecimal(i, 0);
}

double VbDecimal::toDouble() const
{
    // Both operands exact as doubles: one correctly rounded division.
    if (magnitude(m_mantissa) < (static_cast<unsigned __int128>(1) << 53) && m_scale <= 22) {
        return static_cast<double>(m_mantissa) / static_cast<double>(pow10i128(m_scale));
    }
    const std::string text = toString();
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string VbDecimal::toString() const
{
    std::string digits = digitsOf(magnitude(m_mantissa));
    if (m_scale > 0) {
        if (digits.size() <= static_cast<size_t>(m_scale)) {
            digits.insert(0, m_scale + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - m_scale, 1, '.');
        while (digits.back() == '0') {
            digits.pop_back();
        }
        if (digits.back() == '.') {
            digits.pop_back();
        }
    }
    if (m_mantissa < 0) {
        digits.insert(0, 1, '-');
    }
    return digits;
}

int VbDecimal::compare(const VbDecimal& other) const
{
    // Align on the larger scale: 96 bits times 10^28 stays inside 128 bits only as a magnitude
    // comparison after the sign, so compare signs first.
    const int sa = m_mantissa < 0 ? -1 : (m_mantissa > 0 ? 1 : 0);
    const int sb = other.m_mantissa < 0 ? -1 : (other.m_mantissa > 0 ? 1 : 0);
    if (sa != sb) {
        return sa < sb ? -1 : 1;
    }
    if (sa == 0) {
        return 0;
    }
    unsigned __int128 a = magnitude(m_mantissa);
    unsigned __int128 b = magnitude(other.m_mantissa);
    int scaleA = m_scale;
    int scaleB = other.m_scale;
    // Reduce the larger scale by stripping whole tens where it is exact, then scale the other up.
    while (scaleA > scaleB && a % 10 == 0) {
        a /= 10;
        --scaleA;
    }
    while (scaleB > scaleA && b % 10 == 0) {
        b /= 10;
        --scaleB;
    }
    // 2^96 * 10^10 < 2^128: scale up in steps that cannot overflow, comparing as soon as one side wins.
    while (scaleA != scaleB) {
        if (scaleA < scaleB) {
            if (a > (~static_cast<unsigned __int128>(0)) / 10) {
                return sa; // a already exceeds anything b can reach
            }
            a *= 10;
            ++scaleA;
        } else {
            if (b > (~static_cast<unsigned __int128>(0)) / 10) {
                return -sa;
            }
            b *= 10;
            ++scaleB;
        }
    }
    const int c = a < b ? -1 : (a > b ? 1 : 0);
    return sa > 0 ? c : -c;
}

bool VbDecimal::operator==(const VbDecimal& other) const
{
    return compare(other) == 0;
}

} // namespace vb
