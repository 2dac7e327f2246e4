/*
 * Checks that trap runs a function and, when it throws, hands a VB error number and description to
 * the handler and returns false: raised errors keep their number and text, std::out_of_range
 * becomes 9, and any other exception 5 with its what() text.
 */
#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vb;

TEST(VbError, TrapMapsExceptionsToNumbers)
{
    struct Case
    {
        const char* name;
        std::function<void()> fn;
        int32_t number;
        std::string description;
    };
    const Case cases[] = {
        {"run-time error keeps its text", [] { raiseError(err::TypeMismatch); }, 13, "Type mismatch"},
        {"custom text", [] { raiseError(1001, "Invalid key"); }, 1001, "Invalid key"},
        {"out of range is 9", [] { throw std::out_of_range("x"); }, 9, "Subscript out of range"},
        {"other exceptions are 5", [] { throw std::runtime_error("boom"); }, 5, "boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t number = 0;
        std::string text;
        EXPECT_FALSE(trap(c.fn, [&](int32_t n, const std::string& d) {
            number = n;
            text = d;
        }));
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(text, c.description);
    }
    // Without an exception trap returns true and never calls the handler.
    EXPECT_TRUE(trap([] {}, [](int32_t, const std::string&) { FAIL(); }));
}
