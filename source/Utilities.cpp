/*
 * Parses tag addresses into table, source prefix and tag name, resolves the table among the
 * configured tables, and converts between VbDate and SystemTime. ClassifyTagName picks the address
 * form from the first positions of the delimiter and "@@". split reuses that form to cut the
 * address into views, and each public getter calls split with the delimiter from
 * tagSourceDelimiter. GetTagTableIndex builds on GetTagTableName, and GetTableOwnerPrefix builds
 * on that index.
 */
#include "source/Utilities.h"

#include "source/SourceSettings.h"
#include "source/SqlDialect.h"

#include "foundation/vb/Text.h"

namespace source {

namespace {

constexpr std::string_view TagMark = "@@";

struct Parts
{
    int form = InvalidTagForm;
    std::string_view table; // empty for forms 1 and 2
    std::string_view prefix;
    std::string_view tag;
};

// The returned views point into address, so the caller's text must outlive the Parts. For example,
// with delimiter "::", "T::SRC@@X" has d = 1 and a = 6, which gives table "T", prefix "SRC" and
// tag "X". In form 2 d is 0, so the table is the empty text before it.
Parts split(std::string_view address, std::string_view delimiter)
{
    Parts p;
    const int form = ClassifyTagName(address, delimiter);
    p.form = form;
    const size_t a = address.find(TagMark);
    // An empty delimiter is never searched for, so such an address can only be form 1, form 3 or
    // invalid.
    const size_t d = delimiter.empty() ? std::string_view::npos : address.find(delimiter);
    switch (form) {
    case 1:
        p.tag = address;
        break;
    case 2:
    case 4:
        p.table = address.substr(0, d);
        p.prefix = address.substr(d + delimiter.size(), a - d - delimiter.size());
        p.tag = address.substr(a + TagMark.size());
        break;
    case 3:
        p.table = address.substr(0, a);
        p.tag = address.substr(a + TagMark.size());
        break;
    default:
        break;
    }
    return p;
}

} // namespace

std::string tagSourceDelimiter(const SourceSettings& settings)
{
    std::string d = vb::Trim(settings.sep1);
    return d.empty() ? "::" : d;
}

// Only the first delimiter and the first "@@" count. With a delimiter present, "@@" must follow it
// with at least one character between them: "T::@@X" has d = 1 and a = 3, and a - d = 2 is not
// above the delimiter size of 2, so it is invalid. Without a delimiter, "@@" at position 0 leaves
// no table name and is invalid.
int ClassifyTagName(std::string_view address, std::string_view delimiter)
{
    if (address.empty()) {
        return InvalidTagForm;
    }
    const size_t d = delimiter.empty() ? std::string_view::npos : address.find(delimiter);
    const size_t a = address.find(TagMark);
    if (d != std::string_view::npos) {
        if (a == std::string_view::npos || a < d || a - d <= delimiter.size()) {
            return InvalidTagForm;
        }
        return d == 0 ? 2 : 4;
    }
    if (a == std::string_view::npos) {
        return 1;
    }
    return a == 0 ? InvalidTagForm : 3;
}

// A Null address is invalid; any other Variant is classified by its text and the configured
// delimiter.
int ClassifyTagName(const vb::Variant& address, const SourceSettings& settings)
{
    if (address.isNull()) {
        return InvalidTagForm;
    }
    return ClassifyTagName(vb::Concat(address), tagSourceDelimiter(settings));
}

// Forms 1 and 2, and invalid addresses too, fall back to the name of table 1.
std::string GetTagTableName(std::string_view address, const SourceSettings& settings)
{
    const Parts p = split(address, tagSourceDelimiter(settings));
    if (p.form == 3 || p.form == 4) {
        return std::string(p.table);
    }
    return settings.table(1).name;
}

int16_t GetTagTableIndex(std::string_view address, const SourceSettings& settings)
{
    const std::string name = GetTagTableName(address, settings);
    // With no tables configured the loop would never run, so 0 is returned at once, as it is for
    // an empty name.
    if (name.empty() || settings.tableCount < 1) {
        return 0;
    }
    const std::string wanted = vb::UCase(name);
    for (int n = 1; n <= settings.tableCount; ++n) {
        if (vb::UCase(settings.table(n).name) == wanted) {
            return static_cast<int16_t>(n);
        }
    }
    return 0;
}

std::string GetTagNamePart(std::string_view address, const SourceSettings& settings)
{
    return std::string(split(address, tagSourceDelimiter(settings)).tag);
}

std::string GetTagPrefixPart(std::string_view address, const SourceSettings& settings)
{
    return std::string(split(address, tagSourceDelimiter(settings)).prefix);
}

// A nonzero index is trusted as given and not looked up again. An index outside 1..tableCount, or
// a table with no owner, gives "".
std::string GetTableOwnerPrefix(std::string_view address, int16_t& index, const SourceSettings& settings)
{
    if (index == 0) {
        index = GetTagTableIndex(address, settings);
    }
    if (index > 0 && index <= settings.tableCount && !settings.table(index).owner.empty()) {
        return settings.table(index).owner + ".";
    }
    return "";
}

std::string FormatUtcTimestamp(vb::VbDate date)
{
    return vb::FormatUtcTimestamp(date);
}

void DateToSystemTime(vb::VbDate date, SystemTime& out)
{
    const vb::DateFields f = vb::fields(date);
    // dayOfWeek is one less than the weekday vb::fields reports, and milliseconds are always set
    // to 0.
    out = SystemTime{f.year, f.month, f.weekday - 1, f.day, f.hour, f.minute, f.second, 0};
}

vb::VbDate SystemTimeToDate(const SystemTime& f)
{
    // dayOfWeek and milliseconds are not read.
    return vb::makeDate(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

} // namespace source
