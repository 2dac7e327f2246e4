#pragma once

#include "source/SqlDialect.h"

#include "foundation/vb/Variant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace source {

struct SourceSettings;

// Everything one read statement of the narrow table is built from. Names are pasted as configured.
// The tag and source names, range bounds and status values are written as literals, or with
// bindValues as placeholders (bindPlaceholders) for bound values. start and end are ready date
// fragments: the dialect's literals, or placeholders when the statement is prepared once and
// re-executed.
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
    std::optional<double> low; // range bounds, both exclusive; none: no bound
    std::optional<double> high;
    std::string statusCol;                 // the status filter; none in text reads
    std::vector<vb::Variant> statusValues; // statusFilterValues; empty: no status filter
    bool bindValues = false;
    TextQuoting quoting; // how texts written as literals are quoted
};

enum class SampleUse
{
    TimeWeighted, // TWA and the TIME statistics
    Inventory,
};

// A range bound; none for Null, Empty or blank. A bound that is not a number raises 13.
std::optional<double> rangeBound(const vb::Variant& bound);
bool isNoBound(const vb::Variant& bound);
// " AND V > lo AND V < hi" (bracketed for kinds 3, 4, 6), each bound the shape has.
std::string buildRangeCondition(const QueryShape& shape);

// The accepted status values: the list split at every "," (no trimming); none for an empty list.
// With the type "NUMBER" they are numbers (an item that is not a number raises 13), else texts.
std::vector<vb::Variant> statusFilterValues(const std::string& statusType, const std::string& values);
// " and ST IN ('A','B') " (literals) or " and ST IN (?,?) " (bound); "" without a column or values.
std::string BuildStatusFilter(const QueryShape& shape);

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
