#include "source/CustomSource.h"

#include "source/tests/SourceEngineFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <gtest/gtest.h>

using namespace source;
using source::fixture::SourceEngineTest;

namespace {

const char* const NoBackslashEscapes = "SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_BACKSLASH_ESCAPES')";

} // namespace

class SessionQuoting : public SourceEngineTest
{
  protected:
    // The newest line the engine wrote that starts with prefix, without the prefix.
    std::string lastTrace(const std::string& prefix) const
    {
        for (auto it = m_recorder.lines.rbegin(); it != m_recorder.lines.rend(); ++it) {
            if (it->first.rfind(prefix, 0) == 0) {
                return it->first.substr(prefix.size());
            }
        }
        ADD_FAILURE() << "no line " << prefix;
        return "";
    }

    // What a client whose session has the same mode reads with the traced text.
    double replay(const std::string& sql, bool noBackslashEscapes)
    {
        const vb::Variant saved = *cnn().firstValue("select @@sql_mode", {});
        if (noBackslashEscapes) {
            cnn().execute(NoBackslashEscapes);
        }
        // Run as text, not prepared: a statement prepared under the other mode would keep its reading.
        platform::db::Recordset rs;
        rs.open(sql, cnn());
        const double value = rs.eof() ? -1 : vb::CDbl(rs.value(0));
        rs.close();
        cnn().execute("SET SESSION sql_mode=?", {saved});
        return value;
    }
};

TEST_F(SessionQuoting, StatusValuesAndTracesReadExactlyTheirOwnRowsUnderEverySqlMode)
{
    // One row per status. The last three are what the accepted ones name when a backslash is doubled
    // for a server that does not take it as an escape.
    struct Row
    {
        const char* status;
        double value;
    };
    const Row rows[] = {{"O'K", 1},
                        {"a\\b", 2},
                        {"a\\'b", 4},
                        {"B?'\\", 8},
                        {"G", 16},
                        {"a\\\\b", 100},
                        {"a\\\\'b", 200},
                        {"B?'\\\\", 400}};
    int minute = 10;
    for (const Row& r : rows) {
        hist(("10:" + std::to_string(minute++)).c_str(), "ST1", r.value, r.status);
    }
    // The filter tag's value before the window, and a tag a doubled backslash would name instead.
    hist("09:50", "F\\'1", 1.0);
    hist("09:51", "F\\\\'1", 7.0);

    for (const bool noBackslash : {false, true}) {
        SCOPED_TRACE(noBackslash ? "NO_BACKSLASH_ESCAPES" : "default sql_mode");
        auto e = engine({{"V58237\\DB_CONN_CUSTOMIZATION",
                          "Initial Catalog=" + scratch().name() +
                              (noBackslash ? std::string(";InitStmt=") + NoBackslashEscapes : "")},
                         {"V58237\\STATUS_VALUES", "O'K,a\\b,a\\'b,B?'\\"}});
        const vb::Variant total = number(*e, "ST1", "TOTAL", "10:00", "11:00");
        EXPECT_EQ(vb::CDbl(total), 15.0);
        EXPECT_EQ(replay(lastTrace("EXECUTING SQL: "), noBackslash), 15.0);

        e->FilterTag(vb::Variant("F\\'1"));
        e->FilterOp(vb::Variant("="));
        e->FilterValue(vb::Variant(1.0));
        EXPECT_EQ(vb::CDbl(number(*e, "ST1", "TOTAL", "10:00", "11:00")), 731.0);
        EXPECT_EQ(replay(lastTrace("Filtering: LookUpLastValue: "), noBackslash), 1.0);
    }
}
