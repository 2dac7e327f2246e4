/*
 * Checks cStringBuilder's character-based positions, its chunked capacity and its Find. Lengths
 * and positions count UTF-8 characters, not bytes: Insert and Remove take zero-based positions and
 * raise 9 outside the text, while Find returns one-based positions and 0 when nothing matches.
 */
#include "foundation/cStringBuilder.h"

#include "foundation/tests/RaisedError.h"

#include <gtest/gtest.h>

#include <string>

using foundation::cStringBuilder;

TEST(cStringBuilder, InsertAndRemoveKeepTheirBounds)
{
    cStringBuilder sb;
    sb.Append("héllo"); // five characters, six bytes
    ASSERT_EQ(sb.Length(), 5);

    sb.Insert(5, "!"); // at Length appends
    EXPECT_EQ(sb.toString(), "héllo!");
    EXPECT_EQ(errorOf([&] { sb.Insert(7, "x"); }), 9); // one beyond Length
    EXPECT_EQ(errorOf([&] { sb.Insert(-1, "x"); }), 9);
    sb.InsertByVal(1, "€");
    EXPECT_EQ(sb.toString(), "h€éllo!");

    // Removes the two characters "€é" from position 1, whatever their byte length.
    sb.Remove(1, 2);
    EXPECT_EQ(sb.toString(), "hllo!");
    EXPECT_EQ(errorOf([&] { sb.Remove(4, 2); }), 9); // end beyond the text
    EXPECT_EQ(errorOf([&] { sb.Remove(6, 0); }), 9); // start beyond the text
    sb.Remove(5, 0);
    EXPECT_EQ(sb.toString(), "hllo!");
}

TEST(cStringBuilder, GrowsAndShrinksInWholeChunks)
{
    cStringBuilder sb;
    EXPECT_EQ(sb.ChunkSize(), 8192);
    sb.setChunkSize(4);
    sb.Append("abcde");
    // With chunk size 4, five characters need two chunks, capacity 8; the nine of "abcdefg\r\n"
    // need three, 12.
    EXPECT_EQ(sb.Capacity(), 8);
    sb.AppendNL("fg");
    EXPECT_EQ(sb.toString(), "abcdefg\r\n");
    EXPECT_EQ(sb.Capacity(), 12);

    sb.Clear();
    EXPECT_EQ(sb.Length(), 0);
    EXPECT_EQ(sb.Capacity(), 12); // stays allocated
    sb.setTheString("xyz12");
    sb.HeapMinimize();
    EXPECT_GE(sb.Capacity(), sb.Length());
    // HeapMinimize leaves less than one chunk of slack above the text.
    EXPECT_LT(sb.Capacity() - sb.Length(), sb.ChunkSize());
    EXPECT_EQ(sb.toString(), "xyz12");
}

TEST(cStringBuilder, FindCountsCharactersFromOne)
{
    cStringBuilder sb;
    sb.setChunkSize(4);
    // The text is "ÄbcAbcABC"; Ä counts as one character, so the first "bc" is at 2, the next from
    // 3 at 5, and "BC" matches binary only at 8.
    sb.Append("ÄbcAbc");
    sb.Append("ABC"); // leaves unused capacity behind the text
    struct Case
    {
        const char* name;
        const char* needle;
        int32_t start;
        vb::Compare compare;
        int32_t expected;
    };
    const Case cases[] = {
        {"binary first", "bc", 1, vb::Compare::Binary, 2},
        {"start below 1 searches from the start", "bc", -3, vb::Compare::Binary, 2},
        {"from a later start", "bc", 3, vb::Compare::Binary, 5},
        {"binary is case-sensitive", "BC", 1, vb::Compare::Binary, 8},
        {"text ignores case", "ab", 2, vb::Compare::Text, 4},
        {"text folds Latin-1", "äB", 1, vb::Compare::Text, 1},
        {"absent", "zz", 1, vb::Compare::Binary, 0},
        {"not in the unused buffer", "\0", 1, vb::Compare::Binary, 0},
        {"start past the end", "c", 10, vb::Compare::Binary, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A C string cannot hold just a NUL, so the empty needle of the NUL case is turned into a
        // one-character string.
        const std::string needle = c.needle[0] ? std::string(c.needle) : std::string(1, '\0');
        EXPECT_EQ(sb.Find(needle, c.start, c.compare), c.expected);
    }
}
