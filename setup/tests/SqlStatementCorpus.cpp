// Writes, as one JSON array on standard output, every statement the source engine and the source
// forms build for each source kind over a small matrix of tables, statistics and filters: the texts
// as sent (values bound) and as traced (values as literals). check_sql_dialects.py parses each with
// the SQL parser of its database.
#include "setup/DBSourceConn.h"

#include "source/FilterQuery.h"
#include "source/SourceQuery.h"
#include "source/SourceReader.h"
#include "source/SourceStatement.h"
#include "source/SqlDialect.h"
#include "source/tests/SourceTestConfig.h"

#include "foundation/vb/VbDate.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace source;

// Texts a wrong quoting rule would read as something else.
const char* const HostileTag = "x' or '1'='1";
// The backslash before the quote means a session that reads "\" as an escape and one that does not
// would end the literal at different places, so a quoting rule that does not match the session
// shows up in the parse.
const char* const HostileSource = "A\\'B";
const char* const HostileFilterTag = "F\\'1";
// Each status mixes a quote, a backslash or a question mark; a question mark that escaped its
// literal would read as a parameter marker.
const std::vector<std::string> HostileStatuses = {"O'K", "a\\b", "B?'\\"};

std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Streams the array as it goes: each add prints one element on its own line, opening with "["
// before the first element and "," before each later one. end must be called last to close the
// array, and prints "[]" when nothing was added.
class Corpus
{
  public:
    // A statement of the kind. parameters: how many values are bound to it (0 for a text with none).
    // literals: texts that must read back as string literals of the statement. backslashEscapes:
    // whether the session reading it takes "\" as an escape.
    void add(int kind,
             const std::string& name,
             const std::string& sql,
             size_t parameters,
             const std::vector<std::string>& literals = {},
             bool backslashEscapes = false,
             const char* role = "")
    {
        // Joins the literals into the body of a JSON array, with a comma only between entries.
        std::string texts;
        for (const std::string& t : literals) {
            texts += (texts.empty() ? "" : ",") + json(t);
        }
        // m_count++ both picks the element's leading character and counts the elements for end.
        std::printf("%s{\"kind\":%d,\"name\":%s,\"sql\":%s,\"parameters\":%zu,\"literals\":[%s],"
                    "\"backslashEscapes\":%s,\"role\":%s}\n",
                    m_count++ ? "," : "[",
                    kind,
                    json(name).c_str(),
                    json(sql).c_str(),
                    parameters,
                    texts.c_str(),
                    backslashEscapes ? "true" : "false",
                    json(role).c_str());
    }
    void end() { std::printf(m_count ? "]\n" : "[]\n"); }

  private:
    int m_count = 0;
};

// The one narrow table every statement of the corpus reads (QueryShape or FilterQueryShape).
template <class Shape> void layOut(Shape& s, int kind, bool withSource)
{
    // The owner prefix includes its dot, so builders append the table name directly; the source
    // column is named even when hasSourceColumn is false, so the flag alone decides whether it is
    // used.
    s.dbmsType = kind;
    s.hasSourceColumn = withSource;
    s.ownerPrefix = "OPS.";
    s.table = "HIST";
    s.dateCol = "TS";
    s.tagCol = "TAG";
    s.valueCol = "VAL";
    s.sourceCol = "SRC";
}

// The session rules a statement of the kind may be traced under.
std::vector<TextQuoting> quotingsOf(int kind)
{
    // A MySQL session may or may not read "\" as an escape, so each trace of that kind is written
    // under both rules; every other kind is traced once, under the quoting its dialect gives.
    if (kind == dbms::MySql) {
        return {{.backslashEscapes = true}, {.backslashEscapes = false}};
    }
    return {dialectQuoting(kind)};
}

// Statuses are held as a list and joined with commas for statusFilterValues; statusType decides
// whether they appear as string literals in the trace.
struct FilterCase
{
    const char* name;
    std::optional<double> low;
    std::optional<double> high;
    const char* statusType;
    std::vector<std::string> statuses;
};

void engineReads(Corpus& corpus, int kind)
{
    // No filter at all, both bounds with the hostile text statuses, and a high bound alone with a
    // numeric status, which is not expected back as a string literal.
    const FilterCase filters[] = {
        {"unfiltered", std::nullopt, std::nullopt, "TEXT", {}},
        {"range and text statuses", -1.5, 10, "TEXT", HostileStatuses},
        {"high bound and a number status", std::nullopt, 1e-5, "NUMBER", {"3"}},
    };
    struct Read
    {
        const char* name;
        SourceStatements::Builder build;
        int arg;
    };
    // The same builder appears with several arguments, so the name, not the builder, tells the
    // rows apart in the output.
    const Read reads[] = {{"average", reads::aggregate, 0},
                          {"minimum", reads::aggregate, 1},
                          {"maximum", reads::aggregate, 2},
                          {"total", reads::aggregate, 3},
                          {"first", reads::firstLast, 1},
                          {"last", reads::firstLast, 0},
                          {"time-weighted samples", reads::samples, static_cast<int>(SampleUse::TimeWeighted)},
                          {"inventory samples", reads::samples, static_cast<int>(SampleUse::Inventory)},
                          {"previous value", reads::previous, 0}};
    // One SourceStatements serves every read of the kind; find is asked by builder, argument and
    // shape, and returns the text with the keys whose values get bound.
    SourceStatements statements;
    for (const bool withSource : {false, true}) {
        for (const FilterCase& f : filters) {
            ReadRequest r;
            QueryShape& s = r.shape;
            layOut(s, kind, withSource);
            s.tag = HostileTag;
            s.sourceName = HostileSource;
            s.low = f.low;
            s.high = f.high;
            s.statusCol = "ST";
            std::string list;
            for (const std::string& status : f.statuses) {
                list += (list.empty() ? "" : ",") + status;
            }
            // The status column and its filter values are set for every case, so the unfiltered
            // case differs from the others only in its empty list.
            s.statusValues = statusFilterValues(f.statusType, list);
            r.start = vb::makeDate(2024, 3, 5, 10, 0, 0);
            r.end = vb::makeDate(2024, 3, 5, 11, 0, 0);
            for (const Read& read : reads) {
                const std::string name = std::string(read.name) + (withSource ? ", source column, " : ", ") + f.name;
                const SourceStatements::Text& text = statements.find(read.build, read.arg, s);
                // The bound form declares as many parameters as boundValues yields for its keys,
                // so the checker can match them against the statement's placeholders.
                corpus.add(kind, name + ", bound", text.sql, boundValues(text.keys, r).size());
                // Each trace must show the tag as a literal, the source when the table has its
                // column, and text statuses for every read except the previous value, which is not
                // expected to carry them.
                std::vector<std::string> literals = {HostileTag};
                if (withSource) {
                    literals.push_back(HostileSource);
                }
                if (read.build != reads::previous && std::string(f.statusType) == "TEXT") {
                    literals.insert(literals.end(), f.statuses.begin(), f.statuses.end());
                }
                // Traces have their values written inline, so they declare no parameters.
                for (const TextQuoting& q : quotingsOf(kind)) {
                    corpus.add(kind,
                               name + ", traced",
                               traceText(r, read.build, read.arg, q),
                               0,
                               literals,
                               q.backslashEscapes);
                }
            }
        }
    }
}

void filteredReads(Corpus& corpus, int kind)
{
    const vb::VbDate start = vb::makeDate(2024, 3, 5, 10, 0, 0);
    const vb::VbDate end = vb::makeDate(2024, 3, 5, 11, 0, 0);
    for (const bool withSource : {false, true}) {
        for (const char* statistic : {"AVERAGE", "MAXIMUM", "MINIMUM"}) {
            FilterQueryShape s;
            layOut(s, kind, withSource);
            s.sourceTag = HostileTag;
            s.sourceName = HostileSource;
            s.filterTag = HostileFilterTag;
            s.filterSource = HostileSource;
            s.statistic = statistic;
            const std::string name = std::string(statistic) + (withSource ? ", source column" : "");
            // The historian's minute table has no source column: its statement names no source.
            std::vector<std::string> literals = {HostileTag, HostileFilterTag};
            if (withSource && kind != dbms::Ip21) {
                literals.push_back(HostileSource);
            }
            // The bound minute join declares no literals; the "minutes" role marks both of its
            // forms for the checker.
            const BoundStatement minutes = boundMinuteQuery(s, start, end);
            corpus.add(
                kind, "minute join, " + name + ", bound", minutes.sql, minutes.parameters.size(), {}, false, "minutes");
            const BoundStatement seed = boundSeedQuery(s, start);
            // A kind whose seed builder returns an empty text has no seed statement, and both its
            // bound and traced forms are skipped.
            if (!seed.sql.empty()) {
                corpus.add(kind, "seed, " + name + ", bound", seed.sql, seed.parameters.size());
            }
            for (const TextQuoting& q : quotingsOf(kind)) {
                corpus.add(kind,
                           "minute join, " + name + ", traced",
                           minuteQueryTrace(s, start, end, q),
                           0,
                           literals,
                           q.backslashEscapes,
                           "minutes");
                if (!seed.sql.empty()) {
                    // Unlike the minute join, the seed trace is expected to name the filter tag
                    // but not the source tag, and it keeps the source for every kind with a source
                    // column.
                    std::vector<std::string> seedLiterals = {HostileFilterTag};
                    if (withSource) {
                        seedLiterals.push_back(HostileSource);
                    }
                    corpus.add(kind,
                               "seed, " + name + ", traced",
                               seedQueryTrace(s, start, q),
                               0,
                               seedLiterals,
                               q.backslashEscapes);
                }
            }
        }
    }
}

void probes(Corpus& corpus, int kind)
{
    // Four settings per kind (top TRUE or FALSE, owner empty or OPS) over a single table HIST.
    for (const char* top : {"TRUE", "FALSE"}) {
        for (const char* owner : {"", "OPS"}) {
            const SourceSettings settings = fixture::settingsFrom({{"V58237\\DB_CONN_DBMS_TYPE", std::to_string(kind)},
                                                                   {"V58237\\CONNECTION_ALIVE_STRATEGY_TOP", top},
                                                                   {"V58237\\TABLE_COUNT", "1"},
                                                                   {"V58237\\TABLE1\\NAME", "HIST"},
                                                                   {"V58237\\TABLE1\\OWNER", owner}});
            const std::optional<std::string> probe = buildProbeQuery(settings);
            // buildProbeQuery returns nothing for some settings; those add no entry.
            if (probe) {
                corpus.add(kind, std::string("alive probe, top ") + top + ", owner '" + owner + "'", *probe, 0);
            }
        }
    }
}

void discovery(Corpus& corpus, int kind)
{
    namespace sql = setup::probe_sql;
    // The distinct-tag statements embed the cutoff literal of their own kind, so the literal's
    // syntax is checked in context.
    const vb::VbDate cutoff = vb::makeDate(2024, 3, 5, 14, 7, 9);
    const vb::VbDate now = vb::makeDate(2024, 3, 5, 12, 0, 0);
    for (const char* owner : {"", "OPS"}) {
        const std::string on = std::string(", owner '") + owner + "'";
        const std::string newest = sql::newestStamp(kind, owner, "HIST", "TS");
        // An empty text means the kind has no newest-stamp statement, and no entry is added.
        if (!newest.empty()) {
            corpus.add(kind, "newest stamp" + on, newest, 0);
        }
        for (const int format : {1, 2}) {
            corpus.add(
                kind,
                "distinct tags, format " + std::to_string(format) + on,
                sql::distinctTags(kind, format, owner, "HIST", "TAG", "SRC", "TS", sql::cutoffLiteral(kind, cutoff)),
                0);
        }
        // With empty source and status names, the mapping check lists only the stamp, tag and
        // value columns.
        corpus.add(kind, "mapping" + on, sql::mapping(kind, owner, "HIST", "TS", "TAG", "VAL", "", "", now), 0);
        corpus.add(kind,
                   "mapping, source and status" + on,
                   sql::mapping(kind, owner, "HIST", "TS", "TAG", "VAL", "SRC", "ST", now),
                   0);
    }
}

} // namespace

int main()
{
    Corpus corpus;
    // Covers every integer kind from dbms::Oracle through dbms::MySql, running all four groups for
    // each.
    for (int kind = source::dbms::Oracle; kind <= source::dbms::MySql; ++kind) {
        engineReads(corpus, kind);
        filteredReads(corpus, kind);
        probes(corpus, kind);
        discovery(corpus, kind);
    }
    // Closes the array only after every kind has written its statements.
    corpus.end();
    return 0;
}
