/*
 * Tests foundation::JSON::Parse. It returns a JsonDictionary for an object, a JsonCollection for
 * an array and nullptr for anything else, and GetParserErrors reports the problems of the latest
 * parse as CRLF-ended lines. The parser is lenient: it accepts bare keys, single quotes, comments,
 * missing commas and trailing text, and on an error it keeps the entries read so far. Numbers come
 * back as Decimal values, arrays are indexed from 1, and nesting deeper than MaxNesting is
 * reported rather than followed. The asObject and asArray helpers downcast a result and give
 * nullptr for the wrong kind.
 */
#include "foundation/JSON.h"

#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using foundation::JsonCollection;
using foundation::JsonDictionary;
namespace JSON = foundation::JSON;

namespace {

std::shared_ptr<JsonDictionary> asObject(const std::shared_ptr<vb::VbObject>& o)
{
    return std::dynamic_pointer_cast<JsonDictionary>(o);
}

std::shared_ptr<JsonDictionary> asObject(const vb::Variant& v)
{
    // A non-object variant gives nullptr, so the ASSERT_NE checks catch a value of the wrong kind.
    return v.type() == vb::VarType::Object ? asObject(v.asObject()) : nullptr;
}

std::shared_ptr<JsonCollection> asArray(const vb::Variant& v)
{
    return v.type() == vb::VarType::Object ? std::dynamic_pointer_cast<JsonCollection>(v.asObject()) : nullptr;
}

} // namespace

TEST(JSON, ParsesTheValueKindsOfACloudAnswer)
{
    // The text after the closing brace is ignored, and the error text must still be empty.
    const auto root = asObject(JSON::Parse(R"( {"access_token": "a\"b\\c\/d", "expires_in": 3599,
        "ratio": -1.25e2, "ok": true, "off": false, "parent": null,
        "tenants": [{"id": 7, "name": "Plant \u00e9ast"}, [], "x"] } trailing text)"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(JSON::GetParserErrors(), "");
    // Keys come back in document order.
    EXPECT_EQ(root->keys(),
              (std::vector<std::string>{"access_token", "expires_in", "ratio", "ok", "off", "parent", "tenants"}));
    EXPECT_EQ(root->item("access_token").asString(), "a\"b\\c/d");
    // Whole numbers are also Decimal, and -1.25e2 is reduced to "-125".
    ASSERT_EQ(root->item("expires_in").type(), vb::VarType::Decimal);
    EXPECT_EQ(root->item("expires_in").asDecimal().toString(), "3599");
    EXPECT_EQ(root->item("ratio").asDecimal().toString(), "-125");
    EXPECT_TRUE(root->item("ok").asBool());
    EXPECT_FALSE(root->item("off").asBool());
    EXPECT_TRUE(root->item("parent").isNull());
    EXPECT_TRUE(root->item("missing").isEmpty());

    const auto tenants = asArray(root->item("tenants"));
    ASSERT_NE(tenants, nullptr);
    ASSERT_EQ(tenants->Count(), 3);
    // Indexing starts at 1; index 0 and index 4, one past Count, raise VbError below.
    const auto first = asObject(tenants->item(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->item("name").asString(), "Plant éast");
    EXPECT_EQ(asArray(tenants->item(2))->Count(), 0);
    EXPECT_EQ(tenants->item(3).asString(), "x");
    EXPECT_THROW(tenants->item(4), vb::VbError);
    EXPECT_THROW(tenants->item(0), vb::VbError);
}

TEST(JSON, AcceptsTheLenientForms)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* key;
        const char* expected;
    };
    // Each case is parsed separately, and the named key is read from the root object.
    const Case cases[] = {
        {"bare key, single quotes", "{name:'x'}", "name", "x"},
        {"quotes of the other kind inside", R"({"a": "it's", 'b': 'say "hi"'})", "b", "say \"hi\""},
        {"comments and parentheses are blanks", "/* head */ ({ 'a' /* c */ : ('v') })", "a", "v"},
        {"missing commas", R"({"a":"1" "b":"2"})", "b", "2"},
        {"escaped single quote", R"({'a':'x\'y'})", "a", "x'y"},
        {"surrogate pair", R"({"a":"\ud83d\ude00"})", "a", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", R"({"a":"\ud83dz"})", "a", "\xEF\xBF\xBDz"},
        {"unclosed string ends the text", R"({"a":"abc)", "a", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = asObject(JSON::Parse(c.text));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->item(c.key).asString(), c.expected);
    }

    // Leading whitespace, the missing comma between 1 and 2, and the comma before "]" are all
    // accepted, which gives three elements.
    const auto array = std::dynamic_pointer_cast<JsonCollection>(JSON::Parse(" \r\n\t[1 2, 3,]"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(JSON::GetParserErrors(), "");
    ASSERT_EQ(array->Count(), 3);
    EXPECT_EQ(array->item(3).asDecimal().toString(), "3");
}

TEST(JSON, ErrorsKeepWhatWasReadSoFar)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> keys; // of the root object
        std::string errors;
    };
    // Each error line quotes the text at the failure point. In "missing brace", the quote is the
    // last 20 characters: 16 digits, a quote and three blanks. Positions count from 1: in
    // {"a":1,"b" 2}, the "2" found where a colon should be is character 12. In "duplicate key",
    // reading stops at the second "a", so "c" is never read.
    const Case cases[] = {
        {"missing brace",
         R"({"a":1, "b":"0123456789012345678"   )",
         {"a", "b"},
         "Missing '}': 3456789012345678\"   \r\n"},
        {"duplicate key",
         R"({"a":1,"b":2,"a":3,"c":4})",
         {"a", "b"},
         "This key is already associated with an element of this collection: a\r\n"},
        {"lone minus", R"({"a":1,"b":-,"c":2})", {"a"}, "Type mismatch: b\r\n"},
        {"key without colon", R"({"a":1,"b" 2})", {"a"}, "Invalid Key at position 12 : 2}\r\n"},
        {"bad Boolean", R"({"a":1,"b":tru,"c":2})", {"a"}, "Invalid Boolean at position 12 : tru,\"c\":2}\r\n"},
        {"bad null", R"({"a":nul})", {}, "Invalid null value at position 6 : nul}\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = asObject(JSON::Parse(c.text));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->keys(), c.keys);
        EXPECT_EQ(JSON::GetParserErrors(), c.errors);
    }
}

TEST(JSON, ArrayErrorsQuoteTheTextThatFollows)
{
    // The quote holds 20 characters starting at the bad value, "x" and 19 digits, and only the
    // element before it is kept.
    const auto array = std::dynamic_pointer_cast<JsonCollection>(JSON::Parse("[1, x2345678901234567890123, 3]"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Count(), 1);
    EXPECT_EQ(JSON::GetParserErrors(), "Type mismatch: x2345678901234567890\r\n");

    JSON::Parse("[1, 2");
    // Here the whole short text is quoted.
    EXPECT_EQ(JSON::GetParserErrors(), "Missing ']': [1, 2\r\n");
}

TEST(JSON, TextThatIsNotJsonGivesNothing)
{
    JSON::Parse("[tru]");
    // The errors of this parse must not carry over into the next parse.
    ASSERT_NE(JSON::GetParserErrors(), ""); // the next parse starts afresh
    // A bare string or number is not accepted at the top level; only an object or an array is.
    for (const char* text : {"hello", "", "   ", "\"x\"", "12"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JSON::Parse(text), nullptr);
        EXPECT_EQ(JSON::GetParserErrors(), "Invalid JSON");
    }
}

TEST(JSON, NestingBeyondTheLimitIsAnErrorNotACrash)
{
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };

    // Exactly MaxNesting levels parse without error.
    ASSERT_NE(JSON::Parse(nested(JSON::MaxNesting)), nullptr);
    EXPECT_EQ(JSON::GetParserErrors(), "");

    const auto deep = JSON::Parse(nested(JSON::MaxNesting + 1));
    ASSERT_NE(deep, nullptr);
    // With positions counted from 1, the 513th "[" is the first one past the limit.
    EXPECT_NE(JSON::GetParserErrors().find("Nesting deeper than 512 levels at position 513"), std::string::npos);

    // Far deeper than any stack would take.
    const std::string hostile = std::string(1000000, '[') + std::string(1000000, '{');
    EXPECT_NE(JSON::Parse(hostile), nullptr);
    EXPECT_NE(JSON::GetParserErrors().find("Nesting deeper"), std::string::npos);
}
