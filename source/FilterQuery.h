#pragma once

#include "source/SourceStatement.h"
#include "source/SqlDialect.h"

#include "foundation/vb/VbDate.h"

#include <string>

namespace source {

// The narrow table and the two tags of a conditional statistic.
struct FilterQueryShape
{
    int dbmsType = 2;
    bool hasSourceColumn = false;
    std::string ownerPrefix; // written directly before the table name (kinds 1, 2, 7)
    std::string table;
    std::string dateCol;
    std::string tagCol;
    std::string valueCol;
    std::string sourceCol;
    std::string sourceTag; // tag name of the source tag
    std::string sourceName;
    std::string filterTag; // tag name of the filter tag
    std::string filterSource;
    std::string statistic;   // "MAXIMUM" and "MINIMUM" aggregate by MAX and MIN, the rest by AVG
    bool bindValues = false; // tags and source names as placeholders for bound values
    TextQuoting quoting;     // how texts written as literals are quoted
};

// One row per minute of the source tag: minute key, the source's aggregate (savg) and the filter
// tag's aggregate in that minute (favg, Null without a filter sample). start and end are ready
// date fragments. The rows are sorted by time on the client.
std::string buildMinuteQuery(const FilterQueryShape& shape, const std::string& start, const std::string& end);

// The filter tag's newest value before start; "" for the kinds that have no such statement (3 to 6).
std::string buildSeedQuery(const FilterQueryShape& shape, const std::string& start);

// The two statements as sent: tags, source names and window dates bound. The seed's text is "" for
// the kinds that have none.
BoundStatement boundMinuteQuery(const FilterQueryShape& shape, vb::VbDate start, vb::VbDate end);
BoundStatement boundSeedQuery(const FilterQueryShape& shape, vb::VbDate before);
// The same as a client would run them: the kind's date literals, texts quoted by the session's rule.
std::string
minuteQueryTrace(const FilterQueryShape& shape, vb::VbDate start, vb::VbDate end, const TextQuoting& quoting);
std::string seedQueryTrace(const FilterQueryShape& shape, vb::VbDate before, const TextQuoting& quoting);

} // namespace source
