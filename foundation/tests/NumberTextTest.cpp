/*
 * Tests the vb NumberText helpers. They cover number parsing with a fixed grammar, 15-digit
 * general formatting checked against printf, pattern formatting, rounding of the decimal value,
 * integer division and remainder, checked arithmetic, and clamping of whole-number settings.
 * errorOf runs a lambda and returns the error number it raised. The tests expect 13 for text that
 * fails the grammar, 6 for results out of range, and 11 for some divisions by zero.
 */
#include "foundation/tests/RaisedError.h"
#include "foundation/vb/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <limits>

using namespace vb;

TEST(NumberText, GrammarIsLocaleFreeAndRejectsVbExtras)
{
    struct Case
    {
        const char* text;
        bool numeric;
        double value;
    };
    // Accepted: surrounding spaces and tabs, a sign, leading zeros, a bare leading or trailing
    // point, and D or E as the exponent letter. 1e-400 underflows to 0. Rejected: commas, &H, $,
    // parentheses, 0x, inf, nan, spaces inside the number, and an exponent with no digits.
    const Case cases[] = {
        {"12.5", true, 12.5},    {"  -3  ", true, -3}, {"+.5", true, 0.5},  {"5.", true, 5},    {"1E3", true, 1000},
        {"1.5e-2", true, 0.015}, {"2D2", true, 200},   {"2d+2", true, 200}, {"\t7\t", true, 7}, {"007", true, 7},
        {"1e-400", true, 0},     {"1,5", false, 0},    {"1,000", false, 0}, {"&H10", false, 0}, {"$5", false, 0},
        {"(5)", false, 0},       {"", false, 0},       {" ", false, 0},     {".", false, 0},    {"-", false, 0},
        {"1e", false, 0},        {"1e+", false, 0},    {"- 5", false, 0},   {"5 5", false, 0},  {"1.2.3", false, 0},
        {"abc", false, 0},       {"12abc", false, 0},  {"0x10", false, 0},  {"inf", false, 0},  {"nan", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isNumericText(c.text), c.numeric);
        // -99 is not a valid result, so a successful parse must overwrite it.
        double v = -99;
        EXPECT_EQ(tryParseDouble(c.text, v), c.numeric);
        if (c.numeric) {
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(errorOf([&] { parseDouble(c.text); }), 13);
        }
    }
    EXPECT_EQ(parseDouble("0.1"), 0.1); // correctly rounded, not accumulated digit by digit
    // Values beyond the double range raise 6 instead of becoming infinite, while 1e-400 above
    // simply gives 0.
    EXPECT_EQ(errorOf([] { parseDouble("1e400"); }), 6);
    EXPECT_EQ(errorOf([] { parseDouble("-1e309"); }), 6);
}

TEST(NumberText, GeneralNumberTextHasFifteenSignificantDigits)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // As with %.15G, exponent form is used below 1E-04 or from 1E+15 up, with at least two
    // exponent digits and no trailing zeros. 1.0/3 stops at 15 digits. -0.0 prints "0", whereas
    // printf prints "-0".
    const Case cases[] = {
        {12.5, "12.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-0.00001234, "-1.234E-05"},
        {1e15, "1E+15"},
        {999999999999999.0, "999999999999999"},
        {123456789012345.0, "123456789012345"},
        {9007199254740992.0, "9.00719925474099E+15"},
        {-2.35, "-2.35"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e100, "1E+100"},
        {100.0, "100"},
        {-1.0, "-1"},
        {2.5e-300, "2.5E-300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(GeneralNumberText(c.value), c.expected);
    }
}

// Short and long digit runs take different roads to the text; both must read as printf's %.15g.
TEST(NumberText, GeneralNumberTextIsPrintfsFifteenDigitGeneralFormForAnyValue)
{
    // A fixed seed makes any failing value come back on the next run.
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int> decimals(0, 6);
    // Edge values: the smallest subnormal, the smallest normal, the largest double, the neighbours
    // of the 1E-05 switch, and 999999999999999.6, which rounds at 15 digits to 1E+15.
    std::vector<double> values = {5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(), 1e-5, 9.99999999999999e-5,
                                  0.000099999999999999999, 999999999999999.4, 999999999999999.6, 1e14, 123456.7890123456};
    for (int i = 0; i < 200000; ++i) {
        double x = 0;
        switch (i % 3) {
        // Raw bit patterns can be NaN, infinite or zero. These are filtered out below.
        case 0: { // any bit pattern
            const uint64_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
            break;
        }
        case 1: // an average of whole readings, as imported values are
            // A whole number from -1000000 to 999999, divided by 1 to 60.
            x = static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) / (1 + random() % 60);
            break;
        default: // a reading with a few decimals at any magnitude
            // Up to 99999 with 0 to 6 decimals, scaled by a power of ten from -20 to 19.
            x = static_cast<double>(static_cast<int64_t>(random() % 100000)) / std::pow(10.0, decimals(random)) *
                std::pow(10.0, static_cast<int>(random() % 40) - 20);
        }
        // Zero is left out because a random -0.0 would print "-0" from printf but "0" here.
        if (std::isfinite(x) && x != 0) {
            values.push_back(x);
        }
    }
    for (const double x : values) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%.15G", x);
        // hexfloat prints the exact double that failed.
        ASSERT_EQ(GeneralNumberText(x), expected) << std::hexfloat << x;
    }
}

TEST(NumberText, FormatWithThousandsAndTwoDecimals)
{
    struct Case
    {
        double value;
        const char* pattern;
        const char* expected;
    };
    // Rounding is half away from zero on the decimal value, so 2.345 gives 2.35 and 0.125 gives
    // 0.13. -0.001 rounds to zero and loses its minus. 999.999 carries into a new group. A pattern
    // without a comma does not group, and literal text like " kB" is kept.
    const Case cases[] = {
        {1234.5, "##,###,##0.00", "1,234.50"},
        {0.5, "##,###,##0.00", "0.50"},
        {1234567.891, "##,###,##0.00", "1,234,567.89"},
        {0, "##,###,##0.00", "0.00"},
        {2.345, "##,###,##0.00", "2.35"},
        {0.125, "##,###,##0.00", "0.13"},
        {-1234.5, "##,###,##0.00", "-1,234.50"},
        {-0.001, "##,###,##0.00", "0.00"},
        {999.999, "##,###,##0.00", "1,000.00"},
        {123456789012.0, "##,###,##0.00", "123,456,789,012.00"},
        {7.5, "0", "8"},
        {2.5, "#.##", "2.5"},
        {1234.5, "0.0 kB", "1234.5 kB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatNumber(c.value, c.pattern), c.expected);
    }
}

TEST(NumberText, RoundToDecimalsRoundsTheDecimalValue)
{
    struct Case
    {
        double value;
        int decimals;
        double expected;
    };
    // Halves move away from zero, as in -2.5 to -3. Negative decimals round to tens and hundreds,
    // as in 12350 to 12400. Very large decimal counts and very large values come back unchanged.
    const Case cases[] = {
        {2.345, 2, 2.35},
        {-2.345, 2, -2.35},
        {0.3, 0, 0},
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {7.25, 1, 7.3},
        {1.005, 2, 1.01},
        {0.1 + 0.2, 1, 0.3},
        {1234.5678, 3, 1234.568},
        {2.675, 2, 2.68},              // the Double lies just below the boundary, its decimal form on it
        {1.0049999999999999, 2, 1.01}, // the same Double as 1.005
        {-0.125, 2, -0.13},
        {11.966666666666667, 2, 11.97},
        {8.333333333333334, 4, 8.3333},
        {-123456.78949, 3, -123456.789},
        {0.0004, 3, 0},
        {-0.0004, 3, 0},
        {0.0005, 3, 0.001},
        {12345.678, -2, 12300},
        {12350, -2, 12400},
        {1e20, 5, 1e20},
        {5.55, 28, 5.55},
        {5.55, 29, 5.55},
        {123456789.123456789, 4, 123456789.1235},
        {0, 2, 0},
        {1e300, 2, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " to " << c.decimals);
        EXPECT_EQ(RoundToDecimals(c.value, c.decimals), c.expected);
    }
    // -0.0004 rounds to zero, and the zero comes back positive.
    EXPECT_FALSE(std::signbit(RoundToDecimals(-0.0004, 3))); // zero is returned as 0
    // Plain double arithmetic gets the 1.005 row wrong.
    EXPECT_EQ(std::floor(1.005 * 100 + 0.5) / 100, 1.0);
}

TEST(NumberText, IntegerHelpersAsVbDoesThem)
{
    // Int rounds toward minus infinity and Fix toward zero.
    EXPECT_EQ(Int(-2.5), -3);
    EXPECT_EQ(Fix(-2.5), -2);
    EXPECT_EQ(Int(2.5), 2);
    struct Case
    {
        double a, b;
        int32_t quotient, remainder;
    };
    // Both operands are first rounded half to even: 2.5 to 2, 3.5 to 4, 10.5 to 10. The quotient
    // is truncated toward zero, and the remainder takes the dividend's sign, so -7 and 2 give -3
    // and -1.
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {2.5, 1, 2, 0},   // 2.5 rounds to 2
        {3.5, 1.5, 2, 0}, // 4 \ 2
        {10.5, 3, 3, 1},  // 10 \ 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " by " << c.b);
        EXPECT_EQ(IntDiv(c.a, c.b), c.quotient);
        EXPECT_EQ(Mod(c.a, c.b), c.remainder);
    }
    EXPECT_EQ(errorOf([] { IntDiv(1, 0.4); }), 11); // 0.4 rounds to 0
    EXPECT_EQ(errorOf([] { Mod(1, 0); }), 11);
    // The quotients 3e9 and 2147483648 do not fit in 32 bits.
    EXPECT_EQ(errorOf([] { IntDiv(3e9, 1); }), 6);
    EXPECT_EQ(errorOf([] { IntDiv(-2147483648.0, -1); }), 6);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
}

TEST(NumberText, CheckedArithmeticRaisesWhereVbDoes)
{
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(errorOf([&] { vb::mul(big, 2); }), 6);
    // A nonzero value divided by zero raises 11, but 0 / 0 raises 6, as does a finite result too
    // large for a double.
    EXPECT_EQ(errorOf([] { vb::div(1, 0); }), 11);
    EXPECT_EQ(errorOf([] { vb::div(-1, 0); }), 11);
    EXPECT_EQ(errorOf([] { vb::div(0, 0); }), 6);
    EXPECT_EQ(errorOf([&] { vb::div(big, 0.5); }), 6);
    EXPECT_EQ(errorOf([&] { vb::add(big, big); }), 6);
    EXPECT_EQ(vb::mul(1.5, 2), 3);
    EXPECT_EQ(vb::div(1, 4), 0.25);
    EXPECT_EQ(errorOf([] { add16(32767, 1); }), 6);
    EXPECT_EQ(errorOf([] { sub16(-32768, 1); }), 6);
    // 256 * 128 = 32768, one past the 16-bit maximum. Likewise 65536 * 32768 is one past the
    // 32-bit maximum.
    EXPECT_EQ(errorOf([] { mul16(256, 128); }), 6);
    EXPECT_EQ(add16(32766, 1), 32767);
    EXPECT_EQ(errorOf([] { add32(2147483647, 1); }), 6);
    EXPECT_EQ(errorOf([] { mul32(65536, 32768); }), 6);
    // Reaches the 32-bit minimum exactly without raising.
    EXPECT_EQ(sub32(-2147483647, 1), -2147483647 - 1);
    EXPECT_EQ(errorOf([] { toInteger(32768); }), 6);
    EXPECT_EQ(toInteger(-32768), -32768);
    EXPECT_EQ(errorOf([] { toLong(2147483648LL); }), 6);
}

TEST(NumberText, WholeNumberSettingsClampBeforeNarrowing)
{
    struct Case
    {
        const char* text;
        int64_t lo, hi, fallback;
        int bits;
        int64_t expected;
    };
    // Text is parsed, rounded half to even (2.5 to 2, 3.5 to 4), clamped to lo and hi, and then
    // narrowed to the given bits. Empty or invalid text gives the fallback. ±1e400 clamps instead
    // of raising. 40000 lies inside lo and hi but narrows to 32767 in 16 bits, and the full 64-bit
    // range still narrows to the 32-bit minimum.
    const Case cases[] = {
        {"5", 0, 9, 0, 32, 5},
        {" 12 ", 0, 9, 0, 32, 9},
        {"-3", 0, 9, 0, 32, 0},
        {"2.5", 0, 9, 0, 32, 2},
        {"3.5", 0, 9, 0, 32, 4},
        {"99999999999", 7, 1000, 30, 32, 1000},
        {"1e400", 7, 1000, 30, 32, 1000},
        {"-1e400", 7, 1000, 30, 32, 7},
        {"", 7, 1000, 30, 32, 30},
        {"abc", 7, 1000, 30, 32, 30},
        {"1,5", 0, 9, 0, 32, 0},
        {"40000", -100000, 100000, 0, 16, 32767},
        {"-99999999999", INT64_MIN, INT64_MAX, 0, 32, -2147483648LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToWholeClamped(c.text, c.lo, c.hi, c.fallback, c.bits), c.expected);
    }
}
