/*
 * Tests conversions between Variant kinds and the VB-style checks on them: text from each kind,
 * numbers with half-to-even rounding and range errors, Boolean text, dates, IsNumeric and numeric
 * comparison. Errors are checked by number through errorOf.
 */
#include "foundation/tests/RaisedError.h"
#include "foundation/vb/Variant.h"

#include <gtest/gtest.h>

using namespace vb;

TEST(Variant, TextOfEachKind)
{
    struct Case
    {
        const char* name;
        Variant value;
        const char* text;
    };
    // Each value is checked with both CStr and Concat, which agree for every kind here. They part
    // only on Null, where Concat gives empty text and CStr raises 94. 0.1 + 0.2 prints as 0.3
    // rather than its full binary expansion.
    const Case cases[] = {
        {"Empty", Variant(), ""},
        {"True", Variant(true), "True"},
        {"False", Variant(false), "False"},
        {"Integer", Variant(int16_t(-12)), "-12"},
        {"Long", Variant(int32_t(2147483647)), "2147483647"},
        {"Double", Variant(0.1 + 0.2), "0.3"},
        {"small Double", Variant(0.00001), "1E-05"},
        {"Decimal", Variant(VbDecimal::fromText("123456789012345678.125")), "123456789012345678.125"},
        {"Date", Variant(makeDate(2024, 3, 5, 14, 7, 9)), "3/5/2024 2:07:09 PM"},
        {"String", Variant("a b "), "a b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CStr(c.value), c.text);
        EXPECT_EQ(Concat(c.value), c.text);
    }
    EXPECT_EQ(Concat(Variant(Null)), "");
    EXPECT_EQ(errorOf([] { CStr(Variant(Null)); }), 94);
    EXPECT_EQ(errorOf([] { CStr(Variant(std::make_shared<VbObject>())); }), 13);
}

TEST(Variant, NumberConversions)
{
    EXPECT_EQ(CDbl(Variant()), 0);
    // True converts to -1, and a date converts to its serial: 1 January 1970 is day 25569.
    EXPECT_EQ(CDbl(Variant(true)), -1);
    EXPECT_EQ(CDbl(Variant(" 12.5 ")), 12.5);
    EXPECT_EQ(CDbl(Variant(makeDate(1970, 1, 1))), 25569);
    EXPECT_EQ(CDbl(Variant(VbDecimal::fromText("2.345"))), 2.345);
    // Only a point is read as the decimal separator, so "1,5" raises 13, as does empty text.
    EXPECT_EQ(errorOf([] { CDbl(Variant("1,5")); }), 13);
    EXPECT_EQ(errorOf([] { CDbl(Variant("")); }), 13);
    EXPECT_EQ(errorOf([] { CDbl(Variant(Null)); }), 94);

    struct Case
    {
        Variant value;
        int32_t expected;
    };
    // Halves round to the even neighbour: 0.5 goes to 0, 1.5 and 2.5 go to 2, and -2.5 goes to -2,
    // while 2.5001 is past the half and goes to 3.
    const Case halves[] = {
        {Variant(0.5), 0},
        {Variant(1.5), 2},
        {Variant(2.5), 2},
        {Variant(-2.5), -2},
        {Variant(2.5001), 3},
        {Variant("3.5"), 4},
        {Variant(true), -1},
        {Variant(), 0},
    };
    for (const Case& c : halves) {
        SCOPED_TRACE(CStr(c.value));
        EXPECT_EQ(CInt(c.value), c.expected);
        EXPECT_EQ(CLng(c.value), c.expected);
    }
    EXPECT_EQ(CInt(Variant(32767.4)), 32767);
    // 32767.5 rounds to the even 32768, one past the Integer range, so it raises 6. -32768.5
    // rounds up to -32768 and fits.
    EXPECT_EQ(errorOf([] { CInt(Variant(32767.5)); }), 6);
    EXPECT_EQ(CInt(Variant(-32768.5)), -32768); // to even: -32768
    EXPECT_EQ(errorOf([] { CInt(Variant(-32769.0)); }), 6);
    EXPECT_EQ(errorOf([] { CLng(Variant(2147483647.5)); }), 6);
    // The expected value is written as -2147483647 - 1 because 2147483648 does not fit in int, so
    // the literal -2147483648 would not be an int.
    EXPECT_EQ(CLng(Variant("-2147483648")), -2147483647 - 1);
    EXPECT_EQ(errorOf([] { CLng(Variant("abc")); }), 13);
    // CDec(2.345) equals the decimal read from "2.345", not the exact binary value of the double.
    EXPECT_EQ(CDec(Variant(2.345)), VbDecimal::fromText("2.345"));
    EXPECT_EQ(CDec(Variant(int32_t(7))), VbDecimal::fromInt(7));
}

TEST(Variant, BooleanTextForSwitches)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // Text is read case-insensitively as True or False, or as a trimmed number where any non-zero
    // value is True. Other words and single letters raise 13.
    const Case cases[] = {{"TRUE", true},
                          {"true", true},
                          {"False", false},
                          {" 1 ", true},
                          {"0", false},
                          {"-1", true},
                          {"0.0", false},
                          {"2.5", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CBoolText(c.text), c.expected);
    }
    for (const char* bad : {"YES", "", "on", "1,5", "T"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { CBoolText(bad); }), 13);
    }
}

TEST(Variant, DatesAndTheirTests)
{
    const VbDate d = makeDate(2024, 3, 5, 14, 7, 9);
    // The text is read month first, so 03-05-2024 is 5 March.
    EXPECT_EQ(CDate(Variant("03-05-2024 14:07:09")).serial, d.serial);
    EXPECT_EQ(CDate(Variant(d.serial)).serial, d.serial);
    EXPECT_EQ(CDate(Variant(d)).serial, d.serial);
    EXPECT_EQ(errorOf([] { CDate(Variant("no date")); }), 13);
    EXPECT_EQ(errorOf([] { CDate(Variant(Null)); }), 94);
    EXPECT_EQ(errorOf([] { CDate(Variant(1e12)); }), 6);
    EXPECT_TRUE(IsDate(Variant("3/5/2024")));
    EXPECT_TRUE(IsDate(Variant(d)));
    EXPECT_FALSE(IsDate(Variant("3/5")));
    // IsDate does not treat a Double as a date, although CDate accepts one, and it rejects text
    // without a year.
    EXPECT_FALSE(IsDate(Variant(45356.0)));
    EXPECT_FALSE(IsDate(Variant(Null)));
}

TEST(Variant, IsNumericFollowsVb)
{
    struct Case
    {
        const char* name;
        Variant value;
        bool expected;
    };
    const Case cases[] = {
        {"Empty is numeric", Variant(), true},
        {"Null is not", Variant(Null), false},
        {"Boolean", Variant(false), true},
        {"Double", Variant(1.5), true},
        {"Decimal", Variant(VbDecimal()), true},
        {"Date is not", Variant(makeDate(2024, 3, 5)), false},
        {"numeric text", Variant(" -1.5e3 "), true},
        {"European decimal comma", Variant("1,5"), false},
        {"empty text", Variant(""), false},
        {"object", Variant(std::make_shared<VbObject>()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNumeric(c.value), c.expected);
    }
}

TEST(Variant, NumericComparisonNeverPassesNull)
{
    EXPECT_TRUE(numericEquals(Variant(int32_t(5)), Variant(5.0)));
    EXPECT_TRUE(numericEquals(Variant("5"), Variant(int16_t(5))));
    EXPECT_FALSE(numericEquals(Variant(Null), Variant(Null)));
    // Empty never equals 0 here, although IsNumeric calls Empty numeric. A Null on either side
    // gives false or nullopt rather than a result.
    EXPECT_FALSE(numericEquals(Variant(), Variant(0.0)));
    EXPECT_FALSE(numericEquals(Variant("x"), Variant(0.0)));
    EXPECT_EQ(numericCompare(Variant(2.0), Variant(1.5)), 1);
    EXPECT_EQ(numericCompare(Variant(Null), Variant(1.5)), std::nullopt);
}
