/*
 * Decides how text literals are quoted for each database kind and which statement dialect group a
 * kind belongs to. sessionQuoting starts from the kind's default rule and, for MySQL only, refines
 * it from the live session's sql_mode. quoteSqlText then applies whichever rule it is given.
 */
#include "source/SqlDialect.h"

#include "source/SourceSettings.h"

#include "platform/db/Connection.h"

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace source {

TextQuoting dialectQuoting(int dbmsType)
{
    return {.backslashEscapes = dbmsType == dbms::MySql};
}

TextQuoting sessionQuoting(int dbmsType, platform::db::Connection& connection)
{
    TextQuoting quoting = dialectQuoting(dbmsType);
    if (dbmsType != dbms::MySql) {
        return quoting;
    }
    // Any error from the query is swallowed, so the session keeps the MySQL default of backslash
    // escapes. A query that returns no value also keeps that default.
    vb::trap(
        [&] {
            const std::optional<vb::Variant> mode = connection.firstValue("select @@sql_mode", {});
            if (mode) {
                // The mode is upper-cased before the search, so the match ignores case.
                quoting.backslashEscapes =
                    vb::UCase(vb::Concat(*mode)).find("NO_BACKSLASH_ESCAPES") == std::string::npos;
            }
        },
        [](int32_t, const std::string&) {});
    return quoting;
}

std::string quoteSqlText(const TextQuoting& quoting, std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        out += c;
        // For example, O'Brien becomes 'O''Brien'. Under backslash escapes, a\b becomes 'a\\b'.
        if (c == '\'' || (c == '\\' && quoting.backslashEscapes)) {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string quoteSqlText(int dbmsType, std::string_view text)
{
    return quoteSqlText(dialectQuoting(dbmsType), text);
}

bool isBracketedDialect(int dbmsType)
{
    // This is true for Access, OdbcDsn and any number that is not one of the listed kinds.
    return dbmsType != dbms::Oracle && dbmsType != dbms::SqlServer && dbmsType != dbms::Citect &&
           dbmsType != dbms::Ip21 && dbmsType != dbms::MySql;
}

bool usesOwnerPrefix(int dbmsType)
{
    return dbmsType == dbms::Oracle || dbmsType == dbms::SqlServer || dbmsType == dbms::Citect ||
           dbmsType == dbms::MySql;
}

} // namespace source
