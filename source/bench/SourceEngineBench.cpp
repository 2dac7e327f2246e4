// Source reads per second on the private server of scripts/mariadb.sh (eval "$(bash
// scripts/mariadb.sh env)" first): AVERAGE and TWA over hourly windows of one day of one-minute
// samples, through the engine and as the same statements sent straight through the ODBC API, each
// prepared once per connection (bench/RawOdbc). Engine and baseline alternate for R rounds after a
// warm-up; the median of the per-round ratios engine / raw ODBC is printed with its minimum and maximum.
//
//   build/bench/source_bench [reads per run=480] [R=6]

#include "source/CustomSource.h"
#include "source/SourceConfigKeys.h"

#include "bench/RawOdbc.h"
#include "bench/Measure.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace dbtest = platform::db::testing;

namespace {

// The scratch database is reset explicitly on both exit paths of main, so it is torn down before
// main returns.
std::unique_ptr<dbtest::ScratchDatabase> g_scratch;

// These are the texts the raw baseline prepares. Probe is executed and closed before every raw
// read.
const char* const Probe = "select * from hist limit 1";
const char* const Average = "select  Avg(VAL)  from hist where TAG = ? and TS >=? and  TS < ? ";
const char* const Previous =
    "select VAL, TS from hist where TAG = ? and TS <= ? AND VAL IS NOT NULL ORDER BY TS DESC LIMIT 1";
const char* const Samples = "select  TS,VAL  from hist where TAG = ? and TS >=? and  TS < ?  order by TS asc";

// Each tag gets 1440 rows, one per minute of the day. TAG1 sits on whole minutes with values seq %
// 97, and TAG2 sits at half past each minute. The (TAG, TS) index serves the tag-and-time-range
// queries.
void setUpDatabase()
{
    platform::db::Connection cnn;
    cnn.open(g_scratch->oleDbByDriver());
    cnn.execute("create table hist (TS datetime not null, TAG varchar(64) not null, VAL double null, "
                "ST varchar(8) null, index hist_tag_ts (TAG, TS))");
    cnn.execute("insert into hist select '2024-03-05 00:00:00' + interval seq minute, 'TAG1', seq % 97, 'G' "
                "from seq_0_to_1439");
    cnn.execute("insert into hist select '2024-03-05 00:00:30' + interval seq minute, 'TAG2', seq, 'G' "
                "from seq_0_to_1439");
}

source::SourceSettings settings()
{
    // Every declared key starts at its default. The loader's values[key] inserts "" for a key that
    // is not in the map, so an undeclared key reads as empty.
    std::map<std::string, std::string> values;
    for (const source::SourceConfigKey& key : source::sourceConfigKeys()) {
        values[key.path] = key.defaultValue;
    }
    const dbtest::TestServer& s = g_scratch->server();
    // Kind 7 with a DSN is the form these tests build as "DSN=...". The single table hist is named
    // with its date, tag, value and status columns.
    values["V58237\\DB_CONN_DBMS_TYPE"] = "7";
    values["V58237\\DB_CONN_OLE_DB_PROVIDER"] = s.dsn;
    values["V58237\\DB_CONN_USERNAME"] = s.user;
    values["V58237\\DB_CONN_PASSWORD"] = s.password;
    values["V58237\\DB_CONN_CUSTOMIZATION"] = "Initial Catalog=" + g_scratch->name();
    values["V58237\\TABLE_COUNT"] = "1";
    values["V58237\\TABLE1\\NAME"] = "hist";
    values["V58237\\TABLE1\\DATE_COL"] = "TS";
    values["V58237\\TABLE1\\TAG_COL"] = "TAG";
    values["V58237\\TABLE1\\VALUE_COL"] = "VAL";
    values["V58237\\TABLE1\\STATUS_COL"] = "ST";
    return source::SourceSettings::load([&](const std::string& key) { return values[key]; });
}

vb::VbDate slotStart(int hour)
{
    return vb::makeDate(2024, 3, 5, hour, 0, 0);
}

vb::VbDate slotEnd(int hour)
{
    return vb::DateAdd("h", 1, slotStart(hour));
}

// `reads` hourly windows through the engine, cycling over the day.
bench::Sample engineRun(source::CustomSource& engine, int reads)
{
    // A failed or Null read throws, which ends the whole benchmark through main's catch.
    const bench::Stopwatch watch;
    for (int i = 0; i < reads; ++i) {
        engine.startdate(slotStart(i % 24));
        engine.enddate(slotEnd(i % 24));
        bool failed = false;
        const vb::Variant value = engine.GetDoubleResult(failed);
        if (failed || value.isNull()) {
            throw std::runtime_error("the engine's read failed");
        }
    }
    return watch.stop(reads);
}

bench::RawTimestamp rawSlot(int hour)
{
    return {2024, 3, 5, hour, 0, 0};
}

// timegm reads the fields as UTC, so no local offset or daylight change enters. Only differences
// between these values are used.
int64_t epochSeconds(const bench::RawTimestamp& t)
{
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    return timegm(&fields);
}

// The engine's statements, prepared once on a connection of their own.
struct RawSource
{
    bench::RawConnection cnn;
    bench::RawStatement probe;
    bench::RawStatement average;
    bench::RawStatement previous;
    bench::RawStatement samples;

    // cnn is declared before the statements, so it is opened before they are prepared on it.
    // Parameter 1 of every tag statement is text of up to 64 characters, matching the varchar(64)
    // column, and is fixed to TAG1. The remaining markers are timestamps, and Previous has only
    // one.
    explicit RawSource(const std::string& odbc)
        : cnn(odbc)
        , probe(cnn, Probe)
        , average(cnn, Average)
        , previous(cnn, Previous)
        , samples(cnn, Samples)
    {
        // MariaDB's max_statement_time is in seconds.
        cnn.execDirect("SET SESSION max_statement_time = 30");
        for (bench::RawStatement* s : {&average, &previous, &samples}) {
            s->bindText(1, 64);
            s->set(1, std::string("TAG1"));
        }
        average.bindTimestamp(2);
        average.bindTimestamp(3);
        previous.bindTimestamp(2);
        samples.bindTimestamp(2);
        samples.bindTimestamp(3);
    }

    void runProbe()
    {
        probe.execute();
        probe.closeCursor();
    }

    // Avg over no rows is Null, so fetch yields no value and the read throws.
    double averageOf(int hour)
    {
        runProbe();
        average.set(2, rawSlot(hour));
        average.set(3, bench::addHours(rawSlot(hour), 1));
        average.execute();
        const std::optional<double> value = average.fetch() ? average.doubleColumn(1) : std::nullopt;
        average.closeCursor();
        if (!value) {
            throw std::runtime_error("the raw average found nothing");
        }
        return *value;
    }

    // Time-weighted average over the hour. The last non-Null value at or before the start is held
    // until the first sample, or 0 if there is none. Each sample's value, or the held value when
    // the sample is Null, weights the seconds until the next sample, and the last one is held to
    // the end. The sum is divided by 3600. For TAG1 at hour 0: held is 0, the 00:00 sample adds 0
    // seconds, and values 0..59 each weigh 60 s, giving 1770 * 60 / 3600 = 29.5.
    double twaOf(int hour)
    {
        runProbe();
        const bench::RawTimestamp start = rawSlot(hour);
        const bench::RawTimestamp end = bench::addHours(start, 1);
        previous.set(2, start);
        previous.execute();
        double held = 0;
        if (previous.fetch()) {
            held = previous.doubleColumn(1).value_or(0);
            (void)previous.timestampColumn(2);
        }
        previous.closeCursor();
        samples.set(2, start);
        samples.set(3, end);
        samples.execute();
        int64_t since = epochSeconds(start);
        double sum = 0;
        while (samples.fetch()) {
            const int64_t t = epochSeconds(*samples.timestampColumn(1));
            sum += held * static_cast<double>(t - since);
            held = samples.doubleColumn(2).value_or(held);
            since = t;
        }
        samples.closeCursor();
        sum += held * static_cast<double>(epochSeconds(end) - since);
        return sum / 3600;
    }
};

// Hours cycle 0..23 exactly as in engineRun, so both sides read the same windows.
template <class Read> bench::Sample rawRun(Read read, int reads)
{
    const bench::Stopwatch watch;
    double sink = 0;
    for (int i = 0; i < reads; ++i) {
        sink += read(i % 24);
    }
    if (sink < 0) {
        std::printf("%f\n", sink); // keeps the reads
    }
    return watch.stop(reads);
}

} // namespace

int main(int argc, char** argv)
{
    const auto server = dbtest::TestServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: run eval \"$(bash scripts/mariadb.sh env)\" first\n");
        return 1;
    }
    // atoi of text that is not a number gives 0, which max raises to 1.
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 480;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    try {
        g_scratch = std::make_unique<dbtest::ScratchDatabase>(*server, "nvx_bench_source");
        setUpDatabase();
        const source::SourceSettings s = settings();
        // The baseline connects by DSN with the server's credentials, translated into an ODBC
        // connection string through the system driver catalog.
        RawSource raw(platform::db::translateConnectionString(g_scratch->oleDbByDsn() + "User ID=" + server->user +
                                                                  ";Password=" + server->password + ";",
                                                              platform::db::DriverCatalog::system())
                          .text);
        for (const char* statistic : {"AVERAGE", "TWA"}) {
            // A fresh engine is made for each statistic, with a settings provider that returns a
            // copy of s.
            source::CustomSource engine(source::SourceHooks{}, [s] { return s; });
            engine.SourceStatistic(vb::Variant(statistic));
            engine.SourceTag(vb::Variant("TAG1"));
            // Reads are timed only after Validate accepts the statistic, the tag and the settings.
            if (!engine.Validate()) {
                throw std::runtime_error("the engine refused the settings");
            }
            const bool average = std::string(statistic) == "AVERAGE";
            std::printf("%s, %d reads of hourly windows per run\n", statistic, reads);
            // alternateRounds runs the engine and the raw side by turns and reduces the per-round
            // ratios to the summary printed below.
            const bench::RatioSummary r = bench::alternateRounds(
                rounds,
                "reads/s",
                [&] { return engineRun(engine, reads); },
                [&] {
                    return average ? rawRun([&](int h) { return raw.averageOf(h); }, reads)
                                   : rawRun([&](int h) { return raw.twaOf(h); }, reads);
                });
            bench::printSummary(statistic, "reads/s", r, rounds);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        // Reset here as well, so a failed run also drops the scratch database before returning.
        g_scratch.reset();
        return 1;
    }
    g_scratch.reset();
    return 0;
}
