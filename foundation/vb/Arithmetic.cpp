/*
 * Implements VB's Int, Fix, integer division and Mod, plus overflow-checked arithmetic for doubles
 * and 16- and 32-bit integers, raising VB's overflow or division-by-zero errors instead of
 * returning infinities or wrapped values. Operands of integer division and Mod are first rounded
 * half to even and must fit 32 bits.
 */
#include "foundation/vb/NumberText.h"

#include "foundation/vb/VbError.h"

#include <cmath>
#include <limits>

// VB's integer helpers and the checked arithmetic that stands in for VB's overflow and
// division-by-zero errors.
namespace vb {

double roundHalfEven(double x)
{
    // Depends on the default rounding mode staying set: 2.5 gives 2, 3.5 gives 4.
    return std::nearbyint(x); // the default rounding mode is to nearest, ties to even
}

double Int(double x)
{
    // Int rounds down and Fix toward zero: -2.5 gives -3 and -2 respectively.
    return std::floor(x);
}

double Fix(double x)
{
    return std::trunc(x);
}

namespace {

int32_t longOperand(double x)
{
    const double r = roundHalfEven(x);
    // Written as a negated range test so that NaN, which fails every comparison, also raises
    // overflow.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        raiseError(err::Overflow);
    }
    return static_cast<int32_t>(r);
}

} // namespace

int32_t IntDiv(double a, double b)
{
    const int64_t x = longOperand(a);
    const int64_t y = longOperand(b);
    if (y == 0) {
        raiseError(err::DivisionByZero);
    }
    return toLong(x / y);
}

int32_t Mod(double a, double b)
{
    const int64_t x = longOperand(a);
    const int64_t y = longOperand(b);
    if (y == 0) {
        raiseError(err::DivisionByZero);
    }
    // The remainder takes the dividend's sign, -7 Mod 3 is -1, and its magnitude is below the
    // divisor's, so it fits 32 bits.
    return static_cast<int32_t>(x % y);
}

namespace {

double checked(double r)
{
    if (!std::isfinite(r)) {
        raiseError(err::Overflow);
    }
    return r;
}

} // namespace

double add(double a, double b)
{
    return checked(a + b);
}

double sub(double a, double b)
{
    return checked(a - b);
}

double mul(double a, double b)
{
    return checked(a * b);
}

double div(double a, double b)
{
    if (b == 0) {
        // 0/0 or NaN/0 has no value and reports overflow; any other number over zero reports
        // division by zero.
        raiseError(a == 0 || std::isnan(a) ? err::Overflow : err::DivisionByZero);
    }
    return checked(a / b);
}

int16_t add16(int16_t a, int16_t b)
{
    int16_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int16_t sub16(int16_t a, int16_t b)
{
    int16_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int16_t mul16(int16_t a, int16_t b)
{
    int16_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int32_t add32(int32_t a, int32_t b)
{
    int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int32_t sub32(int32_t a, int32_t b)
{
    int32_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int32_t mul32(int32_t a, int32_t b)
{
    int32_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        raiseError(err::Overflow);
    }
    return r;
}

int16_t toInteger(int64_t v)
{
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) {
        raiseError(err::Overflow);
    }
    return static_cast<int16_t>(v);
}

int32_t toLong(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        raiseError(err::Overflow);
    }
    return static_cast<int32_t>(v);
}

} // namespace vb
