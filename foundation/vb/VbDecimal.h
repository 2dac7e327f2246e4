#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vb {

// Exact decimal: a 96-bit mantissa with a scale of 0 to 28. Exceeding 96 bits raises 6.
class VbDecimal
{
  public:
    static constexpr int MaxScale = 28;
    static constexpr __int128 MaxMantissa = (static_cast<__int128>(1) << 96) - 1;

    VbDecimal() = default;
    // mantissa / 10^scale; raises 6 beyond 96 bits or for a scale outside 0..28.
    VbDecimal(__int128 mantissa, int scale);
    // The numeric grammar of NumberText.h; bad text raises 13, an integer part beyond 96 bits 6.
    // Fraction digits beyond what fits are rounded half to even.
    static VbDecimal fromText(std::string_view text);
    static VbDecimal fromDouble(double d); // through its 15 significant digits; Inf/NaN raise 6
    static VbDecimal fromInt(int64_t i);

    __int128 mantissa() const { return m_mantissa; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_mantissa == 0; }
    bool isNegative() const { return m_mantissa < 0; }
    double toDouble() const;
    std::string toString() const;                  // exact digits, no exponent, no trailing zeros
    int compare(const VbDecimal& other) const;     // -1, 0, 1 by value
    bool operator==(const VbDecimal& other) const; // by value: 1.50 == 1.5

  private:
    __int128 m_mantissa = 0;
    int m_scale = 0;
};

// 10^n for n in 0..38.
__int128 pow10i128(int n);
// The decimal digits of a non-negative value.
std::string digitsOf(unsigned __int128 v);

} // namespace vb
