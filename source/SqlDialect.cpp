#include "source/SqlDialect.h"

#include "source/SourceSettings.h"

namespace source {

std::string quoteSqlText(int dbmsType, std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        out += c;
        if (c == '\'' || (c == '\\' && dbmsType == dbms::MySql)) {
            out += c;
        }
    }
    out += '\'';
    return out;
}

bool isBracketedDialect(int dbmsType)
{
    return dbmsType != dbms::Oracle && dbmsType != dbms::SqlServer && dbmsType != dbms::Citect &&
           dbmsType != dbms::Ip21 && dbmsType != dbms::MySql;
}

bool usesOwnerPrefix(int dbmsType)
{
    return dbmsType == dbms::Oracle || dbmsType == dbms::SqlServer || dbmsType == dbms::Citect ||
           dbmsType == dbms::MySql;
}

} // namespace source
