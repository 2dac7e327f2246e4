#pragma once

#include "source/SampleWalk.h"
#include "source/SourceHooks.h"
#include "source/SourceQuery.h"

#include "foundation/vb/Variant.h"

#include <string>
#include <vector>

namespace platform::db {
class Connection;
class Recordset;
} // namespace platform::db

namespace source {

// One read of the narrow table: the statement's shape (its date fragments are filled per
// statement), the window in the source's time base and what the messages name.
struct ReadRequest
{
    QueryShape shape;
    vb::VbDate start;
    vb::VbDate end;
    std::string tagAddress;
    vb::Variant deadBand = vb::Variant(vb::Null);
};

// Runs the statements of one statistic on the source connection. Statements are sent with bound
// tags, source names and dates, so that the connection prepares each once and re-executes it for
// every variable and slot of a statistic and table; the level-2 trace shows them with the dialect's
// literals. A failed statement throws (DbError or VbError).
class SourceReader
{
  public:
    SourceReader(platform::db::Connection& connection, const SourceHooks& hooks);

    // A numeric statistic other than RANGE and DIFF: a number, or Null when the window has none.
    vb::Variant number(const ReadRequest& request, const std::string& statistic);
    // FIRST or LAST as trimmed text; Null for a blank value, an empty window or another statistic.
    vb::Variant text(const ReadRequest& request, const std::string& statistic);
    // The newest non-Null value at or before the window start, Null when there is none.
    vb::Variant GetPreviousValue(const ReadRequest& request);

  private:
    platform::db::Recordset run(const ReadRequest& request,
                                std::string (*build)(const QueryShape&, int),
                                int arg,
                                const std::string& tracePrefix);
    vb::Variant
    firstColumn(const ReadRequest& request, std::string (*build)(const QueryShape&, int), int arg, bool reportEmpty);
    std::vector<Sample> samples(const ReadRequest& request, SampleUse use);
    void logNoResults(const ReadRequest& request) const;

    platform::db::Connection& m_connection;
    const SourceHooks& m_hooks;
};

} // namespace source
