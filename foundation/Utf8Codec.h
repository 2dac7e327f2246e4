#pragma once

#include <string>
#include <string_view>

namespace foundation {

// UTF-8 <-> code points. A malformed byte sequence decodes to U+FFFD per bad byte; surrogate
// code points and values above U+10FFFF encode as U+FFFD, so the output is always valid UTF-8.
std::u32string utf8ToCodePoints(std::string_view text);
std::string codePointsToUtf8(std::u32string_view text);
void appendUtf8(std::string& out, char32_t c);

} // namespace foundation
