/*
 * Checks how the import service's schedule is computed and how its minute timer acts on it. The
 * first two tests build ScheduleSettings from a configuration whose run-control keys were defined
 * and then partly overridden, and check `computeNextWakeUp` for the first wake-up (true) and the
 * ones after it (false), plus the notes written for stored values outside their range. The fixture
 * tests drive a `CommonNTSERVICE` through injected actions and a replaceable clock. Each test sets
 * `now`, calls `MyMinuteTimer_Timer`, and then reads the imports it counted, the sleep lines it
 * logged and the next wake-up.
 */
#include "import/WakeUpSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/CommonNTSERVICE.h"
#include "import/ConfigKeys.h"

using importing::computeNextWakeUp;
using importing::ScheduleSettings;
using vb::makeDate;

namespace {

// A sortable 24-hour form, so each expectation reads as a plain timestamp.
std::string text(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

// Keys not given in values keep the defaults that defineRunControlKeys set up. The lambda reads
// through the same config, so the settings see every override.
ScheduleSettings read(std::map<std::string, std::string> values)
{
    foundation::NVXConfiguration config;
    importing::defineRunControlKeys(config, makeDate(2024, 3, 1));
    for (const auto& [k, v] : values) {
        config.setItem(k, v);
    }
    return ScheduleSettings::read([&](const std::string& k) { return config.item(k); });
}

} // namespace

TEST(WakeUpSchedule, FirstMatchingRuleWins)
{
    using importing::key::DailyHour;
    using importing::key::DailyMinute;
    using importing::key::Hourly;
    using importing::key::HourlyMinute;
    using importing::key::Minutely;
    using importing::key::MinutelyMinute;
    // The seconds are non-zero on purpose. The minutely cases keep them (10:30:15 gives 10:40:15),
    // while the hourly and daily cases land on a whole minute.
    const vb::VbDate now = makeDate(2024, 3, 1, 10, 30, 15);
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> keys;
        vb::VbDate when;
        const char* initial;
        const char* next;
    };
    // Worked example: hourly with the default minute 1 at 10:30:15 starts at 10:01:00 of the
    // current hour, then runs at 11:01:00. "yes" in lower case does not switch hourly on, so the
    // daily default of 00:01 applies. An interval clamped to 1440 minutes puts 10:30:15 a day
    // later.
    const Case cases[] = {
        {"daily 00:01 started 10:30", {{DailyMinute, "1"}}, now, "2024-03-01 00:01:00", "2024-03-02 00:01:00"},
        {"DAILY NO still runs daily",
         {{"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", "NO"}},
         now,
         "2024-03-01 00:01:00",
         "2024-03-02 00:01:00"},
        {"hourly at 1", {{Hourly, "YES"}}, now, "2024-03-01 10:01:00", "2024-03-01 11:01:00"},
        {"hourly tick late in a later hour",
         {{Hourly, "YES"}},
         makeDate(2024, 3, 1, 12, 0, 40),
         "2024-03-01 12:01:00",
         "2024-03-01 13:01:00"},
        {"hourly across midnight",
         {{Hourly, "YES"}, {HourlyMinute, "30"}},
         makeDate(2024, 3, 1, 23, 45),
         "2024-03-01 23:30:00",
         "2024-03-02 00:30:00"},
        {"minutely 10", {{Minutely, "YES"}}, now, "2024-03-01 10:30:15", "2024-03-01 10:40:15"},
        {"hourly wins over minutely",
         {{Hourly, "YES"}, {Minutely, "YES"}},
         now,
         "2024-03-01 10:01:00",
         "2024-03-01 11:01:00"},
        {"yes in lower case is off", {{Hourly, "yes"}}, now, "2024-03-01 00:01:00", "2024-03-02 00:01:00"},
        {"daily 23:59", {{DailyHour, "23"}, {DailyMinute, "59"}}, now, "2024-03-01 23:59:00", "2024-03-02 23:59:00"},
        {"huge and odd numbers are clamped",
         {{Minutely, "YES"}, {MinutelyMinute, "99999999999999"}},
         now,
         "2024-03-01 10:30:15",
         "2024-03-02 10:30:15"},
        {"a negative interval is the default, as the form shows it",
         {{Minutely, "YES"}, {MinutelyMinute, "-5"}},
         now,
         "2024-03-01 10:30:15",
         "2024-03-01 10:40:15"},
        {"not a number keeps the default",
         {{DailyHour, "x"}, {DailyMinute, ""}},
         now,
         "2024-03-01 00:01:00",
         "2024-03-02 00:01:00"},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output, since all cases share one test.
        SCOPED_TRACE(c.name);
        const ScheduleSettings s = read(c.keys);
        // true asks for the first wake-up after a start; false asks for the one after a run.
        EXPECT_EQ(text(computeNextWakeUp(s, true, c.when)), c.initial);
        EXPECT_EQ(text(computeNextWakeUp(s, false, c.when)), c.next);
    }
}

TEST(WakeUpSchedule, StoredValuesOutsideTheirRangeAreNamedWithTheValueUsed)
{
    struct Case
    {
        const char* key;
        const char* stored;
        const char* note; // nullptr: read as stored, no note
    };
    // Each expected note is this full key path, a space, then the note text.
    const std::string base = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\";
    // 0 and 1440 are the range's own bounds, so they are read without a note. Surrounding spaces
    // in " 30 " are accepted silently too.
    const Case cases[] = {
        {"MINUTELY_MINUTE", "-5", "holds \"-5\", outside 0 to 1440: 10 is used."},
        {"MINUTELY_MINUTE", "0", nullptr},
        {"MINUTELY_MINUTE", "1440", nullptr},
        {"MINUTELY_MINUTE", "1441", "holds \"1441\", outside 0 to 1440: 1440 is used."},
        {"HOURLY_MINUTE", "75", "holds \"75\", outside 0 to 59: 59 is used."},
        {"DAILY_HOUR", "-1", "holds \"-1\", outside 0 to 23: 0 is used."},
        {"DAILY_HOUR", "late", "holds \"late\", which is not a number: 0 is used."},
        {"DAILY_MINUTE", " 30 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored);
        foundation::NVXConfiguration config;
        importing::defineRunControlKeys(config, makeDate(2024, 3, 1));
        config.setItem(base + c.key, c.stored);
        std::vector<std::string> notes;
        // Passing a vector collects one note for each value that was replaced.
        ScheduleSettings::read([&](const std::string& k) { return config.item(k); }, &notes);
        if (c.note) {
            EXPECT_EQ(notes, std::vector<std::string>{base + c.key + " " + c.note});
        } else {
            // gtest evaluates the streamed message only when the check fails, that is when notes
            // is non-empty, so front() is then valid.
            EXPECT_TRUE(notes.empty()) << notes.front();
        }
    }
}

namespace {

// A service window whose actions record what the tick did.
struct ServiceFixture : ::testing::Test
{
    // Defaults to a run every 10 minutes. The item action reads this map as the configuration
    // tree.
    std::map<std::string, std::string> keys{{importing::key::Minutely, "YES"}, {importing::key::MinutelyMinute, "10"}};
    vb::VbDate now = makeDate(2024, 3, 1, 10, 30);
    bool readOk = true;
    // Merged into keys on each readConfig, and only while readOk holds.
    std::map<std::string, std::string> file; // what the next re-read brings into the tree
    int imports = 0;
    std::vector<std::string> sleepLines;
    std::function<void()> duringImport;
    bool folderOurs = true; // what the run guard answers
    std::unique_ptr<importing::CommonNTSERVICE> service;

    void SetUp() override
    {
        // The service's date arithmetic reads this clock, so the tests move time by assigning
        // `now`.
        vb::setClock([this] { return now; });
        importing::CommonNTSERVICE::Actions a;
        a.readConfig = [this] {
            if (readOk) {
                for (const auto& [k, v] : file) {
                    keys[k] = v;
                }
            }
            return readOk;
        };
        a.applyVerbosity = [] {};
        a.runImport = [this] {
            ++imports;
            if (duringImport) {
                duringImport();
            }
        };
        a.item = [this](const std::string& k) {
            auto it = keys.find(k);
            return it == keys.end() ? std::string() : it->second;
        };
        a.logSleep = [this](const std::string& line) { sleepLines.push_back(line); };
        a.mayGoOn = [this] { return folderOurs; };
        // Form_Load runs only after every action is set, since the service holds the actions from
        // construction.
        service = std::make_unique<importing::CommonNTSERVICE>(a);
        service->Form_Load();
    }
    // Clears the injected clock, which captures this fixture's `this`, before the fixture is
    // destroyed.
    void TearDown() override { vb::setClock({}); }
};

} // namespace

TEST_F(ServiceFixture, FirstTickImportsAtOnceAndLogsTheNextWakeUp)
{
    // The first tick runs at once. The next wake-up is 10:30 + 10 minutes, logged in
    // month/day/year order.
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(imports, 1);
    ASSERT_EQ(sleepLines.size(), 1u);
    EXPECT_EQ(sleepLines[0], "Going to Sleep mode. Will next wake up at : 03/01/2024 10:40:00");
    // One second short of 10:40, so the tick must not run.
    now = makeDate(2024, 3, 1, 10, 39, 59);
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(imports, 1) << "not due yet";
    now = makeDate(2024, 3, 1, 10, 40, 0);
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(imports, 2);
    EXPECT_FALSE(service->busy());
}

TEST_F(ServiceFixture, TickDuringAnImportIsSwallowed)
{
    // A tick that arrives while runImport is still running must do nothing: no second import and
    // no second sleep line.
    duringImport = [this] { service->MyMinuteTimer_Timer(); };
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(sleepLines.size(), 1u);
}

TEST_F(ServiceFixture, UnreadableConfigurationSkipsTheRunButAdvancesTheWakeUp)
{
    // A failed re-read skips the import and the log line, yet the wake-up still moves to 10:40, so
    // the next tick before then does not run.
    readOk = false;
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(imports, 0);
    EXPECT_TRUE(sleepLines.empty());
    EXPECT_EQ(text(service->nextWakeUp()), "2024-03-01 10:40:00");
}

TEST_F(ServiceFixture, ScheduleSavedBetweenRunsCountsForTheVeryNextWakeUp)
{
    // 30 lands in the file after the first run. The re-read at 10:40 brings it in before the next
    // wake-up is computed, giving 10:40 + 30 = 11:10.
    service->MyMinuteTimer_Timer(); // next 10:40
    file[importing::key::MinutelyMinute] = "30";
    now = makeDate(2024, 3, 1, 10, 40);
    service->MyMinuteTimer_Timer();
    EXPECT_EQ(text(service->nextWakeUp()), "2024-03-01 11:10:00") << "computed after the re-read";
    ASSERT_EQ(sleepLines.size(), 2u);
    EXPECT_EQ(sleepLines[1], "Going to Sleep mode. Will next wake up at : 03/01/2024 11:10:00");
}

TEST_F(ServiceFixture, AnIntervalOutsideItsRangeIsLoggedOnceAndRunsAsTheFormShowsIt)
{
    struct Lines : foundation::ActivitySink
    {
        std::vector<std::string> lines;
        void addActivityLine(const std::string& text) override { lines.push_back(text); }
    } activity;
    // Captures activity lines so the warning can be counted. It is reset before the assertions so
    // no later code writes into this local sink.
    foundation::setActivitySink(&activity);
    file[importing::key::MinutelyMinute] = "-5";
    service->MyMinuteTimer_Timer(); // the re-read brings -5 in; the next wake-up uses it
    now = makeDate(2024, 3, 1, 10, 40);
    // Each later tick re-reads -5 again, yet the warning must appear once in all, and the schedule
    // must step 10:40, 10:50, 11:00.
    service->MyMinuteTimer_Timer();
    now = makeDate(2024, 3, 1, 10, 50);
    service->MyMinuteTimer_Timer();
    foundation::setActivitySink(nullptr);
    EXPECT_EQ(text(service->nextWakeUp()), "2024-03-01 11:00:00") << "every 10 minutes, not every 0";
    const std::string warning =
        "WARNING : OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE holds \"-5\", outside 0 to 1440: 10 is used.";
    EXPECT_EQ(std::count(activity.lines.begin(), activity.lines.end(), warning), 1) << "said once, not at each wake-up";
}

TEST_F(ServiceFixture, AServiceWhoseFolderIsNoLongerItsOwnEndsBeforeOrAfterTheRunAndRunsNoMore)
{
    struct Case
    {
        const char* name;
        bool beforeTheTick; // else during the import
        int imports;
    };
    // In the first case the guard refuses at the tick, so nothing is imported. In the second it
    // agrees at the tick and is flipped during the import, so one import runs and then the service
    // ends.
    const Case cases[] = {{"found at a tick", true, 0}, {"found by the run", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = makeDate(2024, 3, 1, 10, 30);
        // SetUp runs again for each case to build a fresh service at 10:30. The counters are reset
        // by hand because the fixture object is reused.
        SetUp();
        imports = 0;
        sleepLines.clear();
        folderOurs = !c.beforeTheTick;
        duringImport = [this] { folderOurs = false; };
        int ends = 0;
        // Counts serviceEnded signals; exactly one is expected for each service.
        QObject::connect(service.get(), &importing::CommonNTSERVICE::serviceEnded, [&] { ++ends; });
        service->MyMinuteTimer_Timer();
        EXPECT_TRUE(service->ended());
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(imports, c.imports);
        EXPECT_TRUE(sleepLines.empty()) << "no wake-up is announced for a service that ends";
        // A later tick, past any wake-up, must neither import again nor signal the end a second
        // time.
        now = makeDate(2024, 3, 1, 11, 0);
        service->MyMinuteTimer_Timer();
        EXPECT_EQ(imports, c.imports);
        EXPECT_EQ(ends, 1);
    }
}
