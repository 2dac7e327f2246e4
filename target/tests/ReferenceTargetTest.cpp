// The reference target's set-up script, root database and demo data set.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/tests/TempFolder.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"
#include "platform/db/Recordset.h"
#include "foundation/TimeUtils.h"
#include "target/PasswordFile.h"
#include "target/ServerTime.h"
#include "target/tests/ReferenceTargetFixture.h"

namespace target::testing {
namespace {

using platform::db::Command;
using platform::db::Connection;
using platform::db::CursorType;
using platform::db::LockType;
using platform::db::Recordset;
using vb::Variant;

// Does the same as the fixture's scalar, but on any connection; it serves the root and
// second-login connections that are not cnn().
double scalarOn(Connection& cnn, const std::string& sql)
{
    Recordset rs;
    rs.open(sql, cnn, CursorType::Static, LockType::ReadOnly);
    return rs.eof() ? 0.0 : vb::CDbl(rs.value(size_t{0}));
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class ReferenceTargetTest : public FacilityDatabaseTest
{
};

// Writes one daily row first, so the rerun of the script can be shown to keep the data already in
// the database.
TEST_F(ReferenceTargetTest, ScriptRunsAgainAndAddsAFacilityToTheExistingRoot)
{
    Command write = procedure(cnn(), "writedtbl");
    write.parameter("date") = Variant(vb::makeDate(2026, 3, 5));
    write.parameter("varid") = Variant(int32_t{1});
    write.parameter("value") = Variant(2.5);
    write.parameter("textvalue") = Variant(vb::Null);
    write.parameter("audituser") = Variant("VIA_V58237");
    write.parameter("status") = Variant(int32_t{0});
    write.execute();

    // For a process id of 4242, the second facility is RTS_4242_B. The inner quotes keep
    // 'RTS_4242_B=Added plant' as one shell word despite the space.
    const std::string added = facility() + "_B";
    const TempFolder folder;
    // The password file lives in a temporary folder, and the script fills it through the password
    // tool.
    const std::string pwdFile = folder.file(PasswordFile::FileName);
    std::string output;
    ASSERT_EQ(runTargetScript("--pwd-file " + pwdFile + " " + facility() + " '" + added + "=Added plant'", output), 0)
        << output;

    // The earlier facility keeps its data; the new one has every table and procedure.
    EXPECT_EQ(scalar("select count(*) from DATATBL"), 1);
    // The fixed counts of 54 routines and 26 tables must hold in both databases. They change
    // whenever the schema scripts add or drop objects.
    for (const std::string& db : {facility(), added}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(scalar("select count(*) from information_schema.ROUTINES where ROUTINE_SCHEMA = '" + db + "'"), 54);
        EXPECT_EQ(scalar("select count(*) from information_schema.TABLES where TABLE_SCHEMA = '" + db + "'"), 26);
    }
    EXPECT_EQ(scalar("select count(*) from NVXROOT.Facility where filename in ('" + facility() + "', '" + added + "')"),
              2);
    EXPECT_EQ(scalar("select count(*) from NVXROOT.Facility where name = 'Added plant'"), 1);

    // The program's login reaches the new facility with the password the file gives back.
    EXPECT_EQ(PasswordFile::read(pwdFile), ScriptFallbackPassword);
    {
        // Connects as NVXDBA rather than as the test user, with the password read back from the
        // file. This shows that the stored password actually opens the new database.
        Connection dba;
        dba.open("Provider=" + server().driver + ";Data Source=" + server().host + ":" + server().port +
                 ";Initial Catalog=" + added + ";User ID=NVXDBA;Password=" + PasswordFile::read(pwdFile) + ";");
        Command seek = procedure(dba, "seekddatevarid");
        seek.parameter("datestamp_1") = Variant(vb::makeDate(2026, 3, 5));
        seek.parameter("varid_2") = Variant(int32_t{1});
        seek.execute();
        // The new database holds no rows, so the seek finds nothing and leaves varid_5 null.
        EXPECT_TRUE(seek.parameter("varid_5").value().isNull());
        // A count from NVXROOT over this login shows that NVXDBA can also read the root tables.
        EXPECT_EQ(scalarOn(dba, "select count(*) from NVXROOT.g2_server where interface_id = -1"), 0);
    }

    // TearDown removes only facility(), so the test drops the second database and its Facility row
    // itself.
    cnn().execute("DROP DATABASE " + cnn().quoteIdentifier(added));
    cnn().execute("DELETE FROM NVXROOT.Facility WHERE filename = ?", {Variant(added)});
}

TEST_F(ReferenceTargetTest, ServerClockIsMeasuredOnAnOpenRootConnectionOnly)
{
    namespace TimeUtils = foundation::TimeUtils;
    // The clock offset is shared state. Resetting it at the start and at the end keeps other
    // tests' offsets from leaking in or out.
    TimeUtils::ResetServerClockOffset();
    Connection closed;
    // A connection that was never opened must give false and leave the offset at 0.
    EXPECT_FALSE(target::SyncServerTime(closed));
    EXPECT_EQ(TimeUtils::ServerClockOffset(), 0);

    Connection root;
    root.open(server().oleDbByDriver("NVXROOT"));
    EXPECT_TRUE(target::SyncServerTime(root));
    root.close();
    // The same connection, once closed, must give false again.
    EXPECT_FALSE(target::SyncServerTime(root));
    TimeUtils::ResetServerClockOffset();
}

TEST_F(ReferenceTargetTest, RootTablesTakeTheProgramsStatements)
{
    Connection root;
    root.open(server().oleDbByDriver("NVXROOT"));
    // 900000000 plus the process id keeps each process's collector rows apart, so parallel runs
    // never share a g2_server_run row.
    const std::string collector = std::to_string(900000000 + ::getpid());

    Command serverTime;
    serverTime.setActiveConnection(root);
    serverTime.setCommandType(platform::db::CommandType::StoredProc);
    serverTime.setCommandText("GETSERVERTIME");
    serverTime.createParameter("date_out", platform::db::DataType::Date, platform::db::ParameterDirection::Output);
    serverTime.execute();
    // The output parameter must come back as a date, not as text or a number.
    EXPECT_EQ(serverTime.parameter(size_t{0}).value().type(), vb::VarType::Date);

    // The last-run write: added when missing, updated in place afterwards (the key makes the UPDATE).
    const std::string lastRun = "Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,"
                                "LOCALPATH from g2_server_run where interface_id = " +
                                collector + " and filename='" + facility() + "'";
    // The hour-10 pass finds no row and calls addNew. The hour-11 pass finds that row and updates
    // it, so the count stays 1 and hour(LASTRUN) reads 11.
    for (int hour : {10, 11}) {
        Recordset rs;
        rs.open(lastRun, root, CursorType::Static, LockType::Optimistic);
        if (rs.eof()) {
            rs.addNew();
        }
        rs.field("AUDITUSER") = Variant("VIA_V58237");
        rs.field("AUDITTIMESTAMP") = Variant(vb::makeDate(2026, 3, 5, hour, 1));
        // The collector id is built as text, and CLng turns it into the long the column takes.
        rs.field("interface_id") = Variant(vb::CLng(Variant(collector)));
        rs.field("FileName") = Variant(facility());
        rs.field("LASTRUN") = Variant(vb::makeDate(2026, 3, 5, hour));
        rs.field("WorkStation") = Variant("HOST");
        rs.field("NetUser") = Variant("user");
        rs.field("IP") = Variant("127.0.0.1");
        rs.field("LOCALPATH") = Variant("/opt/v58237");
        rs.update();
    }
    EXPECT_EQ(scalarOn(root, "select count(*) from g2_server_run where interface_id = " + collector), 1);
    EXPECT_EQ(scalarOn(root, "select hour(LASTRUN) from g2_server_run where interface_id = " + collector), 11);
    root.execute("delete from g2_server_run where interface_id = " + collector);

    // A calculation request gets its generated ID back.
    {
        Recordset rs;
        // ID=0 matches no row. The recordset only supplies the columns that addNew fills in.
        rs.open("select * from CALCQUEUE where ID=0", root, CursorType::Static, LockType::Pessimistic);
        rs.addNew();
        rs.field("status") = Variant(int32_t{0});
        rs.field("vlist") = Variant("");
        rs.field("datestart") = Variant(vb::makeDate(2026, 3, 4, 23));
        rs.field("dateend") = Variant(vb::makeDate(2026, 3, 5, 11));
        rs.field("facility") = Variant(facility());
        rs.field("audituser") = Variant("VIA_V58237");
        rs.update();
        // Reading ID after update gives the key the server generated, which must be positive.
        const int32_t id = vb::CLng(rs.value("ID"));
        EXPECT_GT(id, 0);
        // Finds the row by that generated ID, which proves the read-back key names the stored row.
        EXPECT_EQ(scalarOn(root, "select count(*) from CALCQUEUE where vlist = '' and ID = " + std::to_string(id)), 1);
        root.execute("delete from CALCQUEUE where ID = " + std::to_string(id));
    }

    // Table names in every spelling the program uses, and "USER" in double quotes.
    for (const char* table : {"Facility", "facility", "FACILITY"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(
            scalarOn(root,
                     std::string("Select count(*) from ") + table + " where upper(filename) = '" + facility() + "'"),
            1);
    }
    Recordset user;
    // "USER" in double quotes is read as an identifier only when the server's SQL mode includes
    // ANSI_QUOTES.
    user.open("select * from \"USER\" WHERE USERNAME='NOBODY'", root, CursorType::Static, LockType::ReadOnly);
    EXPECT_TRUE(user.eof());
    // These root tables must exist and accept the program's queries; the -1 filters keep the
    // expected count at 0.
    EXPECT_EQ(scalarOn(root, "Select count(*) from R2_OZUZAR_OR where LU_ID = '-1'"), 0);
    EXPECT_EQ(scalarOn(root, "select count(*) from g2_lu_f_lu where lu_id = '-1'"), 0);
}

// A server of the test's own on a socket in a temporary folder, with the defaults of a fresh data
// directory (lower_case_table_names=0, no ANSI_QUOTES); shut down and removed at the end.
class PlainServer
{
  public:
    // The folder name carries the process id. Anything left under that name by an earlier run is
    // removed before use.
    PlainServer()
        : m_folder(std::filesystem::temp_directory_path() / ("rts-plain-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    // The shutdown result is ignored, so a server that never started does not keep the folder from
    // being removed.
    ~PlainServer()
    {
        std::string output;
        runShell("mariadb-admin --no-defaults --socket=" + socket() + " -uroot shutdown", output);
        std::filesystem::remove_all(m_folder);
    }
    std::string socket() const { return (m_folder / "s.sock").string(); }

    // Initialises the data directory and starts the server; false with the reason in output.
    bool start(std::string& output)
    {
        // Installer output goes to install.log. The && means the server is started only when the
        // data directory was created.
        const std::string dir = m_folder.string();
        return runShell("mariadb-install-db --no-defaults --datadir=" + dir + "/data --user=root --skip-test-db " +
                            "--auth-root-authentication-method=socket >" + dir + "/install.log",
                        output) == 0 &&
               run("--no-defaults", output);
    }
    // Stops the server and starts it again on the same data with the settings of a configuration file.
    bool restartWith(const std::string& configurationFile, std::string& output)
    {
        // The server is stopped over its socket and started again on the same data.
        // --defaults-file makes it read only that configuration file.
        return runShell("mariadb-admin --no-defaults --socket=" + socket() + " -uroot shutdown", output) == 0 &&
               run("--defaults-file=" + configurationFile, output);
    }

  private:
    // setsid and & leave the server running in the background. The loop pings up to 300 times, 0.1
    // s apart (about 30 s), and ends with 0 at the first answer or 1 if none comes.
    // --skip-networking limits the server to the socket.
    bool run(const std::string& defaults, std::string& output)
    {
        const std::string dir = m_folder.string();
        return runShell("setsid mariadbd " + defaults + " --datadir=" + dir + "/data --user=root --socket=" + socket() +
                            " --pid-file=" + dir + "/p.pid --skip-networking --innodb-buffer-pool-size=16M " +
                            "--log-error=" + dir + "/err.log </dev/null >/dev/null 2>&1 & " +
                            "for i in $(seq 300); do mariadb-admin --no-defaults --socket=" + socket() +
                            " -uroot ping >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1",
                        output) == 0;
    }

    std::filesystem::path m_folder;
};

TEST(ReferenceTargetScriptTest, ServerWithDefaultSettingsIsRefusedBeforeAnySqlUntilGivenTheShippedSettings)
{
    std::string output;
    // Skipped unless both the test server settings and a mariadbd program on the PATH are present.
    if (!platform::db::testing::TestServer::fromEnvironment() || runShell("command -v mariadbd", output) != 0) {
        GTEST_SKIP() << "needs the MariaDB server programs (scripts/mariadb.sh)";
    }
    PlainServer plain;
    ASSERT_TRUE(plain.start(output)) << output;

    // Against default settings the script must exit 1 and name both settings it needs.
    const int code =
        runShell("bash '" V58237_SOURCE_DIR "/scripts/target-db.sh' --socket " + plain.socket() + " PLANT1", output);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("lower_case_table_names=0"), std::string::npos) << output;
    EXPECT_NE(output.find("ANSI_QUOTES"), std::string::npos) << output;
    // What to change, and that the server was left as it was.
    EXPECT_NE(output.find("nothing was changed"), std::string::npos) << output;
    EXPECT_NE(output.find("packaging/examples/mariadb-v58237.cnf /etc/mysql/mariadb.conf.d/"), std::string::npos)
        << output;
    std::string databases;
    // -N drops the column heading, so empty output means no root database was created.
    runShell("mariadb --no-defaults --socket=" + plain.socket() + " -uroot -N -e \"show databases like 'nvxroot'\"",
             databases);
    EXPECT_EQ(databases, "");

    // The shipped server settings and a restart are all it takes.
    ASSERT_TRUE(plain.restartWith(V58237_SOURCE_DIR "/packaging/examples/mariadb-v58237.cnf", output)) << output;
    EXPECT_EQ(
        runShell("bash '" V58237_SOURCE_DIR "/scripts/target-db.sh' --socket " + plain.socket() + " PLANT1", output), 0)
        << output;
}

TEST(ReferenceTargetScriptTest, CollectorOptionAddsAnEnabledLinkedCollectorAndStrayWordsAreRefused)
{
    const auto server = platform::db::testing::TestServer::fromEnvironment();
    if (!server) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    struct Case
    {
        const char* name;
        const char* arguments;
        const char* message;
    };
    // Each of these arguments must be refused with exit code 1 and its own message.
    const Case refused[] = {
        {"option name without its dashes", "demo", "'demo' is an option name, not a facility id"},
        {"a number", "5", "facility id '5' must start with a letter"},
        {"a quote", "'PLANT1;DROP'", "facility id 'PLANT1;DROP' must start with a letter"},
        {"collector id that is not a number", "--collector abc", "collector id 'abc' must be a whole number"},
    };
    std::string output;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTargetScript(c.arguments, output), 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }

    // The id stays between 700000 and 799999; process 123456 gives 723456. Deleting it first means
    // a row left over from a crashed run cannot affect the test.
    const int32_t id = 700000 + static_cast<int32_t>(::getpid() % 100000);
    Connection root;
    root.open(server->oleDbByDriver("NVXROOT"));
    root.execute("DELETE FROM g2_server WHERE interface_id = ?", {Variant(id)});
    ASSERT_EQ(runTargetScript("--collector " + std::to_string(id), output), 0) << output;
    // With no --pwd-file given, the script reports the fallback password it set.
    EXPECT_NE(output.find("The login NVXDBA has this script's fallback password 'nvxdb'"), std::string::npos)
        << output;
    // A second run re-enables a collector that was disabled meanwhile.
    root.execute("UPDATE g2_server SET enabled = 0 WHERE interface_id = ?", {Variant(id)});
    // The second run must turn enabled back to -1 and set lu_id and lu_version as well.
    ASSERT_EQ(runTargetScript("--collector " + std::to_string(id), output), 0) << output;
    EXPECT_EQ(scalarOn(root,
                       "select count(*) from g2_server where interface_id = " + std::to_string(id) +
                           " and enabled = -1 and lu_id = 58237 and lu_version = '" + vb::AppInfo::versionText() +
                           "'"),
              1);
    // Removes the collector row, which no fixture would clean up.
    root.execute("DELETE FROM g2_server WHERE interface_id = ?", {Variant(id)});
}

TEST(ReferenceTargetScriptTest, MissingPasswordToolOrFolderStopsBeforeAnySql)
{
    const auto server = platform::db::testing::TestServer::fromEnvironment();
    if (!server) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    // The name is unique to the process. The schema check compares upper(schema_name), so a
    // database of any letter case counts.
    const std::string facility = "PWDCHECK" + std::to_string(::getpid());
    const std::string folder = ::testing::TempDir();
    struct Case
    {
        const char* name;
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"no tool there",
         "--pwd-file " + folder + "/t.pwd --pwd-tool /nonexistent/v58237-pwd",
         "password tool v58237-pwd not found at /nonexistent/v58237-pwd"},
        {"no folder for the file", "--pwd-file /nonexistent/t.pwd", "its folder /nonexistent is missing"},
    };
    std::string output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTargetScript(c.arguments + " " + facility, output), 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // Each case counts schemas on a fresh admin connection, so the check sees exactly what
        // that script run left.
        Connection admin;
        admin.open(server->oleDbByDriver());
        EXPECT_EQ(scalarOn(admin, "select count(*) from information_schema.schemata where upper(schema_name) = '" +
                                      facility + "'"),
                  0);
    }
}

TEST(ReferenceTargetScriptTest, DemoDataSetIsCompleteAndRepeatable)
{
    const auto server = platform::db::testing::TestServer::fromEnvironment();
    if (!server) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env";
    }
    std::string output;
    // Runs the demo set-up; the test later runs it a second time to check that the data repeats.
    ASSERT_EQ(runTargetScript("--demo", output), 0) << output;
    Connection root;
    root.open(server->oleDbByDriver("NVXROOT"));

    // The enabled collector links to this program at its running version.
    Recordset collector;
    collector.open(
        "Select audituser, audittimestamp, name,description,enabled,override_audituser,collector_dateadjust, "
        "collector_nvxtimezoneid from g2_server where interface_id=1",
        root,
        CursorType::Static,
        LockType::ReadOnly);
    ASSERT_FALSE(collector.eof());
    EXPECT_EQ(vb::CLng(collector.value("enabled")), -1);
    // The collector's zone id feeds the next check, which needs a bias row for the current year.
    const int32_t zone = vb::CLng(collector.value("collector_nvxtimezoneid"));
    EXPECT_EQ(scalarOn(root,
                       "select count(*) from g2_server where interface_id = 1 and lu_id = 58237 and "
                       "lu_version = '" +
                           vb::AppInfo::versionText() + "'"),
              1);
    EXPECT_EQ(scalarOn(root,
                       "select count(*) from nvxtimezone_bias where nvxtimezoneid = " + std::to_string(zone) +
                           " and yearid = year(now())"),
              1);
    EXPECT_EQ(scalarOn(root, "select count(*) from NVXTIMEZONE where NVXTIMEZONEID in (1, 2, 3)"), 3);

    // PLANT1 holds the four statistics on three intervals; the variable read reads every column.
    Connection plant1;
    plant1.open(server->oleDbByDriver("PLANT1"));
    Recordset vars;
    vars.open("Select Varid from Vardesc where G2_Interface_ID = 1 and G2_Enabled = -1 order by varid",
              plant1,
              CursorType::Static,
              LockType::ReadOnly);
    // Five enabled variables on interface 1 are expected in PLANT1.
    EXPECT_EQ(vars.recordCount(), 5);
    EXPECT_EQ(scalarOn(plant1, "select count(*) from vardesc where varid = 107 and vartype = 'B' and statistic = 'LAST'"),
              1);
    EXPECT_EQ(scalarOn(plant1,
                       "select count(distinct statistic) from vardesc where varid in (101, 102, 103, 104) and "
                       "statistic in ('AVERAGE', 'MAXIMUM', 'TOTAL', 'TWA')"),
              4);
    Recordset record;
    record.open("select varid,varnum,name,vartype,units,decplaces,description,scadatag,statistic,scalefactor,"
                "SOURCE_CNN_APPROVAL,DEADBAND,FILTERTAG,FILTEROP,FILTERVAL,HIGHRANGE,INTERFACETYPE,LOWRANGE,STARTTIME,"
                "STOPTIME from vardesc where varid=103",
                plant1,
                CursorType::Static,
                LockType::ReadOnly);
    ASSERT_FALSE(record.eof());
    EXPECT_EQ(vb::CStr(record.value("vartype")), "P");
    EXPECT_EQ(record.value("STARTTIME").type(), vb::VarType::Date);
    // PLANT2 is reached by its qualified name over the PLANT1 connection and must hold two enabled
    // variables.
    EXPECT_EQ(scalarOn(plant1, "select count(*) from PLANT2.Vardesc where G2_Interface_ID = 1 and G2_Enabled = -1"), 2);

    // Three days of samples ending at the current minute; a minute's value does not depend on the run.
    EXPECT_EQ(scalarOn(root, "select count(distinct TAG) from V58237SRC.HISTORY"), 5);
    EXPECT_EQ(scalarOn(root, "select count(distinct DATA) from V58237SRC.EVENTS where TAG = 'MODE102'"), 3);
    // 3 * 1440 - 1 = 4319 minutes from the first sample to the last, which means both ends fall
    // inside one three-day span of minutes.
    EXPECT_EQ(scalarOn(root,
                       "select timestampdiff(minute, min(TIMEDATE), max(TIMEDATE)) from V58237SRC.HISTORY "
                       "where TAG = 'FIC101.PV'"),
              3 * 1440 - 1);
    // The comparison yields 1 or 0, so 1 means the latest sample is within two minutes of now.
    EXPECT_EQ(scalarOn(root, "select max(TIMEDATE) >= now() - interval 2 minute from V58237SRC.HISTORY"), 1);
    Recordset last;
    // One hour before the latest sample lies inside the data on both runs, because the rerun only
    // moves the end to a later now.
    last.open(
        "select max(TIMEDATE) - interval 1 hour from V58237SRC.HISTORY", root, CursorType::Static, LockType::ReadOnly);
    const Variant stamp = last.value(size_t{0});
    // Reads TI102.PV at that stamp, bound as a parameter; Null when no sample exists there.
    auto valueAt = [&] {
        Recordset rs;
        rs.open("select DATA from V58237SRC.HISTORY where TAG = 'TI102.PV' and TIMEDATE = ?",
                root,
                {stamp},
                CursorType::Static,
                LockType::ReadOnly);
        return rs.eof() ? Variant(vb::Null) : rs.value(size_t{0});
    };
    const Variant before = valueAt();
    ASSERT_TRUE(before.isNumber());
    ASSERT_EQ(runTargetScript("--demo", output), 0) << output;
    // After the rerun, the same minute must hold the same value, so a minute's value does not
    // depend on when the script ran.
    EXPECT_EQ(vb::CDbl(valueAt()), vb::CDbl(before));
}

} // namespace
} // namespace target::testing
