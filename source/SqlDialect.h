#pragma once

#include <string>
#include <string_view>

namespace source {

// The text as a quoted SQL literal of the dialect: "'" doubled, and for MySQL also "\" doubled,
// so that a tag such as FT'101 reads its own rows and nothing else.
std::string quoteSqlText(int dbmsType, std::string_view text);

// Dialect groups the statements are written in.
bool isBracketedDialect(int dbmsType); // 3, 4 and unknown kinds: [column] names, "#" dates
bool usesOwnerPrefix(int dbmsType);    // 1, 2, 5, 7

} // namespace source
