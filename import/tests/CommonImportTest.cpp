/*
 * Drives the shared import loop through fakes and checks what it writes, logs, waits for and owes.
 * FakeCatalogue walks the facilities and variables and records every last run stored. FakeSource
 * answers reads from a script keyed by slot start and can fail reads in set ways. FakeWriter logs
 * each write into one WriterLog, which outlives the writer of any facility. The fixture installs
 * these through global services: a temporary config file, an activity sink, service mode, the
 * source factory and a sleep hook. Tests check the activity lines, the recorded sleeps, the
 * engine's counters and the retry points saved under VARIABLE_RETRY.
 */
#include "import/CommonImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "platform/xml/XmlDocumentElement.h"

using namespace importing;
using vb::makeDate;
using vb::Variant;
using vb::VbDate;

namespace {

// Captures every activity line; count matches whole lines, while has matches a prefix, since many
// lines end in values the test does not fix.
struct Lines : foundation::ActivitySink
{
    std::vector<std::string> all;
    void addActivityLine(const std::string& text) override { all.push_back(text); }
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& l : all) {
            n += l == text;
        }
        return n;
    }
    // rfind from position 0 only matches at the start, so this is a starts-with test.
    bool has(const std::string& prefix) const
    {
        for (const auto& l : all) {
            if (l.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

// Answers from a script per slot start: a value, or a failed read.
struct FakeSource : SourceEngine
{
    std::map<std::string, Variant> values; // "yyyy-mm-dd hh:nn" of the window start
    int failuresLeft = 0;                  // the next reads that fail
    std::set<std::string> broken;          // "tag yyyy-mm-dd hh:nn": reads whose statement fails, the source answering
    bool answers = false;                  // whether the source answered the last failed read
    bool refuses = false;                  // the source answers the failing reads with an error of its own
    int destroyed = 0;
    int reads = 0;
    bool hold = true;
    bool valid = true;
    std::string unusable; // the source settings' complaint, if any
    VbDate start;
    std::string tag;
    void startdate(VbDate d) override { start = d; }
    void enddate(VbDate) override {}
    void SourceTag(const std::string& t) override { tag = t; }
    void SourceStatistic(const std::string&) override {}
    void FilterTag(const std::string&) override {}
    void FilterOp(const std::string&) override {}
    void FilterValue(const Variant&) override {}
    void HighRangeFilter(const Variant&) override {}
    void LowRangeFilter(const Variant&) override {}
    void DeadBand(const Variant&) override {}
    void PrepareForNextFacility(double, double, double) override { hold = true; }
    void PrepareForNextVariable() override {}
    bool Validate() override { return valid; }
    std::string ValidationReason() const override { return valid ? "" : "Validation Error : the reason"; }
    // Checks run in order: a read listed in broken fails with the source still answering, then a
    // scripted connection failure, then the value lookup. An unscripted slot reads as Null.
    Variant GetDoubleResult(bool& failed) override
    {
        ++reads;
        // The slot key uses the start last set, so each read answers for its own window.
        const std::string slot = vb::FormatDate(start, "yyyy-mm-dd hh:nn");
        answers = broken.count(tag + " " + slot) != 0;
        if (answers) {
            failed = true;
            return Variant();
        }
        if (failuresLeft > 0) {
            --failuresLeft;
            failed = true;
            return Variant();
        }
        failed = false;
        auto it = values.find(slot);
        Variant v = it == values.end() ? Variant(vb::Null) : it->second;
        // Only a non-null value clears hold, so HoldLastRundate stays true for a facility that has
        // read nothing but Null or missing slots.
        if (!v.isNull()) {
            hold = false;
        }
        return v;
    }
    Variant GetTextResult(bool& failed) override { return GetDoubleResult(failed); }
    void DestroyConnection() override { ++destroyed; }
    std::string LogCustomSourceQuery() override { return "query"; }
    bool HoldLastRundate() const override { return hold; }
    std::string unusableSetting() override { return unusable; }
    // Reports the connection as alive only after a failure from the broken set, which tells the
    // engine that the read itself failed and not the link.
    bool ConnectionAlive() override { return answers; }
    bool LastReadRefused() override { return refuses; }
    std::string LastReadError() const override
    {
        // Refused or broken reads give the source's own error; a plain connection loss gives the
        // lost-server text that the retry lines quote.
        return refuses || answers ? "Unknown column 'val'" : "server has gone away";
    }
};

struct Written
{
    std::string facility;
    int32_t id;
    std::string stamp;
    double value;
    std::string text;
};

// Shared by every writer the engine creates, so scripted failures and drop counts carry across
// reconnects and facilities.
struct WriterLog
{
    std::vector<Written> writes;
    int failuresLeft = 0;
    bool refuses = false; // the target answers the failing writes with an error of its own
    bool holdsUp = false; // the failing writes are not sent: an earlier given-up write's end is unconfirmed
    int destroyed = 0;
};

// The engine makes one writer per facility; each records its facility so tests can tell which
// facility wrote.
struct FakeWriter : ValueWriter
{
    WriterLog& log;
    std::string facility;
    bool testMode;
    WriteOutcome last;
    FakeWriter(WriterLog& l, std::string f, bool t)
        : log(l)
        , facility(std::move(f))
        , testMode(t)
    {
    }
    // A scripted failure is used up and returns false without logging a write. A write that
    // succeeds records its slot as minute text and its value and text as given.
    bool write(const CommonTypeVarRec& rec, VbDate date, double value, const std::string& text) override
    {
        if (log.failuresLeft > 0) {
            --log.failuresLeft;
            return false;
        }
        // The outcome's first field is false in test mode.
        last = {!testMode, true, false, date};
        log.writes.push_back({facility, rec.gID(), vb::FormatDate(date, "yyyy-mm-dd hh:nn"), value, text});
        return true;
    }
    WriteOutcome outcome() const override { return last; }
    void DestroyConnection() override { ++log.destroyed; }
    bool refused() override { return log.refuses; }
    bool heldUp() override { return log.holdsUp; }
    std::string lastError() const override
    {
        // The error text depends on which failure is scripted: refused first, then held up, else a
        // lost connection.
        return log.refuses ? "peak refused" : log.holdsUp ? "its end cannot be confirmed" : "Lost connection";
    }
};

// Serves a scripted list of facilities, each with its variable ids, and records every last run the
// engine stores and every import start it reports.
struct FakeCatalogue : ImportCatalogue
{
    struct Facility
    {
        std::string key;
        std::vector<int32_t> ids;
        bool unreadable = false;
    };
    std::vector<Facility> facilities;
    // f indexes facilities and v the current facility's variables; both are reset by MoveFirst.
    size_t f = 0, v = 0;
    VbDate start, end;
    std::map<std::string, VbDate> starts; // a facility's own start, where it differs
    bool violatesLockDate = false;
    std::set<std::string> unlisted; // facilities whose variables could not be listed
    double collectorOffset = 0;     // minutes
    std::vector<std::pair<std::string, VbDate>> persisted;
    std::map<std::string, VbDate> importedFrom;

    void MoveFirst() override { f = v = 0; }
    bool EOF_Facility() const override { return f >= facilities.size(); }
    // Moving to the next facility restarts its variable cursor at zero.
    void MoveNext_Facility() override { ++f, v = 0; }
    std::string Current_Facility() const override { return facilities[f].key; }
    bool EOF_Variable() const override { return v >= facilities[f].ids.size(); }
    void MoveNext_Variable() override { ++v; }
    std::string currentVariableKey() const override { return std::to_string(facilities[f].ids[v]); }
    int32_t TotalVariable() const override { return 0; }
    std::string facilityName(const std::string& key) const override { return "Plant " + key; }
    int32_t CollectorID() const override { return 1; }
    std::string CollectorWriteAsUser() const override { return ""; }
    double CollectorTimeZoneOffset() const override { return collectorOffset; }
    double InterfaceTimezoneOffset() const override { return 0; }
    // A facility listed in starts uses its own start; any other uses the shared start.
    VbDate startdate(const std::string& key) override { return starts.count(key) ? starts[key] : start; }
    VbDate enddate(const std::string&) const override { return end; }
    VbDate LockDate(const std::string&) const override { return makeDate(1970, 1, 1); }
    bool ViolatesLockDate(const std::string&) const override { return violatesLockDate; }
    // An unknown key reads as a readable lock date.
    bool LockDateUnreadable(const std::string& key) const override
    {
        for (const auto& fac : facilities) {
            if (fac.key == key) {
                return fac.unreadable;
            }
        }
        return false;
    }
    bool VariablesUnlisted(const std::string& key) const override { return unlisted.count(key) != 0; }
    void ImportedFrom(const std::string& key, VbDate from) override { importedFrom[key] = from; }
    bool PersistLastRunDate(int32_t, const std::string& key, VbDate d) override
    {
        persisted.emplace_back(key, d);
        return true;
    }
};

// The engine with its records, writers and previously-written answers given by the test.
struct TestEngine : CommonImport
{
    // Records to serve; loadRecords keys each by facility and the text of its id, matching the
    // variable keys the catalogue yields.
    std::vector<std::shared_ptr<CommonTypeVarRec>> recs;
    WriterLog* writerLog = nullptr;
    std::set<std::string> alreadyStored;
    // Clearing first keeps a second load from adding the records twice.
    bool loadRecords(ImportCatalogue&) override
    {
        m_records.clear();
        for (const auto& r : recs) {
            m_records.add(r->gFacilID(), std::to_string(r->gID()), r);
        }
        return true;
    }
    // writerLog must be set before the run starts; run() does that.
    std::unique_ptr<ValueWriter> createWriter(const std::string& facility, VbDate, bool testMode) override
    {
        return std::make_unique<FakeWriter>(*writerLog, facility, testMode);
    }
    // Answers from the slot's minute text, so a test marks stored slots as "yyyy-mm-dd hh:nn".
    bool WasPreviouslyWritten(const CommonTypeVarRec&, VbDate& date) override
    {
        return alreadyStored.count(vb::FormatDate(date, "yyyy-mm-dd hh:nn")) > 0;
    }
};

// Builds an active record whose name is "Var<id>" and whose tag is "history@@T<id>"; the activity
// lines and FakeSource's broken keys depend on both forms.
std::shared_ptr<CommonTypeVarRec>
rec(const std::string& facility, int32_t id, const std::string& type, double factor = 1, int dec = 2)
{
    auto r = std::make_shared<CommonTypeVarRec>();
    r->facilID(facility);
    r->id(id);
    r->Number(Variant(id));
    r->Name(Variant("Var" + std::to_string(id)));
    r->Vartype(type);
    r->InterfaceType(Variant("SAME"));
    r->ScadaFactor(Variant(factor));
    r->DecPlaces(Variant(int32_t(dec)));
    r->ScadaTag(Variant("history@@T" + std::to_string(id)));
    r->ScadaStat(Variant("AVERAGE"));
    r->StopTime(Variant(vb::Null));
    return r;
}

struct EngineFixture : ::testing::Test
{
    Lines lines;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    WriterLog writerLog;
    FakeCatalogue catalogue;
    std::vector<int64_t> sleeps;
    std::string home;

    // Each test gets fresh services and its own temporary folder for the config file. Sleeps are
    // recorded rather than taken. Source and target waits differ (10 s against 7 s), so a recorded
    // sleep shows which side waited. The default range 00:00 to 03:00 gives three hourly slots.
    void SetUp() override
    {
        foundation::resetAppServices();
        platform::xml::installXmlComponent();
        char folder[] = "/tmp/v58237-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        home = folder;
        auto& config = foundation::AppConfig();
        defineRunControlKeys(config, makeDate(2024, 3, 1));
        config.setPath(home + "/v58237.xml");
        foundation::AppLog().setVerbosity(1);
        foundation::setActivitySink(&lines);
        foundation::setServiceMode(true);
        setSourceEngineFactory([this] { return source; });
        vb::setSleep([this](int64_t ms) { sleeps.push_back(ms); });
        config.setItem(key::SourceSeconds, "10");
        config.setItem(key::TargetSeconds, "7");
        catalogue.start = makeDate(2024, 3, 1, 0);
        catalogue.end = makeDate(2024, 3, 1, 3);
    }
    // Undoes the globals in reverse, then deletes the temporary folder with the config file in it.
    void TearDown() override
    {
        foundation::setActivitySink(nullptr);
        foundation::setServiceMode(false);
        setSourceEngineFactory({});
        myCustomSource().reset();
        vb::setSleep({});
        foundation::resetAppServices();
        std::filesystem::remove_all(home);
    }
    void set(const char* k, const std::string& v) { foundation::AppConfig().setItem(k, v); }
    // The reconnect loop's lines, in order.
    std::vector<std::string> retryLines() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines.all) {
            if (l.rfind("Attempt ", 0) == 0 || l.rfind("Connection error", 0) == 0 || l.rfind("Waiting for", 0) == 0 ||
                l.rfind("Unable to connect", 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }
    bool run(TestEngine& engine, bool testMode = false)
    {
        engine.writerLog = &writerLog;
        return engine.StartImport(catalogue, testMode);
    }
};

} // namespace

// 1.2345 times the factor 2 is 2.469, which rounds to 2.47 at two decimals. Slot 01:00 is Null and
// 02:00 is Empty, so three slots are read and one is written.
TEST_F(EngineFixture, WritesScaledRoundedValuesAndSkipsNullAndEmpty)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    source->values = {{"2024-03-01 00:00", Variant(1.2345)},
                      {"2024-03-01 01:00", Variant(vb::Null)},
                      {"2024-03-01 02:00", Variant()}};
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H", 2.0, 2)};
    ASSERT_TRUE(run(engine));
    ASSERT_EQ(writerLog.writes.size(), 1u) << "Null and Empty are never written";
    EXPECT_EQ(writerLog.writes[0].stamp, "2024-03-01 00:00");
    EXPECT_EQ(writerLog.writes[0].value, 2.47);
    EXPECT_EQ(writerLog.writes[0].text, "2.47");
    EXPECT_EQ(engine.PhysicalReads, 3);
    EXPECT_EQ(engine.LogicalWrites, 1);
    EXPECT_EQ(engine.PhysicalWrites, 1);
    EXPECT_EQ(engine.AttemptedVariables, 1);
    ASSERT_EQ(catalogue.persisted.size(), 1u);
    EXPECT_EQ(catalogue.persisted[0].first, "PLANT1");
    EXPECT_TRUE(lines.has("Wrote 03/01/2024 00:00  PLANT1:10\tVar10\t2.47 "));
    EXPECT_TRUE(lines.has(" # of Physical Read Transactions   : \t3"));
}

// A test run outside service mode counts the write as logical but not physical, and stores no last
// run.
TEST_F(EngineFixture, TestModeCountsLogicalWritesOnlyAndServiceModeAloneStoresLastRuns)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    foundation::setServiceMode(false);
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H")};
    ASSERT_TRUE(run(engine, true));
    EXPECT_EQ(engine.LogicalWrites, 1);
    EXPECT_EQ(engine.PhysicalWrites, 0);
    EXPECT_TRUE(catalogue.persisted.empty());
    EXPECT_TRUE(lines.has("(Test) Wrote 03/01/2024 00:00  PLANT1:10\tVar10\t5 ")) << "a test run's lines say so";
}

// Each case uses a fresh engine and writer log, and clears the lines, sleeps and stored last runs,
// so the counts refer to one run. Two facilities show that a final failure ends the whole run:
// neither stores its last run.
TEST_F(EngineFixture, RetryLinesNameEachFailedAttemptAndTheCountsMatchTheAttemptsMade)
{
    // Three attempts: every failed one is counted, named with its reason and followed by a wait, the last
    // included; a reconnect follows only when another attempt does.
    set(key::SourceAttempts, "3");
    set(key::TargetAttempts, "3");
    struct Case
    {
        const char* name;
        int readFailures;
        int writeFailures;
        bool ok;
        std::vector<std::string> lines; // the retry lines, in order
        std::vector<int64_t> sleeps;
    };
    const std::string readLost = "Connection error occured while communicating with source. Will attempt to re-connect "
                                 "to source for ";
    const std::string writeLost = "Connection error occured while communicating with Kest DRAV. Will attempt to "
                                  "re-connect to source for ";
    const std::string waitSource = "Waiting for 10 seconds before attempting to re-connect ... ";
    const std::string waitTarget = "Waiting for 7 seconds before attempting to re-connect ... ";
    // The count in "re-connect ... for N times" falls from 3 to 1 as attempts are used up. Each
    // failure, the last included, sleeps once: 2 read failures give two 10000 ms sleeps.
    const Case cases[] = {
        {"a read fails twice, then reads",
         2,
         0,
         true,
         {readLost + "3 times",
          waitSource,
          "Attempt 1 of 3 failed: server has gone away; retrying in 10 s",
          "Attempt 2 of 3: reconnecting to source ...",
          readLost + "2 times",
          waitSource,
          "Attempt 2 of 3 failed: server has gone away; retrying in 10 s",
          "Attempt 3 of 3: reconnecting to source ..."},
         {10000, 10000}},
        {"every read fails",
         3,
         0,
         false,
         {readLost + "3 times",
          waitSource,
          "Attempt 1 of 3 failed: server has gone away; retrying in 10 s",
          "Attempt 2 of 3: reconnecting to source ...",
          readLost + "2 times",
          waitSource,
          "Attempt 2 of 3 failed: server has gone away; retrying in 10 s",
          "Attempt 3 of 3: reconnecting to source ...",
          readLost + "1 times",
          waitSource,
          "Attempt 3 of 3 failed: server has gone away; no attempt left, waiting 10 s before giving up",
          "Unable to connect to source."},
         {10000, 10000, 10000}},
        {"a write fails once, then writes",
         0,
         1,
         true,
         {writeLost + "3 times",
          waitTarget,
          "Attempt 1 of 3 failed: Lost connection; retrying in 7 s",
          "Attempt 2 of 3: reconnecting to Kest DRAV ..."},
         {7000}},
        {"every write fails",
         0,
         3,
         false,
         {writeLost + "3 times",
          waitTarget,
          "Attempt 1 of 3 failed: Lost connection; retrying in 7 s",
          "Attempt 2 of 3: reconnecting to Kest DRAV ...",
          writeLost + "2 times",
          waitTarget,
          "Attempt 2 of 3 failed: Lost connection; retrying in 7 s",
          "Attempt 3 of 3: reconnecting to Kest DRAV ...",
          writeLost + "1 times",
          waitTarget,
          "Attempt 3 of 3 failed: Lost connection; no attempt left, waiting 7 s before giving up",
          "Unable to connect to Kest DRAV."},
         {7000, 7000, 7000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.all.clear();
        sleeps.clear();
        catalogue.persisted.clear();
        catalogue.facilities = {{"PLANT1", {10}}, {"PLANT2", {11}}};
        source->values = {{"2024-03-01 00:00", Variant(5.0)}};
        source->failuresLeft = c.readFailures;
        source->destroyed = source->reads = 0;
        writerLog = {};
        writerLog.failuresLeft = c.writeFailures;
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT2", 11, "H")};
        EXPECT_EQ(run(engine), c.ok);
        EXPECT_EQ(retryLines(), c.lines);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(engine.SourceConnectionFailures, c.readFailures);
        EXPECT_EQ(engine.TargetConnectionFailures, c.writeFailures);
        EXPECT_EQ(source->destroyed, c.readFailures) << "the connection is dropped after each failure";
        EXPECT_EQ(writerLog.destroyed, c.writeFailures);
        EXPECT_EQ(catalogue.persisted.size(), c.ok ? 2u : 0u);
        EXPECT_TRUE(lines.has("Session Statistics :"));
    }
}

// No attempt count is set, so the defaults apply. Both waits are set to 10 s, and six failures at
// 10000 ms each come to the minute the name gives.
TEST_F(EngineFixture, APeerThatStaysAwayCostsSixFailuresAndOneMinuteOfWaitingAtTheDefaults)
{
    set(key::TargetSeconds, "10");
    for (const bool readFails : {true, false}) {
        SCOPED_TRACE(readFails ? "the source stays away" : "the target stays away");
        lines.all.clear();
        sleeps.clear();
        catalogue.facilities = {{"PLANT1", {10}}};
        source->values = {{"2024-03-01 00:00", Variant(5.0)}};
        // 100 scripted failures outlast every attempt, so the run must give up.
        source->failuresLeft = readFails ? 100 : 0;
        writerLog = {};
        writerLog.failuresLeft = readFails ? 0 : 100;
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H")};
        EXPECT_FALSE(run(engine));
        EXPECT_EQ(readFails ? engine.SourceConnectionFailures : engine.TargetConnectionFailures, 6);
        EXPECT_EQ(sleeps, std::vector<int64_t>(6, 10000));
        std::vector<std::string> counts;
        std::vector<std::string> attempts;
        for (const std::string& l : retryLines()) {
            if (l.rfind("Connection error", 0) == 0) {
                // Keeps the "N times" tail after " for ", so the falling count can be compared on
                // its own.
                counts.push_back(l.substr(l.rfind(" for ") + 5));
            } else if (l.rfind("Attempt ", 0) == 0) {
                attempts.push_back(l.substr(0, l.find(':')));
            }
        }
        EXPECT_EQ(counts, (std::vector<std::string>{"6 times", "5 times", "4 times", "3 times", "2 times", "1 times"}));
        EXPECT_EQ(attempts.back(), "Attempt 6 of 6 failed") << "no seventh attempt is announced";
        EXPECT_EQ(retryLines().back(), readFails ? "Unable to connect to source." : "Unable to connect to Kest DRAV.");
    }
}

// Six attempts are allowed, but no case should use any: a refusal or hold-up is no connection
// failure. Var11 is imported and stores the facility's last run, while Var10's slots are owed and
// the run reports failure.
TEST_F(EngineFixture, AReadOrWriteThePeerRefusesOrHoldsUpCostsItsVariableAloneAndNoWait)
{
    set(key::SourceAttempts, "6");
    set(key::TargetAttempts, "6");
    struct Case
    {
        const char* name;
        std::function<void()> refuse;
        const char* skipped;
        // Only the held-up write drops the writer's connection, once.
        int dropped = 0; // connections dropped, so that the next write opens anew
    };
    const Case cases[] = {
        {"the source refuses the read",
         [this] {
             source->failuresLeft = 1;
             source->refuses = true;
         },
         "Skipping Var10 (#10) for the rest of the run: the source refused its read: Unknown column 'val'"},
        {"the target refuses the write",
         [this] {
             writerLog.failuresLeft = 1;
             writerLog.refuses = true;
         },
         "Skipping Var10 (#10) for the rest of the run: Kest DRAV refused its write: peak refused"},
        // Sent again, the write could land before the given-up one, which would then leave its stale value.
        {"the target has not confirmed the end of an earlier write given up on",
         [this] {
             writerLog.failuresLeft = 1;
             writerLog.holdsUp = true;
         },
         "Skipping Var10 (#10) for the rest of the run: Kest DRAV has not confirmed the end of an earlier write "
         "that was given up on: its end cannot be confirmed",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.all.clear();
        sleeps.clear();
        catalogue.persisted.clear();
        set(key::VariableRetry, "");
        catalogue.facilities = {{"PLANT1", {10, 11}}};
        source->values = {{"2024-03-01 00:00", Variant(5.0)}};
        source->refuses = false;
        source->failuresLeft = source->reads = 0;
        writerLog = {};
        c.refuse();
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT1", 11, "H")};
        EXPECT_FALSE(run(engine)) << "the run owes the refused variable's slots";
        EXPECT_TRUE(sleeps.empty()) << "no recovery wait";
        EXPECT_EQ(lines.count(c.skipped), 1) << testing::PrintToString(lines.all);
        EXPECT_FALSE(lines.has("Connection error occured"));
        EXPECT_FALSE(lines.has("Attempt "));
        EXPECT_EQ(engine.SourceConnectionFailures + engine.TargetConnectionFailures, 0) << "no connection failed";
        EXPECT_EQ(writerLog.destroyed, c.dropped);
        EXPECT_TRUE(lines.has("Var10 (#10) owes the slots from 03/01/2024 00:00:00 to 03/01/2024 03:00:00 ("));
        ASSERT_EQ(writerLog.writes.size(), 1u) << "the other variable is imported";
        EXPECT_EQ(writerLog.writes[0].id, 11);
        EXPECT_EQ(catalogue.persisted.size(), 1u) << "the facility moves on without it";
    }
}

// With zero attempts the source is never read and the run fails at once.
TEST_F(EngineFixture, ZeroAttemptsFailsTheFirstReadAtOnce)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    set(key::SourceAttempts, "0");
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H")};
    EXPECT_FALSE(run(engine));
    EXPECT_EQ(source->reads, 0);
    EXPECT_EQ(lines.count("Unable to connect to source."), 1);
}

// Two failures within the default attempts cost two 7000 ms waits and two dropped connections
// before the write lands. The second engine meets 100 failures and gives up.
TEST_F(EngineFixture, TargetWriteIsRetriedAfterDroppingTheConnection)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    writerLog.failuresLeft = 2;
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H")};
    ASSERT_TRUE(run(engine));
    EXPECT_EQ(engine.TargetConnectionFailures, 2);
    EXPECT_EQ(writerLog.destroyed, 2);
    EXPECT_EQ(sleeps, (std::vector<int64_t>{7000, 7000}));
    EXPECT_EQ(writerLog.writes.size(), 1u);

    // Last runs stored by the first engine are cleared, so the failing run is seen to store none.
    writerLog.failuresLeft = 100;
    catalogue.persisted.clear();
    TestEngine failing;
    failing.recs = {rec("PLANT1", 10, "H")};
    EXPECT_FALSE(run(failing));
    EXPECT_EQ(lines.count("Unable to connect to Kest DRAV."), 1);
    EXPECT_TRUE(catalogue.persisted.empty());
}

// An empty type and "9" each fail their own variable; only the "H" variable counts as attempted
// and is written.
TEST_F(EngineFixture, UnusableTypeCodesFailTheirVariablesOnly)
{
    catalogue.facilities = {{"PLANT1", {10, 11, 12}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, ""), rec("PLANT1", 11, "9"), rec("PLANT1", 12, "H")};
    EXPECT_FALSE(run(engine)) << "their slots are owed";
    EXPECT_TRUE(lines.has(unusableTypeLine(*engine.recs[0])));
    EXPECT_TRUE(lines.has(unusableTypeLine(*engine.recs[1])));
    EXPECT_EQ(engine.AttemptedVariables, 1);
    ASSERT_EQ(writerLog.writes.size(), 1u);
    EXPECT_EQ(writerLog.writes[0].id, 12);
    EXPECT_EQ(catalogue.persisted.size(), 1u) << "the facility moves on";
}

// The third field marks PLANT1's lock date as unreadable; PLANT1 is skipped with its line, PLANT2
// still imports and stores its last run, and the run reports failure.
TEST_F(EngineFixture, FacilityWithUnreadableLockDateIsSkippedAndTheRunReportsErrors)
{
    catalogue.facilities = {{"PLANT1", {10}, true}, {"PLANT2", {11}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT2", 11, "H")};
    EXPECT_FALSE(run(engine));
    EXPECT_EQ(lines.count(lockDateUnreadableLine("Plant PLANT1")), 1);
    EXPECT_FALSE(lines.has("Unable to connect to Kest DRAV."));
    ASSERT_EQ(writerLog.writes.size(), 1u);
    EXPECT_EQ(writerLog.writes[0].facility, "PLANT2");
    ASSERT_EQ(catalogue.persisted.size(), 1u);
    EXPECT_EQ(catalogue.persisted[0].first, "PLANT2");
}

// With the option on, the slot WasPreviouslyWritten reports is skipped and the option is logged.
TEST_F(EngineFixture, PreviouslyWrittenSlotsAreNotWrittenAgain)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}, {"2024-03-01 01:00", Variant(6.0)}};
    set(key::DontOverwriteDrav, "YES");
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H")};
    engine.alreadyStored = {"2024-03-01 00:00"};
    ASSERT_TRUE(run(engine));
    ASSERT_EQ(writerLog.writes.size(), 1u);
    EXPECT_EQ(writerLog.writes[0].stamp, "2024-03-01 01:00");
    EXPECT_TRUE(lines.has("Configuration set to 'Not' overwrite DRAV data"));
}

// The range ends at 01:00, so only the 00:00 slot is read and a valid wait sleeps once. An invalid
// wait logs its reason and does not sleep; text that is no number is shown as 0.
TEST_F(EngineFixture, ThrottleWaitsOnlyForValidPollWaits)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    catalogue.end = makeDate(2024, 3, 1, 1);
    set(key::Throttle, "TRUE");
    struct Case
    {
        const char* wait;
        const char* error; // "" when valid
    };
    const Case cases[] = {
        {"500", ""},
        {"0", "is not greater than 0. Artificial Wait between Source Polling is: 0"},
        {"10000", "is not less than 10,000. Artificial Wait between Source Polling is: 10000"},
        {"2.5", "needs to be a whole number. Artificial Wait between Source Polling is: 2.5"},
        {"1e400", "is not less than 10,000. Artificial Wait between Source Polling is: 1e400"},
        {"abc", "needs to be a whole number between 1 and 9999. Artificial Wait between Source Polling is: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        set(key::PollWait, c.wait);
        sleeps.clear();
        lines.all.clear();
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H")};
        ASSERT_TRUE(run(engine));
        if (*c.error) {
            EXPECT_TRUE(sleeps.empty());
            EXPECT_TRUE(lines.has(
                std::string("Error in ThrottlePerformance : Artificial Wait between Source Polling ") + c.error));
        } else {
            EXPECT_EQ(sleeps, std::vector<int64_t>{500});
        }
    }
}

// A value that is no boolean raises error 13 through the run's trap, and the run ends before the
// session statistics are logged.
TEST_F(EngineFixture, BadBooleanSettingEndsTheRunThroughTheTrap)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    set(key::StaticCommonImport, "maybe");
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H")};
    EXPECT_FALSE(run(engine));
    EXPECT_TRUE(lines.has("StartImport Error: 13 - Type mismatch (setting SOURCE\\STATICCOMMONIMPORT is 'maybe')"));
    EXPECT_FALSE(lines.has("Session Statistics :"));
}

// Each case resets the catalogue, source and settings it may have changed, then applies its own
// change. Slot 01:00 holds 1e300: written in the plain case, but times a factor of 1e10 it no
// longer fits a double, so that slot is dropped. Failing cases must stop before any read.
TEST_F(EngineFixture, OtherLinesAndOutcomesOfOneVariable)
{
    // One hourly variable over 00:00 to 03:00; each case changes one thing and says what is written.
    struct Case
    {
        const char* name;
        std::function<void(TestEngine&)> arrange;
        std::vector<std::string> stamps; // slots written, as "yyyy-mm-dd hh:nn"
        const char* line;                // an activity line that starts so
        bool ok = true;
    };
    const Case cases[] = {
        {"plain", [](TestEngine&) {}, {"2024-03-01 00:00", "2024-03-01 01:00", "2024-03-01 02:00"}, "Wrote "},
        {"validation fails: the variable is skipped and the run fails",
         [this](TestEngine&) { source->valid = false; },
         {},
         "Validation failed for Var10 (#10). Skipping import for this variable. Validation Error : the reason",
         false},
        {"range violates the lock date: the facility is skipped",
         [this](TestEngine&) { catalogue.violatesLockDate = true; },
         {},
         "Unable to import into 'Plant PLANT1' because selected date range violates Lock Date of 01/01/1970 00:00:00"},
        {"range violates the lock date while a variable owes slots: they stay owed and the run fails",
         [this](TestEngine&) {
             catalogue.violatesLockDate = true;
             set(key::VariableRetry,
                 "PLANT1:10\t" + std::to_string(vb::toSeconds(makeDate(2024, 2, 29))) + "\tVar10 (#10)\tx");
         },
         {},
         "Var10 (#10) owes the slots from 02/29/2024 00:00:00 to 03/01/2024 03:00:00 (x); they are imported once "
         "that is fixed.",
         false},
        {"scaled value overflows: that slot is not written",
         [](TestEngine& e) { e.recs[0]->ScadaFactor(Variant(1e10)); },
         {"2024-03-01 00:00", "2024-03-01 02:00"},
         "Wrote "},
        {"start shifted back an hour",
         [this](TestEngine&) { set(key::StartDateShiftMinute, "-60"); },
         {"2024-02-29 23:00", "2024-03-01 00:00", "2024-03-01 01:00", "2024-03-01 02:00"},
         "Date Range for import into PLANT1 is set to 02/29/2024 23:00:00 to 03/01/2024 03:00:00"},
        {"indirect collector: write dates move by the collector's offset",
         [this](TestEngine&) {
             set(key::IndirectType, "TRUE");
             // 120 minutes moves each write two hours later: 00:00 is written as 02:00.
             catalogue.collectorOffset = 120;
         },
         {"2024-03-01 02:00", "2024-03-01 03:00", "2024-03-01 04:00"},
         "Wrote 03/01/2024 02:00  PLANT1:10"},
        {"settings leave the source nothing to read: the run fails before any read",
         [this](TestEngine&) { source->unusable = "The source has no table to read"; },
         {},
         "The source has no table to read",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.all.clear();
        writerLog.writes.clear();
        catalogue.facilities = {{"PLANT1", {10}}};
        catalogue.violatesLockDate = false;
        catalogue.collectorOffset = 0;
        set(key::StartDateShiftMinute, "0");
        set(key::IndirectType, "FALSE");
        set(key::VariableRetry, ""); // what a failed case owes is not this case's
        source->valid = true;
        source->unusable.clear();
        source->reads = 0;
        source->values = {{"2024-02-29 23:00", Variant(1.0)},
                          {"2024-03-01 00:00", Variant(2.0)},
                          {"2024-03-01 01:00", Variant(1e300)},
                          {"2024-03-01 02:00", Variant(4.0)}};
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H", 1, 2)};
        c.arrange(engine);
        EXPECT_EQ(run(engine), c.ok);
        std::vector<std::string> stamps;
        for (const Written& w : writerLog.writes) {
            stamps.push_back(w.stamp);
        }
        EXPECT_EQ(stamps, c.stamps);
        EXPECT_TRUE(lines.has(c.line));
        if (!c.ok) {
            EXPECT_EQ(source->reads, 0);
        }
    }
}

// A "B" variable writes the text read with the number 1, ignoring its factor of 2 and its
// decimals.
TEST_F(EngineFixture, TextVariableWritesItsTextWithTheNumberOne)
{
    catalogue.facilities = {{"PLANT1", {10}}};
    source->values = {{"2024-03-01 00:00", Variant("RUNNING")}};
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "B", 2.0, 0)};
    ASSERT_TRUE(run(engine));
    ASSERT_EQ(writerLog.writes.size(), 1u);
    EXPECT_EQ(writerLog.writes[0].value, 1) << "neither scaled nor rounded";
    EXPECT_EQ(writerLog.writes[0].text, "RUNNING");
    EXPECT_TRUE(lines.has("Wrote 03/01/2024 00:00  PLANT1:10\tVar10\tRUNNING "));
}

// Values cover hours 0 to 8, so each three-hour run has its slots. A failing variable's saved
// retry point keeps the hour where it first stopped through each failing run. The fixed run then
// writes every owed slot once, with the new ones, and reports the facility as imported from that
// hour.
TEST_F(EngineFixture, AFailedVariableOwesOnlyItsOwnSlotsAndReadsThemOnceFixed)
{
    // Runs of three hours, one after the other: Var11 fails in the first (or the first two) and is fixed
    // in the next.
    struct Case
    {
        const char* name;
        int failingRuns;
        const char* type;       // Var11's type while it fails
        const char* brokenRead; // the read that fails while the source answers, "" for none
        int owedFrom;           // the hour at which it first stopped
        const char* reason;
    };
    const Case cases[] = {
        {"its type has no value table", 1, "", "", 0, "variable type '' has no value table to import into"},
        {"its type has no value table in two runs in a row",
         2,
         "",
         "",
         0,
         "variable type '' has no value table to import into"},
        {"its read fails at its second slot",
         1,
         "H",
         "history@@T11 2024-03-01 01:00",
         1,
         "its source read failed while the source answers: Unknown column 'val'"},
    };
    for (int h = 0; h < 9; ++h) {
        source->values[vb::FormatDate(makeDate(2024, 3, 1, h), "yyyy-mm-dd hh:nn")] = Variant(h + 1.0);
    }
    const auto slot = [](int hour) { return vb::FormatDate(makeDate(2024, 3, 1, hour), "mm/dd/yyyy HH:nn:ss"); };
    // Sorted because owed slots and the run's own slots may be written in either order.
    const auto stamps = [&](int32_t id) {
        std::vector<std::string> written;
        for (const Written& w : writerLog.writes) {
            if (w.id == id) {
                written.push_back(w.stamp);
            }
        }
        std::sort(written.begin(), written.end());
        return written;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(key::VariableRetry, "");
        writerLog.writes.clear();
        catalogue.persisted.clear();
        catalogue.facilities = {{"PLANT1", {10, 11}}};
        source->broken.clear();
        if (*c.brokenRead) {
            source->broken.insert(c.brokenRead);
        }
        // The saved retry point must equal this line in every failing run: its seconds stay at
        // owedFrom, not the failing run's start.
        const std::string point = "PLANT1:11\t" + std::to_string(vb::toSeconds(makeDate(2024, 3, 1, c.owedFrom))) +
                                  "\tVar11 (#11)\t" + c.reason;
        int hour = 0;
        // Each failing run covers the next three hours: with two failing runs, 00:00 to 03:00 and
        // then 03:00 to 06:00.
        for (int failing = 1; failing <= c.failingRuns; ++failing, hour += 3) {
            SCOPED_TRACE("failing run " + std::to_string(failing));
            lines.all.clear();
            catalogue.importedFrom.clear();
            catalogue.start = makeDate(2024, 3, 1, hour);
            catalogue.end = makeDate(2024, 3, 1, hour + 3);
            TestEngine engine;
            engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT1", 11, c.type)};
            EXPECT_FALSE(run(engine));
            EXPECT_EQ(lines.count("Var11 (#11) owes the slots from " + slot(c.owedFrom) + " to " + slot(hour + 3) +
                                  " (" + c.reason + "); they are imported once that is fixed."),
                      1)
                << testing::PrintToString(lines.all);
            // Rereads the file so the check sees what the run saved, not only what it holds in
            // memory.
            ASSERT_TRUE(foundation::AppConfig().ReadConfig());
            EXPECT_EQ(foundation::AppConfig().item(key::VariableRetry), point) << "it stays where it first stopped";
            if (failing == 1) {
                EXPECT_TRUE(catalogue.importedFrom.empty()) << "nothing before the facility's start was written";
            }
        }
        EXPECT_EQ(catalogue.persisted.size(), static_cast<size_t>(c.failingRuns)) << "the facility's last run moves on";

        // Fixed; the next run starts where the last one ended.
        lines.all.clear();
        catalogue.importedFrom.clear();
        source->broken.clear();
        catalogue.start = makeDate(2024, 3, 1, hour);
        catalogue.end = makeDate(2024, 3, 1, hour + 3);
        {
            TestEngine engine;
            engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT1", 11, "H")};
            EXPECT_TRUE(run(engine)) << testing::PrintToString(lines.all);
        }
        std::vector<std::string> everySlot;
        // From 00:00 up to the last run's end: after two failing runs and the fix, hours 0 to 8,
        // nine slots.
        for (int h = 0; h < hour + 3; ++h) {
            everySlot.push_back(vb::FormatDate(makeDate(2024, 3, 1, h), "yyyy-mm-dd hh:nn"));
        }
        EXPECT_EQ(stamps(10), everySlot);
        EXPECT_EQ(stamps(11), everySlot) << "every slot once: the owed ones and the new ones";
        ASSERT_EQ(catalogue.importedFrom.size(), 1u) << "its calculation request covers the owed slots";
        EXPECT_EQ(vb::FormatDate(catalogue.importedFrom["PLANT1"], "yyyy-mm-dd hh:nn"),
                  vb::FormatDate(makeDate(2024, 3, 1, c.owedFrom), "yyyy-mm-dd hh:nn"));
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        EXPECT_EQ(foundation::AppConfig().item(key::VariableRetry), "");
    }
}

// Var11 is not loaded and PLANT9 is not walked. Var11's point is always given up; PLANT9's is
// given up unless its variables could not be listed, in which case it is kept, logged as owed and
// fails the run.
TEST_F(EngineFixture, ARetryPointIsGivenUpWithALineOnlyOnceItsVariableIsNoLongerImported)
{
    const std::string from = std::to_string(vb::toSeconds(makeDate(2024, 2, 29)));
    const std::string elsewhere = "PLANT9:3\t" + from + "\tVar3 (#3)\tx";
    struct Case
    {
        const char* name;
        bool unlisted; // PLANT9's variables could not be listed this run
    };
    const Case cases[] = {
        {"its facility is no longer imported", false},
        {"its facility's variables could not be listed: what they owe is kept", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.all.clear();
        catalogue.facilities = {{"PLANT1", {10}}};
        catalogue.unlisted.clear();
        if (c.unlisted) {
            catalogue.unlisted.insert("PLANT9");
        }
        source->values = {{"2024-03-01 00:00", Variant(5.0)}};
        set(key::VariableRetry, "PLANT1:11\t" + from + "\tVar11 (#11)\tits read failed\n" + elsewhere);
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H")};
        EXPECT_EQ(run(engine), !c.unlisted) << testing::PrintToString(lines.all);
        EXPECT_EQ(lines.count("Gave up the slots from 02/29/2024 00:00:00 to 03/01/2024 03:00:00 that Var11 (#11) "
                              "owed: it is no longer imported (unlinked, disabled or deleted)."),
                  1)
            << testing::PrintToString(lines.all);
        EXPECT_EQ(lines.count("Gave up the slots from 02/29/2024 00:00:00 that Var3 (#3) owed: its facility is no "
                              "longer imported."),
                  c.unlisted ? 0 : 1);
        EXPECT_EQ(lines.count("Var3 (#3) owes the slots from 02/29/2024 00:00:00 on (x); they are imported once that "
                              "is fixed."),
                  c.unlisted ? 1 : 0);
        ASSERT_TRUE(foundation::AppConfig().ReadConfig());
        EXPECT_EQ(foundation::AppConfig().item(key::VariableRetry), c.unlisted ? elsewhere : "");
    }
}

// A directory at the config path makes saving fail. Var11's type owes slots, so its facility's
// last run is held back and the retry setting stays empty.
TEST_F(EngineFixture, AFailedSaveOfWhatAVariableOwesHoldsItsFacilitysLastRunAndEndsWithErrors)
{
    catalogue.facilities = {{"PLANT1", {10, 11}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    std::filesystem::create_directory(home + "/v58237.xml"); // nothing can be saved there
    TestEngine engine;
    engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT1", 11, "")};
    EXPECT_FALSE(run(engine));
    EXPECT_EQ(lines.count("WARNING : Unable to store the slots that variables owe in "
                          "OPTIONS\\AUTOMATED_IMPORT\\VARIABLE_RETRY"),
              1)
        << testing::PrintToString(lines.all);
    EXPECT_TRUE(catalogue.persisted.empty()) << "a last run stored without Var11's point would pass its slots";
    EXPECT_EQ(foundation::AppConfig().item(key::VariableRetry), "");
}

TEST_F(EngineFixture, ARetryPointThatCannotBeReadIsKeptAndNamedAndHoldsUpNothingElse)
{
    // Var10 owes 22:00 and 23:00 on 02/29 and writes five slots. A readable Var11 point at 23:00
    // gives four slots, while an unreadable one is kept as is and leaves Var11 its three slots in
    // range.
    const auto seconds = [](VbDate d) { return std::to_string(vb::toSeconds(d)); };
    // Variable 10 owes two slots before its facility's range and catches up: the run saves what is owed,
    // with the line of variable 11 that the case damages.
    const std::string owed10 = "PLANT1:10\t" + seconds(makeDate(2024, 2, 29, 22)) + "\tVar10 (#10)\tits read failed";
    const std::string good11 = seconds(makeDate(2024, 2, 29, 23));
    struct Case
    {
        const char* name;
        std::string line11;
        bool kept;                // false: read, and caught up or given up with its line
        std::string givenUp = {}; // that line
        int owed11 = 3;           // the slots variable 11 writes
    };
    // The last second of 12/31/9999; one past it cannot be read as a date.
    const int64_t last = vb::toSeconds(makeDate(9999, 12, 31, 23, 59, 59));
    const Case cases[] = {
        {"seconds with a letter", "PLANT1:11\t" + good11 + "x\tVar11 (#11)\tits read failed", true},
        {"three fields", "PLANT1:11\t" + good11 + "\tVar11 (#11)", true},
        {"five fields", "PLANT1:11\t" + good11 + "\tVar11 (#11)\tits read failed\tnext version", true},
        {"14 digits", "PLANT1:11\t12345678901234\tVar11 (#11)\tits read failed", true},
        {"year 0999", "PLANT1:11\t" + seconds(makeDate(999, 12, 31)) + "\tVar11 (#11)\tits read failed", true},
        {"12 digits past 12/31/9999", "PLANT1:11\t" + std::to_string(last + 1) + "\tVar11 (#11)\tx", true},
        {"a point after the range",
         "PLANT1:11\t" + seconds(makeDate(2030, 1, 1)) + "\tVar11 (#11)\tx",
         false,
         "Gave up the slots from 01/01/2030 00:00:00 that Var11 (#11) owed: they start after the end of the range "
         "imported (03/01/2024 03:00:00), which later runs read as usual."},
        // Negative seconds: of a facility no longer imported, so that it owes no century of slots.
        {"a point before 12/30/1899",
         "PLANT7:11\t" + seconds(makeDate(1899, 12, 29)) + "\tVar711 (#711)\tx",
         false,
         "Gave up the slots from 12/29/1899 00:00:00 that Var711 (#711) owed: its facility is no longer imported."},
        {"two points of one variable: the earlier owes more",
         "PLANT1:11\t" + seconds(makeDate(2024, 2, 29, 23)) + "\tVar11 (#11)\tx\nPLANT1:11\t" +
             seconds(makeDate(2024, 2, 29, 22)) + "\tVar11 (#11)\tx",
         false,
         "",
         5},
        {"a name that can name no variable", "PLANT1:Var11\t" + good11 + "\tVar11 (#11)\tits read failed", true},
        {"a space after the name", "PLANT1:11 \t" + good11 + "\tVar11 (#11)\tits read failed", false, "", 4},
        {"the facility in small letters", "plant1:11\t" + good11 + "\tVar11 (#11)\tits read failed", false, "", 4},
    };
    catalogue.facilities = {{"PLANT1", {10, 11}}, {"PLANT2", {12}}};
    for (int h = -2; h < 3; ++h) {
        source->values[vb::FormatDate(makeDate(2024, 3, 1, h), "yyyy-mm-dd hh:nn")] = Variant(h + 10.0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.all.clear();
        writerLog.writes.clear();
        // Read, then saved by another part of the program, then run.
        auto& config = foundation::AppConfig();
        set(key::VariableRetry, owed10 + "\n" + c.line11);
        // Save, read and save again, so the point the run sees has passed through the file as
        // another part of the program would leave it.
        ASSERT_TRUE(config.SaveConfig());
        ASSERT_TRUE(config.ReadConfig());
        ASSERT_TRUE(config.SaveConfig());
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT1", 11, "H"), rec("PLANT2", 12, "H")};
        // A kept, unreadable point fails the run, while every variable still writes its slots.
        EXPECT_EQ(run(engine), !c.kept) << testing::PrintToString(lines.all);

        EXPECT_FALSE(lines.has("StartImport Error")) << testing::PrintToString(lines.all);
        EXPECT_FALSE(lines.has("Gave up the slots from 02/29/2024 23:00:00")) << testing::PrintToString(lines.all);
        std::map<int32_t, int> written;
        for (const Written& w : writerLog.writes) {
            ++written[w.id];
        }
        EXPECT_EQ(written, (std::map<int32_t, int>{{10, 5}, {11, c.owed11}, {12, 3}}))
            << "its own slots and the others'";
        ASSERT_TRUE(config.ReadConfig());
        EXPECT_EQ(config.item(key::VariableRetry), c.kept ? c.line11 : "");
        // Tabs appear as <TAB> in the logged line.
        std::string shown = vb::Replace(c.line11, "\t", "<TAB>");
        EXPECT_EQ(lines.count("The retry point '" + shown +
                              "' in OPTIONS\\AUTOMATED_IMPORT\\VARIABLE_RETRY could not be read; its slots are not "
                              "imported until it is corrected or deleted."),
                  c.kept ? 1 : 0)
            << testing::PrintToString(lines.all);
        EXPECT_EQ(std::count_if(lines.all.begin(),
                                lines.all.end(),
                                [](const std::string& l) { return l.rfind("Gave up the slots from ", 0) == 0; }),
                  c.givenUp.empty() ? 0 : 1)
            << testing::PrintToString(lines.all);
        if (!c.givenUp.empty()) {
            EXPECT_EQ(lines.count(c.givenUp), 1) << testing::PrintToString(lines.all);
        }
    }
}

// PLANT1 starts after its 03:00 end. Up to a full day after is nothing to import and the run
// succeeds; one second beyond fails the run. Either way PLANT2 still writes, and PLANT1 stores no
// last run.
TEST_F(EngineFixture, AFacilityWhoseRangeStartsAfterItEndsHasNothingToImportAndTheNextGoesOn)
{
    struct Case
    {
        VbDate start;
        bool ok;
        const char* line;
    };
    // Up to a day after the end is a second run within the same hour or so; more is a start that cannot be right.
    const Case cases[] = {
        {makeDate(2024, 3, 1, 3, 30),
         true,
         "Nothing to import into 'Plant PLANT1' at this time: its range starts after it ends."},
        {makeDate(2024, 3, 2, 3),
         true,
         "Nothing to import into 'Plant PLANT1' at this time: its range starts after it ends."},
        {makeDate(2024, 3, 2, 3, 0, 1),
         false,
         "The range of facility 'Plant PLANT1' starts at 03/02/2024 03:00:01, more than a day after it ends at "
         "03/01/2024 03:00:00: the start comes from the range selected. Nothing is imported into it until then."},
        {makeDate(9999, 12, 31, 23, 59, 59),
         false,
         "The range of facility 'Plant PLANT1' starts at 12/31/9999 23:59:59, more than a day after it ends at "
         "03/01/2024 03:00:00: the start comes from the range selected. Nothing is imported into it until then."},
    };
    catalogue.facilities = {{"PLANT1", {10}}, {"PLANT2", {11}}};
    source->values = {{"2024-03-01 00:00", Variant(5.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(vb::LogDateText(c.start));
        lines.all.clear();
        writerLog.writes.clear();
        catalogue.persisted.clear();
        catalogue.starts["PLANT1"] = c.start;
        TestEngine engine;
        engine.recs = {rec("PLANT1", 10, "H"), rec("PLANT2", 11, "H")};
        EXPECT_EQ(run(engine), c.ok) << testing::PrintToString(lines.all);
        EXPECT_EQ(lines.count(c.line), 1) << testing::PrintToString(lines.all);
        ASSERT_EQ(writerLog.writes.size(), 1u);
        EXPECT_EQ(writerLog.writes[0].facility, "PLANT2");
        ASSERT_EQ(catalogue.persisted.size(), 1u) << "a last run in the future stays";
        EXPECT_EQ(catalogue.persisted[0].first, "PLANT2");
    }
}
