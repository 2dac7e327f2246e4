#pragma once

#include <string>
#include <string_view>

namespace platform::db {
class Connection;
}

namespace source {

// How a session reads a quoted text: "'" is always doubled; "\" is doubled only where the server
// takes it as an escape character (MySQL unless its sql_mode holds NO_BACKSLASH_ESCAPES).
struct TextQuoting
{
    bool backslashEscapes = false;
};

// The rule a server of the kind follows by default.
TextQuoting dialectQuoting(int dbmsType);
// The rule of the open session: MySQL's is read from @@sql_mode, the others are the dialect's. A
// session that cannot say keeps the dialect's rule.
TextQuoting sessionQuoting(int dbmsType, platform::db::Connection& connection);

// The text as a quoted SQL literal under the rule. Statements that run bind their texts instead;
// the literal form is what the trace shows.
std::string quoteSqlText(const TextQuoting& quoting, std::string_view text);
// The same under the kind's default rule.
std::string quoteSqlText(int dbmsType, std::string_view text);

// Dialect groups the statements are written in.
bool isBracketedDialect(int dbmsType); // 3, 4 and unknown kinds: [column] names, "#" dates
bool usesOwnerPrefix(int dbmsType);    // 1, 2, 5, 7

} // namespace source
