/*
 * Prepares statements for binding. Builders paste a two-character placeholder, a mark followed by
 * a key, and bindPlaceholders replaces each placeholder with its marker while collecting the
 * values in marker order. dateMarker and dateParameter give each database kind's date marker and
 * the value bound to it.
 */
#include "source/SourceStatement.h"

#include "source/SourceSettings.h"
#include "source/SqlDialect.h"

namespace source {

namespace {

// A control character that no configured name or statement text carries.
constexpr char PlaceholderMark = '\x1f';

} // namespace

std::string dateMarker(int dbmsType)
{
    // For Citect the marker wraps a conversion call around "?", because the value bound to it is
    // formatted text.
    return dbmsType == dbms::Citect ? "dbo.ToBigInt(?)" : "?";
}

vb::Variant dateParameter(int dbmsType, vb::VbDate date)
{
    switch (dbmsType) {
    case dbms::Citect:
        return vb::Variant(vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss"));
    case dbms::Ip21:
        return vb::Variant(vb::FormatDate(date, "d-mmm-yy hh:mm:ss"));
    default:
        // Kinds other than Citect and IP21 bind the date itself, rounded to the second.
        return vb::Variant(vb::roundToSecond(date));
    }
}

std::string placeholder(char key)
{
    return std::string{PlaceholderMark, key};
}

BoundStatement bindPlaceholders(const std::string& sql, const std::vector<BoundValue>& values)
{
    BoundStatement out;
    out.sql.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        const BoundValue* found = nullptr;
        // A mark in the last position, or one whose key has no value, is copied through unchanged.
        if (sql[i] == PlaceholderMark && i + 1 < sql.size()) {
            for (const BoundValue& v : values) {
                if (v.key == sql[i + 1]) {
                    found = &v;
                    break;
                }
            }
        }
        if (!found) {
            out.sql += sql[i];
            continue;
        }
        out.sql += found->marker;
        out.parameters.push_back(found->value);
        out.keys.push_back(found->key);
        // This skips the key character that followed the mark.
        ++i;
    }
    return out;
}

} // namespace source
