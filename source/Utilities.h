#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace source {

struct SourceSettings;

// Tag address forms: 1 TAG; 2 delimiter SOURCE "@@" TAG; 3 TABLE "@@" TAG;
// 4 TABLE delimiter SOURCE "@@" TAG; -1 anything else. Forms 1 and 2 name table 1.
constexpr int InvalidTagForm = -1;

// SEP1 with blanks trimmed, or "::" when that is empty.
std::string tagSourceDelimiter(const SourceSettings& settings);

int ClassifyTagName(const vb::Variant& address, const SourceSettings& settings);
int ClassifyTagName(std::string_view address, std::string_view delimiter);
std::string GetTagTableName(std::string_view address, const SourceSettings& settings);
// n of the configured table whose name matches case-insensitively (first match), else 0.
int16_t GetTagTableIndex(std::string_view address, const SourceSettings& settings);
std::string GetTagNamePart(std::string_view address, const SourceSettings& settings);
std::string GetTagPrefixPart(std::string_view address, const SourceSettings& settings);
// Owner and "." of the address's table, or "". An index of 0 is resolved and handed back.
std::string GetTableOwnerPrefix(std::string_view address, int16_t& index, const SourceSettings& settings);

struct SystemTime
{
    int year = 0;
    int month = 0;
    int dayOfWeek = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// "yyyy-mm-ddThh:mm:ssZ" of a local date, converted with the date's own zone offset.
std::string FormatUtcTimestamp(vb::VbDate date);
void DateToSystemTime(vb::VbDate date, SystemTime& fields);
vb::VbDate SystemTimeToDate(const SystemTime& fields);

} // namespace source
