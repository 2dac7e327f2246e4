#pragma once

// Names of tables, columns, parameters and drivers compare as the databases compare them: ASCII
// letters without case. No copies: record sets look fields up by name for every value read.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::db::odbc {

inline bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace platform::db::odbc
