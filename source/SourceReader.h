#pragma once

#include "source/SampleWalk.h"
#include "source/SourceHooks.h"
#include "source/SourceQuery.h"

#include "foundation/vb/Variant.h"

#include <functional>
#include <optional>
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

// Statement texts already built, per builder and statement shape, so that a read per slot builds
// and binds no text: the bound text and the key of each of its parameters.
class SourceStatements
{
  public:
    using Builder = std::string (*)(const QueryShape&, int);
    struct Text
    {
        std::string sql;
        std::vector<char> keys;
    };
    // The shape's dates, texts, bounds and status values do not matter, only which of them it has:
    // they are bound.
    const Text& find(Builder build, int arg, const QueryShape& shape);
    // Room for one read's bound values, reused by every read.
    std::vector<vb::Variant>& values() { return m_values; }

  private:
    struct Entry
    {
        Builder build;
        int arg;
        QueryShape shape;
        Text text;
    };
    // A few: one per statistic part, table and filter layout; the oldest goes first.
    static constexpr size_t Limit = 16;
    std::vector<Entry> m_entries;
    std::vector<vb::Variant> m_values;
};

// The builders behind the reader's statements, the int choosing the variant of the family.
namespace reads {
std::string aggregate(const QueryShape& shape, int function); // 0 Avg, 1 Min, 2 Max, 3 Sum
std::string firstLast(const QueryShape& shape, int first);    // 1 FIRST, 0 LAST
std::string samples(const QueryShape& shape, int use);        // a SampleUse
std::string previous(const QueryShape& shape, int);
} // namespace reads

// The values of a bound text's markers for one read, in marker order.
std::vector<vb::Variant> boundValues(const std::vector<char>& keys, const ReadRequest& request);
void boundValues(const std::vector<char>& keys, const ReadRequest& request, std::vector<vb::Variant>& values);
// The statement as a client would run it: the dialect's date literals, the texts quoted by the rule
// of the session the read runs on.
std::string traceText(const ReadRequest& request, SourceStatements::Builder build, int arg, const TextQuoting& quoting);

// Runs the statements of one statistic on the source connection. Statements are sent with bound
// tags, source names and dates, so that the connection prepares each once and re-executes it for
// every variable and slot of a statistic and table; the level-2 trace shows them as traceText. A
// failed statement throws (DbError or VbError).
class SourceReader
{
  public:
    using QuotingRule = std::function<TextQuoting()>;
    // Texts built here are kept in statements when given, so they outlive this reader. The trace
    // asks quoting for the session's rule, only when it is written; without it the dialect's.
    SourceReader(platform::db::Connection& connection,
                 const SourceHooks& hooks,
                 SourceStatements* statements = nullptr,
                 QuotingRule quoting = {});

    // A numeric statistic other than RANGE and DIFF: a number, or Null when the window has none.
    vb::Variant number(const ReadRequest& request, const std::string& statistic);
    // FIRST or LAST as trimmed text; Null for a blank value, an empty window or another statistic. Text
    // reads are not restricted by status: their requests carry no status values.
    vb::Variant text(const ReadRequest& request, const std::string& statistic);
    // The newest non-Null value at or before the window start, Null when there is none.
    vb::Variant GetPreviousValue(const ReadRequest& request);

  private:
    // The bound text of the builder's statement and its values for this window.
    const SourceStatements::Text& statement(const ReadRequest& request,
                                            SourceStatements::Builder build,
                                            int arg,
                                            const std::string& tracePrefix,
                                            std::vector<vb::Variant>& parameters);
    // The first value of the statement's first row; none without rows.
    std::optional<vb::Variant>
    first(const ReadRequest& request, SourceStatements::Builder build, int arg, const std::string& tracePrefix);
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
    SourceStatements* m_statements;
    QuotingRule m_quoting;
    SourceStatements m_own; // when no statements were given
};

} // namespace source
