/*
 * Tests foundation::HashTable, a keyed collection of vb::Variant values: its hash code, the order
 * in which keys() and Values() enumerate, the errors raised by keyed calls, case folding, storage
 * of objects by reference, and reuse of freed slots. text() turns a stored value into a string for
 * comparison and returns a marker instead of throwing when the value is not a string. Raised
 * errors are caught with raisedError or errorOf.
 */
#include "foundation/HashTable.h"

#include <gtest/gtest.h>

#include "foundation/tests/RaisedError.h"
#include "foundation/vb/VbError.h"

using foundation::HashTable;

namespace {

std::string text(const vb::Variant& v)
{
    // The marker turns a wrong value type into a readable mismatch rather than an exception in the
    // middle of the test.
    return v.isString() ? v.asString() : "<not a string>";
}

} // namespace

TEST(HashTable, HashCodeIsXorOfLittleEndianWindows1252Words)
{
    struct Case
    {
        const char* name;
        std::string key;
        uint32_t code;
    };
    // The key is split into 4-byte little-endian words, and the words are xor-ed together. For
    // "ABCDE", the first word "ABCD" is 0x44434241 and the leftover "E" is 0x45, which gives
    // 0x44434204. For "ABCDEF", 0x4645 is xor-ed into the low half, which gives 0x44430404. Before
    // hashing, the UTF-8 source text is turned into one byte per character.
    const Case cases[] = {
        {"one byte", "A", 0x41},
        {"one word", "ABCD", 0x44434241},
        {"second word xor-ed in", "ABCDE", 0x44434204},
        {"padded last word", "ABCDEF", 0x44430404},
        {"non-ASCII as one code-page byte", "\xC3\xA9", 0xE9},                // é
        {"euro sign is 0x80", "\xE2\x82\xAC", 0x80},                          // €
        {"top byte >= 128 gives a negative code", "AAA\xC3\xBF", 0xFF414141}, // ÿ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is compared as a signed 32-bit value, so 0xFF414141 has to come out negative.
        EXPECT_EQ(HashTable::hashCode(c.key), static_cast<int32_t>(c.code));
    }
}

TEST(HashTable, EnumeratesInBucketOrderThenInsertionOrder)
{
    HashTable table;
    table.Add("ABCD", 1); // bucket 577
    table.Add("A", 2);    // bucket 65
    table.Add("B", 3);    // bucket 66
    // Enumeration goes by ascending bucket index, so "ABCD" comes last even though it was added
    // first.
    EXPECT_EQ(table.keys(), (std::vector<std::string>{"A", "B", "ABCD"}));

    HashTable oneChain;
    // With a single bucket, every key lands in one chain, and the only order left is insertion
    // order.
    oneChain.SetSize(1);
    for (const char* key : {"z", "a", "m"}) {
        oneChain.Add(key, key);
    }
    EXPECT_EQ(oneChain.keys(), (std::vector<std::string>{"z", "a", "m"}));
    // Values follows the same order as keys, so index 1 holds the second key inserted, "a".
    std::vector<vb::Variant> values = oneChain.Values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(text(values[1]), "a");
}

TEST(HashTable, NegativeHashCodesAreStoredAndFound)
{
    HashTable table;
    // With a negative code and 7 buckets, the bucket index derived from the code must still fall
    // inside the table for Add, Exists, item and Remove.
    table.SetSize(7);
    const std::string key = "AAA\xC3\xBF";
    table.Add(key, "value");
    EXPECT_TRUE(table.Exists(key));
    EXPECT_EQ(text(table.item(key)), "value");
    table.Remove(key);
    EXPECT_EQ(table.Count(), 0);
}

TEST(HashTable, ErrorsOfKeyedOperations)
{
    HashTable table;
    table.Add("K", "old");
    struct Case
    {
        const char* name;
        std::function<void()> fn;
        int32_t number;
        std::string description;
    };
    // Every case runs against the same table, which holds "K"; each failing call must leave it as
    // it was, and the checks after the loop confirm this.
    const Case cases[] = {
        {"Add of an existing key",
         [&] { table.Add("K", "new"); },
         457,
         "This key is already associated with an element of this collection"},
        {"Remove of a missing key", [&] { table.Remove("missing"); }, 5, "Invalid procedure call or argument"},
        {"empty key: Add", [&] { table.Add("", 1); }, 1001, "Invalid key"},
        {"empty key: Exists", [&] { table.Exists(""); }, 1001, "Invalid key"},
        {"empty key: item", [&] { table.item(""); }, 1001, "Invalid key"},
        {"empty key: setItem", [&] { table.setItem("", 1); }, 1001, "Invalid key"},
        {"empty key: Remove", [&] { table.Remove(""); }, 1001, "Invalid key"},
        {"IgnoreCase while keys are stored", [&] { table.setIgnoreCase(true); }, 1001, "The Hash Table isn't empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vb::VbError e = raisedError(c.fn);
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.description, c.description);
    }
    EXPECT_EQ(text(table.item("K")), "old");
    EXPECT_EQ(table.Count(), 1);
    EXPECT_FALSE(table.IgnoreCase());
}

TEST(HashTable, MissingKeyReadsEmptyAndItemWriteCreatesIt)
{
    HashTable table;
    // A missing key reads as Empty instead of raising, unlike Remove of a missing key.
    EXPECT_TRUE(table.item("nothing").isEmpty());
    table.setItem("new", "v1");
    table.setItem("new", "v2");
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(text(table.item("new")), "v2");
}

TEST(HashTable, IgnoreCaseFoldsKeysToUpperCase)
{
    HashTable folded;
    folded.setIgnoreCase(true);
    folded.Add("abc", 1);
    // Keys are stored upper-cased, so "ABC" collides with the stored "abc" and Add raises 457.
    EXPECT_EQ(errorOf([&] { folded.Add("ABC", 2); }), 457);
    EXPECT_TRUE(folded.Exists("aBc"));
    EXPECT_EQ(folded.keys(), (std::vector<std::string>{"ABC"}));

    HashTable exact;
    exact.Add("abc", 1);
    exact.Add("ABC", 2);
    EXPECT_EQ(exact.Count(), 2);
    EXPECT_FALSE(exact.Exists("aBc"));
}

TEST(HashTable, ObjectValuesAreStoredByReference)
{
    HashTable table;
    auto inner = std::make_shared<HashTable>();
    // The table holds the object itself: the key added to inner after it was stored is visible,
    // and the pointers compare equal.
    table.setItem("child", std::shared_ptr<vb::VbObject>(inner));
    inner->Add("x", 1);
    vb::Variant stored = table.item("child");
    ASSERT_EQ(stored.type(), vb::VarType::Object);
    EXPECT_EQ(stored.asObject().get(), inner.get());
}

TEST(HashTable, GrowsByChunksAndReusesRemovedSlots)
{
    // One bucket makes every key share a chain, so unlinking at head, middle and tail is exercised.
    HashTable table;
    // One bucket, plus further size arguments of 4 and 3; the eleven adds that follow go past both
    // numbers.
    table.SetSize(1, 4, 3);
    for (int i = 0; i < 11; ++i) {
        table.Add("key" + std::to_string(i), i);
    }
    EXPECT_EQ(table.Count(), 11);
    for (const char* key : {"key0", "key5", "key10"}) {
        table.Remove(key);
    }
    table.Add("again", 99);
    // A key added again after removal is appended at the end of the chain, which is why
    // keys().back() is "key5".
    table.Add("key5", 55);
    // Eleven added, three removed, two added: 11 - 3 + 2 = 10.
    EXPECT_EQ(table.Count(), 10);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) {
        EXPECT_EQ(table.item("key" + std::to_string(i)).asLong(), i) << i;
    }
    EXPECT_EQ(table.item("key5").asLong(), 55);
    EXPECT_FALSE(table.Exists("key0"));
    EXPECT_EQ(table.keys().back(), "key5");

    // After RemoveAll, lookups must also fail, not just Count.
    table.RemoveAll();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Exists("key1"));
}
