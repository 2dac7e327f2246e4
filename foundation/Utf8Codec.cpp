/*
 * Converts UTF-8 text to a string of code points and back, one code point at a time, through the
 * vb text helpers.
 */
#include "foundation/Utf8Codec.h"

#include "foundation/vb/Text.h"

namespace foundation {

std::u32string utf8ToCodePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The loop has no step of its own, because nextCodePoint moves i past the bytes it read.
        out.push_back(vb::nextCodePoint(text, i));
    }
    return out;
}

std::string codePointsToUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        vb::appendUtf8(out, c);
    }
    return out;
}

} // namespace foundation
