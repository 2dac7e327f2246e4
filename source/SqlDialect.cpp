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

std::string trimBlanks(std::string_view text)
{
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        return "";
    }
    const size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace source
