#pragma once

#include "foundation/vb/Variant.h"

#include <optional>
#include <string>
#include <string_view>

namespace source {

struct SourceSettings;

// Everything one read statement of the narrow table is built from. Names are pasted as configured.
// The tag and source names are quoted by the builders, or with bindTexts written as placeholders
// (bindPlaceholders) for bound values. start and end are ready date fragments: the dialect's
// literals, or placeholders when the statement is prepared once and re-executed.
struct QueryShape
{
    int dbmsType = 2;
    bool hasSourceColumn = false;
    std::string ownerPrefix; // "owner." or ""
    std::string table;
    std::string dateCol;
    std::string tagCol;
    std::string valueCol;
    std::string sourceCol;
    std::string tag;
    std::string sourceName;
    std::string start;
    std::string end;
    std::string rangeCondition;  // buildRangeCondition
    std::string statusCondition; // BuildStatusFilter; "" in text reads
    bool bindTexts = false;
};

enum class SampleUse
{
    TimeWeighted, // TWA and the TIME statistics
    Inventory,
};

// " AND V > lo AND V < hi" (bracketed for kinds 3, 4, 6); a Null, Empty or blank bound is no bound.
// A bound that is not a number raises 13.
std::string
buildRangeCondition(int dbmsType, const std::string& valueCol, const vb::Variant& low, const vb::Variant& high);
bool isNoBound(const vb::Variant& bound);

// " and ST IN ('A','B') ", or "" without a column or values. With the type "NUMBER" the items are
// written as numbers (an item that is not a number raises 13); otherwise as quoted texts.
std::string
BuildStatusFilter(const std::string& column, const std::string& statusType, const std::string& values, int dbmsType);

// AVERAGE, MINIMUM, MAXIMUM, TOTAL: function is "Avg", "Min", "Max" or "Sum".
std::string buildAggregateQuery(const QueryShape& shape, std::string_view function);
// FIRST (first = true) and LAST: the first row holds the value and its date.
std::string buildFirstLastQuery(const QueryShape& shape, bool first);
// The window's samples (date, value), ordered by date.
std::string buildSampleQuery(const QueryShape& shape, SampleUse use);
// The newest non-Null sample at or before shape.start (value, date); only the first row is read.
std::string buildPreviousValueQuery(const QueryShape& shape);

// The connection probe; nothing when the TOP strategy is on and no table is configured.
std::optional<std::string> buildProbeQuery(const SourceSettings& settings);

} // namespace source
