/*
 * Sets up a gtest fixture that creates three tables in a scratch database, inserts single rows
 * into them at times on one fixed day, and builds CustomSource engines from a map of settings keys
 * that describes those tables. A Recorder captures the engine's log lines, activity texts and
 * yield count through the hooks given to each engine. A test fills rows with hist, plant or note,
 * makes an engine with engine(), then reads one value with number().
 */
#pragma once

#include "source/CustomSource.h"
#include "source/tests/SourceTestConfig.h"

#include "platform/db/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace source::fixture {

// What the engine wrote and how often it yielded.
struct Recorder
{
    // Each entry holds the text and level passed to the log hook.
    std::vector<std::pair<std::string, int>> lines; // log and activity, in order
    std::vector<std::string> activity;
    // Counts how many times the engine called doEvents.
    int yields = 0;

    // The hook lambdas capture this Recorder's address, so it must stay in place for as long as an
    // engine holds them. The logs hook answers true for every level, so every message reaches log.
    SourceHooks hooks()
    {
        SourceHooks h;
        h.log = [this](const std::string& text, int level) { lines.emplace_back(text, level); };
        h.logs = [](int) { return true; };
        h.activity = [this](const std::string& text, int) { activity.push_back(text); };
        h.doEvents = [this] { ++yields; };
        return h;
    }
    // Searches the log lines for a substring; activity texts are not searched.
    bool logged(const std::string& part) const
    {
        for (const auto& [text, level] : lines) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// A scratch database on the private server with three narrow tables: hist (date, tag, value,
// status), plant (with a source column) and notes (text values). The engine reaches it as a
// MySQL source through the test DSN.
class SourceEngineTest : public platform::db::testing::ScratchDatabaseTest
{
  protected:
    std::string databasePrefix() const override { return "nvx_source_engine"; }

    // When the base setup skips the test, it returns before any table exists.
    void SetUp() override
    {
        ScratchDatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // VAL accepts Null so that hist can store samples with no value.
        cnn().execute("create table hist (TS datetime not null, TAG varchar(64) not null, VAL double null, "
                      "ST varchar(8) null, index hist_tag_ts (TAG, TS))");
        cnn().execute("create table plant (TS datetime not null, SRC varchar(32) not null, TAG varchar(64) not null, "
                      "VAL double null, index plant_tag (TAG, SRC, TS))");
        cnn().execute("create table notes (TS datetime not null, TAG varchar(64) not null, VAL varchar(64) null, "
                      "index notes_tag_ts (TAG, TS))");
    }

    // One sample at "hh:mm[:ss]" on 5 March 2024; no value inserts Null.
    void hist(const char* time, const char* tag, std::optional<double> value, const char* status = "G")
    {
        // The values are passed as parameters, so tags and statuses holding quotes or backslashes
        // are stored exactly as written.
        cnn().execute("insert into hist (TS, TAG, VAL, ST) values (?, ?, ?, ?)",
                      {vb::Variant(day(time)),
                       vb::Variant(tag),
                       value ? vb::Variant(*value) : vb::Variant(vb::Null),
                       vb::Variant(status)});
    }
    void plant(const char* time, const char* source, const char* tag, double value)
    {
        cnn().execute("insert into plant (TS, SRC, TAG, VAL) values (?, ?, ?, ?)",
                      {vb::Variant(day(time)), vb::Variant(source), vb::Variant(tag), vb::Variant(value)});
    }
    void note(const char* time, const char* tag, const char* value)
    {
        cnn().execute("insert into notes (TS, TAG, VAL) values (?, ?, ?)",
                      {vb::Variant(day(time)), vb::Variant(tag), vb::Variant(value)});
    }

    // Kind 7 with three tables: TABLE1 has a status column, TABLE2 has format 2 with a source
    // column, and TABLE3 holds text values. The method is const while scratch() is reached through
    // a const_cast.
    std::map<std::string, std::string> baseKeys() const
    {
        const auto& server = const_cast<SourceEngineTest*>(this)->scratch().server();
        return {{"V58237\\DB_CONN_DBMS_TYPE", "7"},
                {"V58237\\DB_CONN_OLE_DB_PROVIDER", server.dsn},
                {"V58237\\DB_CONN_USERNAME", server.user},
                {"V58237\\DB_CONN_PASSWORD", server.password},
                {"V58237\\DB_CONN_SOURCE", "testhost"},
                {"V58237\\DB_CONN_NAME", "testdb"},
                {"V58237\\DB_CONN_CUSTOMIZATION",
                 "Initial Catalog=" + const_cast<SourceEngineTest*>(this)->scratch().name()},
                {"V58237\\TABLE_COUNT", "3"},
                {"V58237\\TABLE1\\NAME", "hist"},
                {"V58237\\TABLE1\\DATE_COL", "TS"},
                {"V58237\\TABLE1\\TAG_COL", "TAG"},
                {"V58237\\TABLE1\\VALUE_COL", "VAL"},
                {"V58237\\TABLE1\\STATUS_COL", "ST"},
                {"V58237\\TABLE2\\NAME", "plant"},
                {"V58237\\TABLE2\\FORMAT", "2"},
                {"V58237\\TABLE2\\DATE_COL", "TS"},
                {"V58237\\TABLE2\\TAG_COL", "TAG"},
                {"V58237\\TABLE2\\VALUE_COL", "VAL"},
                {"V58237\\TABLE2\\SOURCE_COL", "SRC"},
                {"V58237\\TABLE3\\NAME", "notes"},
                {"V58237\\TABLE3\\DATE_COL", "TS"},
                {"V58237\\TABLE3\\TAG_COL", "TAG"},
                {"V58237\\TABLE3\\VALUE_COL", "VAL"}};
    }

    // An engine over the base keys with some replaced.
    std::unique_ptr<CustomSource> engine(const std::map<std::string, std::string>& overrides = {})
    {
        // Overrides replace keys of the same name and add any key that is new.
        std::map<std::string, std::string> keys = baseKeys();
        for (const auto& [k, v] : overrides) {
            keys[k] = v;
        }
        // The settings lambda captures keys by value, so the engine keeps its own copy after this
        // map goes away.
        return std::make_unique<CustomSource>(m_recorder.hooks(), [keys] { return settingsFrom(keys); });
    }

    // Fields missing from the text stay 0: "10:05" becomes 10:05:00 and "9" becomes 09:00:00.
    static vb::VbDate day(const char* time)
    {
        int h = 0, m = 0, s = 0;
        std::sscanf(time, "%d:%d:%d", &h, &m, &s);
        return vb::makeDate(2024, 3, 5, h, m, s);
    }

    // One variable, one slot: sets everything, validates, reads a number.
    vb::Variant number(CustomSource& e,
                       const char* tag,
                       const char* statistic,
                       const char* from,
                       const char* to,
                       bool* failed = nullptr)
    {
        // The calls follow this order: reset for the next variable, set the statistic and tag,
        // validate, set the window, then read.
        e.PrepareForNextVariable();
        e.SourceStatistic(vb::Variant(statistic));
        e.SourceTag(vb::Variant(tag));
        EXPECT_TRUE(e.Validate()) << tag << " " << statistic;
        e.startdate(day(from));
        e.enddate(day(to));
        // When failed is given, the caller judges the error flag itself; otherwise an error fails
        // the test here.
        bool error = true;
        vb::Variant v = e.GetDoubleResult(error);
        if (failed) {
            *failed = error;
        } else {
            EXPECT_FALSE(error) << tag << " " << statistic;
        }
        return v;
    }

    Recorder m_recorder;
};

} // namespace source::fixture
