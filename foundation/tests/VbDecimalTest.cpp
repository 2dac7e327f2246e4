/*
 * Checks VbDecimal parsing, conversion from and to double, and comparison by value against
 * expected text, scale and raised error numbers. Overflow raises 6 and unparseable text 13, as the
 * expectations show, and the constructor is held to the same mantissa limit as the parser.
 */
#include "foundation/tests/RaisedError.h"
#include "foundation/vb/VbDecimal.h"

#include <gtest/gtest.h>

using namespace vb;

TEST(VbDecimal, ReadsTextExactly)
{
    struct Case
    {
        const char* text;
        const char* expected;
        int scale;
    };
    // Scale counts the digits after the point as written ("1.50" has scale 2 though its text drops
    // the zero), while a zero value reports scale 0. The 29-digit case is the largest mantissa;
    // the fractions with 29 places round to 28 half to even: ...785 keeps its even 8, ...775
    // rounds its odd 7 up to 8.
    const Case cases[] = {
        {"2.345", "2.345", 3},
        {"-2.345", "-2.345", 3},
        {"1.50", "1.5", 2},
        {"0.000", "0", 0},
        {"1e3", "1000", 0},
        {"1.5E-3", "0.0015", 4},
        {"79228162514264337593543950335", "79228162514264337593543950335", 0},
        {"0.1234567890123456789012345678", "0.1234567890123456789012345678", 28},
        {"0.12345678901234567890123456785", "0.1234567890123456789012345678", 28}, // half to even
        {"0.12345678901234567890123456775", "0.1234567890123456789012345678", 28},
        {"1e-29", "0", 0},
        {"  7  ", "7", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VbDecimal d = VbDecimal::fromText(c.text);
        EXPECT_EQ(d.toString(), c.expected);
        EXPECT_EQ(d.scale(), c.scale);
    }
    EXPECT_EQ(errorOf([] { VbDecimal::fromText("79228162514264337593543950336"); }), 6);
    EXPECT_EQ(errorOf([] { VbDecimal::fromText("1e29"); }), 6);
    // A comma is not a decimal separator here, so "1,5" is a type mismatch rather than 1.5.
    EXPECT_EQ(errorOf([] { VbDecimal::fromText("1,5"); }), 13);
    EXPECT_EQ(errorOf([] { VbDecimal(VbDecimal::MaxMantissa + 1, 0); }), 6);
}

TEST(VbDecimal, FromDoubleTakesFifteenSignificantDigits)
{
    EXPECT_EQ(VbDecimal::fromDouble(2.345).toString(), "2.345");
    // 0.1 + 0.2 is 0.30000000000000004 as a double; cut to 15 significant digits it reads 0.3.
    EXPECT_EQ(VbDecimal::fromDouble(0.1 + 0.2).toString(), "0.3");
    EXPECT_EQ(VbDecimal::fromDouble(1.0 / 3).toString(), "0.333333333333333");
    EXPECT_EQ(VbDecimal::fromDouble(-1e20).toString(), "-100000000000000000000");
    EXPECT_EQ(VbDecimal::fromDouble(1e-5).toString(), "0.00001");
    EXPECT_EQ(errorOf([] { VbDecimal::fromDouble(1e30); }), 6);
    EXPECT_EQ(VbDecimal::fromDouble(2.345).toDouble(), 2.345);
    EXPECT_EQ(VbDecimal::fromText("0.1234567890123456789").toDouble(), 0.1234567890123456789);
}

TEST(VbDecimal, ComparesByValue)
{
    EXPECT_EQ(VbDecimal::fromText("1.50"), VbDecimal::fromText("1.5"));
    EXPECT_EQ(VbDecimal::fromText("-0.0"), VbDecimal());
    EXPECT_EQ(VbDecimal::fromText("1.1").compare(VbDecimal::fromText("1.09999")), 1);
    EXPECT_EQ(VbDecimal::fromText("-1.1").compare(VbDecimal::fromText("-1.09999")), -1);
    EXPECT_EQ(VbDecimal::fromText("-1").compare(VbDecimal::fromText("0.5")), -1);
    // Aligning these scales would overflow 128 bits.
    EXPECT_EQ(VbDecimal::fromText("79228162514264337593543950335")
                  .compare(VbDecimal::fromText("0.0000000000000000000000000001")),
              1);
    EXPECT_EQ(VbDecimal::fromText("0.0000000000000000000000000001")
                  .compare(VbDecimal::fromText("79228162514264337593543950335")),
              -1);
}
