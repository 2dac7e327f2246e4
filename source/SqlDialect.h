#pragma once

#include <string>
#include <string_view>

namespace source {

// The text as a quoted SQL literal of the dialect: "'" doubled, and for MySQL also "\" doubled.
// Statements that run bind their tags and source names instead (a server may not treat "\" as an
// escape); the literal form is what the trace shows.
std::string quoteSqlText(int dbmsType, std::string_view text);

// Dialect groups the statements are written in.
bool isBracketedDialect(int dbmsType); // 3, 4 and unknown kinds: [column] names, "#" dates
bool usesOwnerPrefix(int dbmsType);    // 1, 2, 5, 7

} // namespace source
