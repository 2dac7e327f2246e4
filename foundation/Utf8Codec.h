#pragma once

#include <string>
#include <string_view>

namespace foundation {

// UTF-8 text as code points and back; a malformed byte reads as U+FFFD.
std::u32string utf8ToCodePoints(std::string_view text);
std::string codePointsToUtf8(std::u32string_view text);

} // namespace foundation
