#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vb
{

// Exact decimal: a 96-bit mantissa with a scale of 0 to 28. Exceeding 96 bits raises 6.
class VbDecimal
{
public:
    VbDecimal() = default;
    static VbDecimal fromText(std::string_view text); // the numeric grammar; bad text raises 13
    static VbDecimal fromDouble(double d);            // through its 15 significant digits
    static VbDecimal fromInt(int64_t i);

    __int128 mantissa() const { return m_mantissa; }
    int scale() const { return m_scale; }
    double toDouble() const;
    std::string toString() const; // exact digits, no exponent
    bool operator==(const VbDecimal& other) const; // by value: 1.50 == 1.5

private:
    __int128 m_mantissa = 0;
    int m_scale = 0;
};

} // namespace vb
