/*
 * Checks conversion between UTF-8 and the Windows-1252 code page, along with Asc and Chr over it.
 */
#include "foundation/vb/Cp1252.h"
#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

using namespace vb;

TEST(Cp1252, EncodesWhatTheCodePageHoldsAndQuestionMarksTheRest)
{
    EXPECT_EQ(toCp1252("aé€™Ÿ"), std::string("a\xE9\x80\x99\x9F"));
    EXPECT_EQ(toCp1252("日本"), "??");
    // The literal is split so that the hex escape stops before b, which would otherwise read as
    // another hex digit.
    EXPECT_EQ(toCp1252("a\xFF"
                       "b"),
              "a?b"); // invalid UTF-8
    EXPECT_EQ(fromCp1252("a\xE9\x80\x99\x9F"), "aé€™Ÿ");
    EXPECT_EQ(fromCp1252("\x81"), "\u0081");
    // Every code survives the round trip.
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    // Decoding all 256 byte codes and encoding them again must give back the same bytes.
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
}

TEST(Cp1252, AscAndChr)
{
    struct Case
    {
        const char* text;
        int code;
    };
    const Case cases[] = {{"A", 65}, {"é", 233}, {"€uro", 128}, {"ž", 158}, {"日", 63}, {"\x01", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Asc(c.text), c.code);
        // 63 is the question mark that Asc gives for a character outside the code page, so Chr
        // cannot reproduce that text.
        if (c.code != 63) {
            EXPECT_EQ(Chr(c.code), std::string(c.text).substr(0, Chr(c.code).size()));
        }
    }
    for (int bad : {-1, 256}) {
        SCOPED_TRACE(bad);
        try {
            Chr(bad);
            FAIL();
        } catch (const VbError& e) {
            EXPECT_EQ(e.number, 5);
        }
    }
    EXPECT_THROW(Asc(""), VbError);
}
