/*
 * Checks the VB-style text functions against fixed inputs: trimming, case mapping, character-based
 * lengths and searches, Split and Join, Replace, Like, cutting at a NUL, masking of passwords in
 * connection strings, UTF-8 checking and the rule line. Most tests list cases in a local array and
 * loop over them with SCOPED_TRACE, so a failure names the case that broke. errorOf turns an
 * expected run-time error into its number.
 */
#include "foundation/tests/RaisedError.h"
#include "foundation/vb/Text.h"

#include <gtest/gtest.h>

using namespace vb;

namespace {

// Prints the element count before the bracketed elements, so an empty result ("0:") and one empty
// element ("1:[]") compare differently.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out = std::to_string(parts.size()) + ":";
    for (const auto& p : parts) {
        out += "[" + p + "]";
    }
    return out;
}

} // namespace

TEST(Text, TrimStripsBlanksOnly)
{
    EXPECT_EQ(Trim("  a b  "), "a b");
    // Only blanks are stripped: the tab, CR and LF on the edges survive.
    EXPECT_EQ(Trim("\t a \r\n"), "\t a \r\n");
    EXPECT_EQ(Trim("    "), "");
    EXPECT_EQ(LTrim("  a  "), "a  ");
    EXPECT_EQ(RTrim("  a  "), "  a");
    EXPECT_EQ(RTrim(""), "");
}

TEST(Text, CaseCoversAsciiAndLatin1)
{
    EXPECT_EQ(UCase("abc xyz 123"), "ABC XYZ 123");
    EXPECT_EQ(UCase("éàüñøÿšœž"), "ÉÀÜÑØŸŠŒŽ");
    EXPECT_EQ(LCase("ÉÀÜÑØŸŠŒŽ"), "éàüñøÿšœž");
    EXPECT_EQ(UCase("÷ß µ €"), "÷ß µ €"); // no single upper-case letter in the code page
    EXPECT_EQ(LCase("×"), "×");
    // The literal is split because a hex escape takes every hex digit after it, so "\xFFb" would
    // be one escape instead of \xFF followed by b.
    EXPECT_EQ(UCase("a\xFF"
                    "b"),
              "A\xFF"
              "B"); // invalid bytes pass through
}

TEST(Text, LengthsAndPositionsCountCharacters)
{
    // Len counts characters, not bytes: ö, ß and ° are one position each, so Mid(s, 3, 3) is "öße"
    // and InStr finds "e°" at 5.
    const std::string s = "Größe°C";
    EXPECT_EQ(Len(s), 7);
    EXPECT_EQ(Left(s, 3), "Grö");
    EXPECT_EQ(Right(s, 2), "°C");
    EXPECT_EQ(Mid(s, 3, 3), "öße");
    EXPECT_EQ(Mid(s, 6), "°C");
    EXPECT_EQ(Mid(s, 20), "");
    EXPECT_EQ(Left(s, 99), s);
    EXPECT_EQ(Right(s, 99), s);
    EXPECT_EQ(InStr(s, "e°"), 5);
    EXPECT_EQ(InStrRev(s, "ö"), 3);
    // Positions are 1-based and counts must not be negative, so a start of 0 or a length of -1
    // raises error 5.
    EXPECT_EQ(errorOf([&] { Left(s, -1); }), 5);
    EXPECT_EQ(errorOf([&] { Mid(s, 0); }), 5);
}

TEST(Text, InStrFindsFromStartWithBinaryOrTextCompare)
{
    struct Case
    {
        const char* name;
        int64_t got;
        int64_t expected;
    };
    // InStr's leading argument is a 1-based start, while InStrRev takes its start third, with -1
    // searching from the end. In "Straße GRÜN", G is the eighth character, and text compare
    // matches "grün" there despite the Ü.
    const Case cases[] = {
        {"first match", InStr("abcabc", "bc"), 2},
        {"from a start", InStr(3, "abcabc", "bc"), 5},
        {"absent", InStr("abc", "x"), 0},
        {"binary is case sensitive", InStr("ABC", "b"), 0},
        {"text ignores case", InStr(1, "ABC", "b", Compare::Text), 2},
        {"text compare with Latin-1", InStr(1, "Straße GRÜN", "grün", Compare::Text), 8},
        {"empty find gives start", InStr(2, "abc", ""), 2},
        {"start past the end", InStr(5, "abc", "a"), 0},
        {"reverse search", InStrRev("abcabc", "bc"), 5},
        {"reverse from a start: the match must end by it", InStrRev("abcabc", "bc", 5), 2},
        {"reverse text compare", InStrRev("xYzxyz", "XY", -1, Compare::Text), 4},
        {"reverse start past the end", InStrRev("abc", "a", 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(errorOf([] { InStr(0, "abc", "a"); }), 5);
}

TEST(Text, SplitFollowsVbEdgeCases)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> got;
        const char* expected;
    };
    // The limit case shows the rest is not split further: with 2, the second element keeps "b,c,d"
    // with its commas.
    const Case cases[] = {
        {"empty text gives no elements", Split("", ","), "0:"},
        {"no delimiter in text", Split("abc", ","), "1:[abc]"},
        {"trailing delimiter adds an empty element", Split("a,b,", ","), "3:[a][b][]"},
        {"adjacent delimiters", Split(",,", ","), "3:[][][]"},
        {"line breaks", Split("l1\r\nl2\r\n", "\r\n"), "3:[l1][l2][]"},
        {"empty delimiter keeps the whole text", Split("a,b", ""), "1:[a,b]"},
        {"default delimiter is a blank", Split("a b"), "2:[a][b]"},
        {"limit keeps the rest in the last element", Split("a,b,c,d", ",", 2), "2:[a][b,c,d]"},
        {"text compare", Split("aXbxc", "x", -1, Compare::Text), "3:[a][b][c]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(c.got), c.expected);
    }
    // Join puts the trailing empty element back, so the text round-trips with its final separator.
    EXPECT_EQ(Join(Split("a,b,", ","), ";"), "a;b;");
    EXPECT_EQ(Join({}, ","), "");
}

TEST(Text, ReplaceLikeAndNul)
{
    EXPECT_EQ(Replace("it's 'x'", "'", ""), "its x");
    // Matches are taken left to right without overlap: "aaa" holds one "aa", leaving "b" followed
    // by "a".
    EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(Replace("abc", "", "x"), "abc");
    EXPECT_EQ(Replace("Year YEAR year", "year", "2024", Compare::Text), "2024 2024 2024");
    EXPECT_EQ(Replace("Year YEAR year", "year", "2024"), "Year YEAR 2024");

    struct Case
    {
        const char* s;
        const char* pattern;
        bool expected;
    };
    // Only * acts as a wildcard in these expectations. Parentheses and < are literal, ? must match
    // itself ("abc" fails "a?c"), matching is case sensitive, and the pattern must cover the whole
    // text.
    const Case likes[] = {
        {"ACT(5)", "ACT(*)", true},
        {"ACT()", "ACT(*)", true},
        {"ACT(5", "ACT(*)", false},
        {"act(5)", "ACT(*)", false},
        {"GOES<(3)", "GOES<(*)", true},
        {"xACT(5)", "ACT(*)", false},
        {"abcabc", "*bc", true},
        {"abc", "*", true},
        {"", "*", true},
        {"", "", true},
        {"a?c", "a?c", true},
        {"abc", "a?c", false},
        {"a(b)c(d)", "a(*)c(*)", true},
    };
    for (const Case& c : likes) {
        SCOPED_TRACE(std::string(c.s) + " Like " + c.pattern);
        EXPECT_EQ(Like(c.s, c.pattern), c.expected);
    }

    // The length argument keeps the bytes after the NUL, which a plain C string would drop before
    // the call.
    EXPECT_EQ(TrimAtNull(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(TrimAtNull("abc"), "abc");
}

TEST(Text, SecretsAreMaskedInConnectionStringsTheirNestedValuesAndKeys)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Each value after a password key becomes ****. Quoted or braced values count as one value
    // even when they hold semicolons, and an unclosed one is masked to the end. Spaces around the
    // value are dropped. PasswordHint is left alone because the key must match as a whole.
    const Case cases[] = {
        {"Provider=X;User ID=sa;Password=s3cret;Data Source=db", "Provider=X;User ID=sa;Password=****;Data Source=db"},
        {"DSN=a;UID=u;PWD=p;", "DSN=a;UID=u;PWD=****;"},
        {"Pwd=p", "Pwd=****"},
        {"pwd = p ; x=1", "pwd =****; x=1"},
        {"DRIVER={MariaDB};PWD={a;b}c};SERVER=h", "DRIVER={MariaDB};PWD=****;SERVER=h"},
        {"Password=\"a;b\";Server=h", "Password=****;Server=h"},
        {"PWD={never closed;SERVER=h", "PWD=****"},
        {"Password=", "Password=****"},
        {"Server=h;PasswordHint=x", "Server=h;PasswordHint=x"},
        {"no pairs at all", "no pairs at all"},
        // Values that hold connection strings of their own.
        {"Extended Properties=\"PWD=s3;UID=u\";Server=h", "Extended Properties=\"PWD=****;UID=u\";Server=h"},
        {"X={UID=u;Password={a}}b}}};Y=1", "X={UID=u;Password=****};Y=1"},
        {"X='A=1;pwd=\"q;r\"'", "X='A=1;pwd=****'"},
        {"Extended Properties=PWD=s3", "Extended Properties=PWD=****"},
        {"X=\"pwd=never closed", "X=\"pwd=****"},
        {"X=\"a=b;c\";Data=base64==", "X=\"a=b;c\";Data=base64=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RedactConnectionString(c.text), c.expected);
    }
    // Only the last backslash segment decides: PASSWORD\USER fails while CLOUD_PASSWORD passes, so
    // that segment need not be exactly the word.
    EXPECT_TRUE(isPasswordKey("TARGET\\PASSWORD"));
    EXPECT_TRUE(isPasswordKey("SOURCE\\DB\\Pwd"));
    EXPECT_TRUE(isPasswordKey("CSV\\CLOUD_PASSWORD"));
    EXPECT_FALSE(isPasswordKey("PASSWORD\\USER"));
    EXPECT_FALSE(isPasswordKey("TARGET\\USER"));
}

TEST(Text, ValidUtf8)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "abc", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"a replacement character written in the text", "\xEF\xBF\xBD", true},
        {"a Windows-1252 letter", "caf\xE9", false},
        {"a sequence cut short", "\xE2\x82", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

TEST(Text, RuleLine)
{
    // Three > signs and 62 dashes give 65 characters.
    EXPECT_EQ(ruleLine(), ">>>--------------------------------------------------------------");
    EXPECT_EQ(ruleLine().size(), 65u);
}
