/*
 * Prepares an isolated CSV import environment for tests and supplies helpers that build expected
 * output. CsvSandbox::start points the application home at a temporary folder, fixes the clock and
 * zone, resets services, configuration and CSV globals, and begins a CSV run. stop undoes the
 * process-wide hooks, so the two calls must bracket each test. SourceSamples holds the rows put
 * into the source table, renders them as one insert, and recomputes each statistic and output line
 * a run should produce. fileLines reads an output file split at CR LF, and runKilledAtCommitStep
 * forks a child that dies partway through its commit.
 */
#include "import/tests/CsvTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "import/CsvCommit.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"

void CsvSandbox::start()
{
    // The zone is held in an optional so that stop can restore the previous zone by resetting it.
    m_zone.emplace("UTC");
    ::setenv("V58237_HOME", m_home.path().c_str(), 1);
    std::filesystem::create_directories(m_home.file("out"));
    // The clock returns m_now each time it is read, so setNow moves the time seen by the code
    // under test without restarting the sandbox.
    vb::setClock([this] { return m_now; });
    // Resetting first drops services left over from an earlier test, so the verbosity, sink and
    // keys below are applied to fresh ones.
    foundation::resetAppServices();
    foundation::AppLog().setVerbosity(9);
    foundation::setActivitySink(this);
    foundation::NVXConfiguration& config = foundation::AppConfig();
    config.DefineTree("CSV\\CSV_OUT_MAXROWS", "");
    config.DefineTree("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "01-01-2024 00:00:00");
    // Default-constructed globals wipe every CSV setting from a previous test before the output
    // folder and file name are set; beginCsvRun comes last so it sees them.
    importing::csvGlobals() = importing::CsvGlobals{};
    importing::csvGlobals().CsvOutPath = m_home.file("out");
    importing::csvGlobals().CsvOutFileName = "Flow.csv";
    importing::beginCsvRun();
}

void CsvSandbox::stop()
{
    // The sink is detached before services are reset, so nothing appends to m_activity once
    // teardown starts.
    foundation::setActivitySink(nullptr);
    foundation::resetAppServices();
    // An empty function restores the normal clock.
    vb::setClock({});
    m_zone.reset();
}

bool CsvSandbox::activityHas(const std::string& text) const
{
    // Matches whole lines only; a line that merely contains text does not count.
    for (const std::string& line : m_activity) {
        if (line == text) {
            return true;
        }
    }
    return false;
}

int CsvSandbox::activityCount(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& line : m_activity) {
        // rfind from position 0 is a starts-with test, so an empty prefix counts every line.
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::vector<std::string> fileLines(const std::string& path)
{
    const std::string text = readWholeFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // Example: "a\r\nb" gives {"a", "b<no CR LF>"}. Text that ends in CR LF gives no trailing
    // empty line, and an empty file gives no lines.
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A last line without CR LF is kept but marked, so a missing terminator shows up as a
            // failed comparison.
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

const char* const SourceSamples::CreateTable =
    "create table hist (TS datetime not null, TAG varchar(64) not null, VAL double null, "
    "index hist_tag_ts (TAG, TS))";

std::string SourceSamples::insertSql() const
{
    std::string sql = "insert into hist (TS, TAG, VAL) values ";
    bool first = true;
    // Rows follow the map's tag order, then the order in which samples were added for each tag.
    for (const auto& [tag, samples] : m_samples) {
        for (const Sample& s : samples) {
            sql += std::string(first ? "" : ",") + "('" + vb::FormatDate(s.at, "yyyy-mm-dd hh:nn:ss") + "','" + tag +
                   "'," + vb::GeneralNumberText(s.value) + ")";
            first = false;
        }
    }
    return sql;
}

std::string SourceSamples::expected(
    const std::string& tag, const std::string& statistic, vb::VbDate from, vb::VbDate to, int decimals) const
{
    std::vector<double> v;
    for (const Sample& s : m_samples.at(tag)) {
        // The window is half-open: a sample at from counts, and one at to does not.
        if (vb::compareDates(s.at, from) >= 0 && vb::compareDates(s.at, to) < 0) {
            v.push_back(s.value);
        }
    }
    double x = 0;
    // Example: values 1, 2 and 4 in the window with decimals 2 give AVERAGE 7/3 rounded to 2.33,
    // MAXIMUM 4 and LAST 4.
    if (statistic == "AVERAGE") {
        x = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    } else if (statistic == "MAXIMUM") {
        x = *std::max_element(v.begin(), v.end());
    } else {
        x = v.back(); // LAST: samples are in time order
    }
    return vb::GeneralNumberText(vb::RoundToDecimals(x, decimals));
}

std::string SourceSamples::line(vb::VbDate start, int minutes, const std::string& tag, const std::string& value)
{
    // The stop time is the last minute of the slot: a start of 6:00 with 15 minutes gives 6:14,
    // and both times are written without seconds, each of the four fields in quotes.
    const vb::VbDate stop = vb::DateAdd("n", minutes - 1, start);
    return "\"" + vb::FormatDate(start, "yyyy/m/d h:nn") + "\",\"" + vb::FormatDate(stop, "yyyy/m/d h:nn") + "\",\"" +
           tag + "\",\"" + value + "\"";
}

std::map<std::string, std::string>
csvListRunKeys(const platform::db::testing::TestServer& server, const std::string& database, const TempFolder& home)
{
    // The TABLE1 column names match the TS, TAG and VAL of CreateTable, and the output file name
    // carries {yyyy} to {nn} placeholders in place of a fixed name.
    return {
        {"OPTIONS\\LOG_VERBOSITY", "9"},
        {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "03-04-2024 00:00:00"},
        {"SOURCE\\RECOVERY\\ATTEMPTS", "1"},
        {"V58237\\DB_CONN_DBMS_TYPE", "7"},
        {"V58237\\DB_CONN_OLE_DB_PROVIDER", server.dsn},
        {"V58237\\DB_CONN_USERNAME", server.user},
        {"V58237\\DB_CONN_PASSWORD", server.password},
        {"V58237\\DB_CONN_SOURCE", server.host},
        {"V58237\\DB_CONN_NAME", database},
        {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + database},
        {"V58237\\TABLE_COUNT", "1"},
        {"V58237\\TABLE1\\NAME", "hist"},
        {"V58237\\TABLE1\\DATE_COL", "TS"},
        {"V58237\\TABLE1\\TAG_COL", "TAG"},
        {"V58237\\TABLE1\\VALUE_COL", "VAL"},
        {"CSV\\CSV_INPUT", "YES"},
        {"CSV\\CSV_IN_PATH", home.path()},
        {"CSV\\CSV_IN_FILENAME", "in.csv"},
        {"CSV\\CSV_OUT_PATH", home.file("out")},
        {"CSV\\CSV_OUT_FILENAME", "plant_{yyyy}{mm}{dd}_{hh}{nn}.csv"},
    };
}

int runKilledAtCommitStep(const char* step, const std::function<void()>& run)
{
    // fork copies the whole test process, and only the child installs the hook, so commits in the
    // parent run normally.
    const pid_t child = ::fork();
    if (child == 0) {
        // The hook compares each commit step name with step and kills the child there with
        // SIGKILL, which cannot be caught, so no cleanup code of the run executes.
        importing::setCsvCommitStepHook([step](const char* at) {
            if (std::string(at) == step) {
                ::raise(SIGKILL);
            }
        });
        run();
        ::_exit(0);
    }
    int status = 0;
    // The parent blocks until the child ends, then checks that a signal ended it.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run was not killed at " << step;
    return child;
}
