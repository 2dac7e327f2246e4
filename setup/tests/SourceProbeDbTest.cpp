/*
 * Runs the source probe (DBSourceConn) and the source form (CustomConfig) against a scratch
 * MySQL-dialect database that SetUp creates and teardown drops. The environment supplies the DSN,
 * user, password and socket. The tests cover several areas: finding distinct tag/source pairs in
 * the last week of data, checking connections and mappings without raising, and driving the form's
 * buttons. They check the operator messages recorded through setPlainMessage and the presenter.
 * They also call off reads held by a table lock, replace the collector's tag-list table in one
 * piece, and write and parse a definition file. Finally they run the demo configuration through
 * every source step.
 */
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/VbError.h"
#include "foundation/vb/Text.h"
#include "import/ProgramEntryPoint.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/testing/ScratchDatabase.h"
#include "platform/xml/XmlDocumentElement.h"
#include "setup/CustomConfig.h"
#include "setup/DBSourceConn.h"
#include "setup/Prompts.h"
#include "setup/tests/ActivityLines.h"
#include "setup/tests/SetupDbFixture.h"
#include "target/CommonGlobals.h"
#include "target/tests/TargetDbFixture.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/testing/GuiTesting.h"

using namespace setup;

namespace {

// Gives an empty string for an unset variable, so callers can concatenate without a null check.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A MySQL-dialect source beside the reference target: a table of each format with rows in the week
// before its newest sample and older ones, an empty table, and the collector's tag-list table.
class SourceProbe : public setup::testing::SetupDbFixture
{
  protected:
    void SetUp() override
    {
        SetupDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Routes plain messages into this fixture's own plainMessages. TearDown removes the hook
        // before the base teardown, so the lambda never outlives the fixture.
        setPlainMessage([this](const std::string& prompt, const std::string&) { plainMessages.push_back(prompt); });
        // The process id and testTag make the database name unique, so tests running at once do
        // not share a source.
        m_source = "nvx_setup_src_" + std::to_string(::getpid()) + "_" + std::to_string(testTag());
        // Dropping first clears a database that an interrupted earlier run left behind.
        sql("DROP DATABASE IF EXISTS " + m_source);
        sql("CREATE DATABASE " + m_source);
        atTearDown("DROP DATABASE IF EXISTS " + m_source);
        sql("CREATE TABLE " + m_source +
            ".f1 (ts DATETIME NULL, tag VARCHAR(64) NULL, val DOUBLE NULL, st VARCHAR(8))");
        // In f1 the newest sample is 2024-03-05 10:00, so the week reaches back to 02-27 10:00.
        // The 03-04 and 03-01 rows fall inside it and the 02-20 row (OLD1) falls outside. The row
        // with a NULL tag must be skipped and logged.
        sql("INSERT INTO " + m_source +
            ".f1 VALUES ('2024-03-05 10:00:00','FIC100',1,'G'), ('2024-03-04 10:00:00','FIC100',2,'G'), "
            "('2024-03-01 00:00:00','TIC200',3,'G'), ('2024-02-20 00:00:00','OLD1',4,'G'), "
            "('2024-03-05 09:00:00',NULL,5,'G')");
        sql("CREATE TABLE " + m_source +
            ".f2 (ts DATETIME NULL, src VARCHAR(64) NULL, tag VARCHAR(64) NULL, val DOUBLE)");
        // In f2 the trailing space of "S1 " is kept. The two S1/FIC100 rows collapse to one pair,
        // the TIC300 row without a source is skipped, and the 2024-01-01 row falls outside the
        // week.
        sql("INSERT INTO " + m_source +
            ".f2 VALUES ('2024-03-05 00:00:00','S1 ','FIC100',1), ('2024-03-05 01:00:00','S1 ','FIC100',2), "
            "('2024-03-05 00:00:00','S2','FIC100',3), ('2024-03-04 00:00:00','S2','TIC200',4), "
            "('2024-03-04 00:00:00',NULL,'TIC300',5), ('2024-01-01 00:00:00','S9','OLD',6)");
        // A table without rows, and so without a newest sample.
        sql("CREATE TABLE " + m_source + ".empty (ts DATETIME NULL, tag VARCHAR(64) NULL, val DOUBLE NULL)");
    }
    void TearDown() override
    {
        setPlainMessage({});
        SetupDbFixture::TearDown();
    }

    // The catalog reaches the driver through the customization string. The DSN defaults to the
    // environment's, so tests can pass an unreachable one.
    bool open(DBSourceConn& probe, const std::string& dsn = env("V58237_TEST_DSN"))
    {
        return probe.InitConnection(7,
                                    dsn,
                                    "N/A",
                                    "N/A",
                                    env("V58237_TEST_DB_USER"),
                                    env("V58237_TEST_DB_PASSWORD"),
                                    "Initial Catalog=" + m_source,
                                    false,
                                    0,
                                    0);
    }

    // The collector's tag-list table, as the reference target's set-up makes it.
    std::string createTagList()
    {
        // Runs the project's script to create this collector's tag-list table. The table is
        // dropped at teardown.
        const std::string socket = env("V58237_TEST_DB_SOCKET");
        const std::string id = std::to_string(collectorId());
        const std::string command = "bash '" V58237_SOURCE_DIR "/scripts/target-db.sh' --socket '" + socket +
                                    "' --collector " + id + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        ownCollector(collectorId());
        const std::string table = "G2_V58237_" + id + "_TAGS";
        atTearDown("DROP TABLE IF EXISTS NVXROOT." + table);
        // The id is stored with spaces around it. The export message still names the table without
        // spaces.
        foundation::AppConfig().setItem("KESTDRAV\\G2_SERVER_INTERFACE_ID", " " + id + " ");
        return table;
    }

    static void setItems(std::initializer_list<std::pair<const char*, std::string>> keys)
    {
        for (const auto& [key, value] : keys) {
            foundation::AppConfig().setItem(key, value);
        }
    }

    // The source form's keys for this source: f1 and f2 as the configured tables.
    void configureSource(const std::string& sep1)
    {
        // Table 1 uses format 1 without a source column. Table 2 uses format 2 with src as its
        // source column. SEP1 is the separator that the tag-list keys place between the table and
        // the source.
        setItems({
            {"V58237\\DB_CONN_DBMS_TYPE", "7"},
            {"V58237\\DB_CONN_OLE_DB_PROVIDER", env("V58237_TEST_DSN")},
            {"V58237\\DB_CONN_SOURCE", "N/A"},
            {"V58237\\DB_CONN_USERNAME", env("V58237_TEST_DB_USER")},
            {"V58237\\DB_CONN_PASSWORD", env("V58237_TEST_DB_PASSWORD")},
            {"V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=" + m_source},
            {"V58237\\SEP1", sep1},
            {"V58237\\TABLE_COUNT", "2"},
            {"V58237\\TABLE1\\NAME", "f1"},
            {"V58237\\TABLE1\\FORMAT", "1"},
            {"V58237\\TABLE1\\DATE_COL", "ts"},
            {"V58237\\TABLE1\\TAG_COL", "tag"},
            {"V58237\\TABLE1\\VALUE_COL", "val"},
            {"V58237\\TABLE2\\NAME", "f2"},
            {"V58237\\TABLE2\\FORMAT", "2"},
            {"V58237\\TABLE2\\DATE_COL", "ts"},
            {"V58237\\TABLE2\\TAG_COL", "tag"},
            {"V58237\\TABLE2\\VALUE_COL", "val"},
            {"V58237\\TABLE2\\SOURCE_COL", "src"},
        });
    }

    // Joins the five columns with "|" and spells out NULL. Ordering by TAG and UD2 makes the
    // comparison independent of insert order.
    std::vector<std::string> tagList(const std::string& table)
    {
        std::vector<std::string> rows;
        platform::db::Recordset rs;
        rs.open("SELECT TAG, UD1, UD2, UD3, DESCRIPTION FROM NVXROOT." + table + " ORDER BY TAG, UD2", admin());
        for (; !rs.eof(); rs.moveNext()) {
            std::string row;
            for (size_t i = 0; i < 5; ++i) {
                row += (i ? "|" : "") + (rs.value(i).isNull() ? std::string("NULL") : vb::CStr(rs.value(i)));
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> plainMessages;
    std::string m_source;
};

// A format-1 table gives an empty source, as in "FIC100|". Sorting removes any dependence on
// discovery order.
std::vector<std::string> pairs(const DistinctTags& found)
{
    std::vector<std::string> out;
    for (const DistinctTag& d : found.rows()) {
        out.push_back(d.tag + "|" + d.source);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(SourceProbe, DiscoversTheDistinctPairsOfTheLastWeekOfData)
{
    // Verbosity 9 makes the probe log each added pair and each skipped row, which the checks below
    // look for.
    foundation::AppLog().setVerbosity(9);
    setup::testing::ActivityLines activity;
    DBSourceConn probe;
    ASSERT_TRUE(open(probe));
    DistinctTags f1;
    // The second call qualifies the table with the database name. Both calls use a seven-day
    // window before each table's newest sample.
    EXPECT_TRUE(probe.GetDistinctTags("f1", "", "tag", "", "ts", 1, 7, f1));
    EXPECT_EQ(pairs(f1), (std::vector<std::string>{"FIC100|", "TIC200|"}));
    DistinctTags f2;
    EXPECT_TRUE(probe.GetDistinctTags("f2", m_source, "tag", "src", "ts", 2, 7, f2));
    EXPECT_EQ(pairs(f2), (std::vector<std::string>{"FIC100|S1 ", "FIC100|S2", "TIC200|S2"}));
    DistinctTags none;
    // An empty table succeeds with no pairs. A missing table returns false and logs an ERROR line.
    EXPECT_TRUE(probe.GetDistinctTags("empty", "", "tag", "", "ts", 1, 7, none)) << "an empty table has no tags";
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(probe.GetDistinctTags("missing", "", "tag", "", "ts", 1, 7, none));
    probe.DestroyConnection();

    const std::string log = vb::readFile(foundation::AppLog().currentFile());
    EXPECT_NE(log.find("Add Tag, Source FIC100,S2"), std::string::npos);
    EXPECT_NE(log.find("GetDistinctTags skips a row of f1 without a tag or source"), std::string::npos);
    EXPECT_NE(log.find("ERROR: GetDistinctTags() "), std::string::npos);
    const std::string password = env("V58237_TEST_DB_PASSWORD");
    EXPECT_NE(log.find("Connection to source: "), std::string::npos);
    // The connection string is written to the activity lines, but the password must appear neither
    // there nor in the log.
    EXPECT_EQ(log.find(password), std::string::npos) << "no password in the log";
    bool sawConnectionString = false;
    for (const std::string& line : activity.lines()) {
        sawConnectionString = sawConnectionString || line.starts_with("Connection String: ");
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    EXPECT_TRUE(sawConnectionString);
}

TEST_F(SourceProbe, MappingCheckAndTableProbeAnswerWithoutRaising)
{
    setup::testing::ActivityLines activity;
    DBSourceConn blank;
    // A blank DSN for this type, or a blank Data Source for type 2, is rejected before any
    // connection. Each rejection sets lastError and writes one activity line with the shown
    // prefix.
    EXPECT_FALSE(blank.InitConnection(7, "  ", "N/A", "", "", ""));
    EXPECT_EQ(blank.lastError(), "The DSN (OLE DB Provider box) is empty.");
    EXPECT_FALSE(blank.InitConnection(2, "SQLNCLI", " ", "", "", ""));
    EXPECT_EQ(blank.lastError(), "The Data Source is empty.");
    EXPECT_EQ(activity.lines(),
              (std::vector<std::string>{
                  "Error occurred opening connection to database. The DSN (OLE DB Provider box) is empty.",
                  "Error occurred opening connection to database. The Data Source is empty."}));

    DBSourceConn probe;
    ASSERT_TRUE(open(probe));
    // The optional trailing arguments name a source column and one more column. Asking f1 for
    // "src" fails because f1 has no such column.
    EXPECT_TRUE(probe.VerifyTableMappings("f1", "", "ts", "tag", "val"));
    EXPECT_TRUE(probe.VerifyTableMappings("f1", m_source, "ts", "tag", "val", "", "st"));
    EXPECT_TRUE(probe.VerifyTableMappings("f2", "", "ts", "tag", "val", "src"));
    EXPECT_FALSE(probe.VerifyTableMappings("f1", "", "ts", "tag", "val", "src"));
    EXPECT_FALSE(probe.VerifyTableMappings("nothere", "", "ts", "tag", "val"));
    probe.DestroyConnection();
    // Once the connection is destroyed the check answers false instead of raising.
    EXPECT_FALSE(probe.VerifyTableMappings("f1", "", "ts", "tag", "val")) << "after the connection is gone";

    DBSourceConn unreachable;
    EXPECT_FALSE(open(unreachable, "no_such_dsn"));
    // IM002 is the ODBC state for a data source name that is not found.
    EXPECT_NE(unreachable.lastError().find("IM002"), std::string::npos) << unreachable.lastError();

    platform::db::Connection cnn;
    cnn.open("DSN=" + env("V58237_TEST_DSN") + ";Initial Catalog=" + m_source);
    EXPECT_TRUE(TableExistsInDB(cnn, "f1"));
    EXPECT_TRUE(TableExistsInDB(cnn, "empty"));
    EXPECT_FALSE(TableExistsInDB(cnn, "nothere"));
    cnn.close();
    // A closed connection answers false for a table that exists.
    EXPECT_FALSE(TableExistsInDB(cnn, "f1"));
}

TEST_F(SourceProbe, FormTestsTheConnectionAndMappingAsTheBoxesStand)
{
    configureSource("");
    CustomConfig form;
    // The four clicks yield four plain messages in this order. Failures begin with a fixed prefix
    // followed by the driver's text.
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestConnection"), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestMappings"), Qt::LeftButton);
    form.findChild<QLineEdit*>("txtTagCol")->setText("nosuchcolumn");
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestMappings"), Qt::LeftButton);
    form.findChild<QLineEdit*>("provider")->setText("no_such_dsn");
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestConnection"), Qt::LeftButton);
    // A failure names the driver's reason.
    const std::vector<std::string> expected = {"Connection to database was successful.",
                                               "Test Database mappings was successful.",
                                               "Test Database mappings failed:\n",
                                               "Connection to database failed:\n"};
    ASSERT_EQ(plainMessages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plainMessages[i].rfind(expected[i], 0), 0u) << plainMessages[i];
    }
    EXPECT_NE(plainMessages[2].find("Unknown column 'nosuchcolumn'"), std::string::npos);
    EXPECT_NE(plainMessages[3].find("Data source name not found"), std::string::npos);
}

// A source read held at the server (its table locked by another session) is called off by the form's
// close box or Escape: the read ends as cancelled, not as the driver's error, nothing of it is used, and the
// form stays open and works once the table is free.
TEST_F(SourceProbe, WhileWaitingOnALockedTableTheFormsCloseBoxAndEscapeCallTheReadOff)
{
    configureSource("");
    // Busy forms and a DoEvents that pumps Qt events keep the event loop running during the
    // blocking read. That lets the ticker fire and the close box or Escape reach the form.
    ui::installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    platform::db::Connection locker;
    locker.open("DSN=" + env("V58237_TEST_DSN") + ";Initial Catalog=" + m_source);
    // Another session's write lock makes the form's reads of f1 and f2 wait at the server.
    locker.execute("LOCK TABLES f1 WRITE, f2 WRITE");

    CustomConfig form;
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    // Without the cancel only this time-out would end the read.
    form.findChild<QLineEdit*>("command_timeout")->setText("60");
    const std::string folder = appFolder() + "/defs";
    std::filesystem::create_directories(folder);
    // Each read is combined with each way of calling it off, four rounds in all.
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"the mapping test",
         [&] { QTest::mouseClick(form.findChild<QPushButton*>("btnTestMappings"), Qt::LeftButton); }},
        {"the tag-definition file", [&] { EXPECT_FALSE(form.GenerateXMLFile(folder, "tags.xml")); }},
    };
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"close box", [&] { form.close(); }},
        {"Escape", [&] { QTest::keyClick(&form, Qt::Key_Escape); }},
    };
    // The read is under way once the server holds it waiting for the lock.
    const auto held = [&] {
        // Polls the server's process list through the admin connection for a session on this
        // database that is waiting for a table lock.
        platform::db::Recordset rs;
        rs.open("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + m_source +
                    "' AND STATE LIKE 'Waiting for table%'",
                admin());
        return vb::CLng(rs.value(size_t(0))) > 0;
    };
    for (const auto& [read, start] : reads) {
        for (const auto& [way, leave] : ways) {
            SCOPED_TRACE(std::string(read) + ", " + way);
            plainMessages.clear();
            bool left = false;
            std::chrono::steady_clock::time_point leftAt;
            // Every 10 ms the ticker checks whether the read is held. The first time it is, the
            // ticker notes the time and calls it off, once per round.
            QTimer ticker;
            ticker.setInterval(10);
            QObject::connect(&ticker, &QTimer::timeout, [&, leave = leave] {
                if (!left && held()) {
                    left = true;
                    leftAt = std::chrono::steady_clock::now();
                    leave();
                }
            });
            ticker.start();
            // The read blocks until it ends, and the ticker fires meanwhile through the pumped
            // events.
            start();
            ticker.stop();
            ASSERT_TRUE(left);
            // Far inside the command time-out: the call-off, not the time-out, ended the read.
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - leftAt).count(), 10.0);
            // Each read has its own cancellation message, and it must be the only plain message of
            // the round.
            const std::string expected = std::string(read) == "the mapping test"
                                             ? "The mapping test was cancelled."
                                             : "Reading the source's tags was cancelled.";
            EXPECT_EQ(plainMessages, std::vector<std::string>{expected});
            // Close and Escape call off only the read: the form stays shown and usable.
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.isEnabled());
        }
    }
    // A cancelled generation leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "tags.xml"));

    // With the lock released, the same form's mapping test and file generation both succeed.
    locker.execute("UNLOCK TABLES");
    plainMessages.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestMappings"), Qt::LeftButton);
    EXPECT_EQ(plainMessages, std::vector<std::string>{"Test Database mappings was successful."});
    EXPECT_TRUE(form.GenerateXMLFile(folder, "tags.xml"));
    form.hide();
    // Clears the global wait-scope and event-pump hooks, so they do not outlive this form.
    vb::setWaitScope({});
    vb::setDoEvents({});
}

TEST_F(SourceProbe, ExportReplacesTheTagListAndAnUnreachableSourceKeepsIt)
{
    const std::string table = createTagList();
    // The stale row must be gone after a successful export.
    sql("INSERT INTO NVXROOT." + table + " (TAG, UD1) VALUES ('stale@@X', 'stale')");
    configureSource("##");
    CustomConfig form;
    auto* button = form.findChild<QPushButton*>("btnGenBrowserTables");
    // Every message comes once the pointer and the button are back.
    int shownWhileBusy = 0;
    // Counts messages shown while the wait cursor is set or the button is disabled. The test
    // expects none.
    setPlainMessage([&](const std::string& prompt, const std::string&) {
        plainMessages.push_back(prompt);
        shownWhileBusy += QApplication::overrideCursor() != nullptr || !button->isEnabled();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(presenter.messages.empty()) << (prompts().empty() ? "" : prompts().front());
    EXPECT_EQ(plainMessages, std::vector<std::string>{"Tag List pushed to NVXROOT." + table + " for Browsers"});
    // A format-1 key is table@@tag. A format-2 key is table, SEP1 "##", trimmed source, "@@", tag,
    // so "S1 " becomes "S1" in the key. UD2 keeps the untrimmed source and is NULL for format 1.
    const std::vector<std::string> expected = {
        "f1@@FIC100|f1|NULL|FIC100|NULL",
        "f1@@TIC200|f1|NULL|TIC200|NULL",
        "f2##S1@@FIC100|f2|S1 |FIC100|NULL",
        "f2##S2@@FIC100|f2|S2|FIC100|NULL",
        "f2##S2@@TIC200|f2|S2|TIC200|NULL",
    };
    EXPECT_EQ(tagList(table), expected);
    EXPECT_TRUE(button->isEnabled());

    plainMessages.clear();
    // An unreachable source gives exactly one connection failure and leaves the old list in the
    // table.
    form.findChild<QLineEdit*>("provider")->setText("no_such_dsn");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(plainMessages.size(), 1u);
    EXPECT_EQ(plainMessages[0].rfind("Connection to database failed:\n", 0), 0u) << plainMessages[0];
    EXPECT_EQ(tagList(table), expected) << "the old list stays";

    plainMessages.clear();
    form.findChild<QLineEdit*>("provider")->setText(QString::fromStdString(env("V58237_TEST_DSN")));
    // A time-out of "x" is rejected before anything is read, and the list stays.
    form.findChild<QLineEdit*>("command_timeout")->setText("x");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(plainMessages,
              std::vector<std::string>{"Connection and command timeouts must be whole numbers of seconds"});
    EXPECT_EQ(tagList(table), expected);
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(shownWhileBusy, 0);
}

TEST_F(SourceProbe, AnInsertFailingMidwayLeavesTheOldList)
{
    const std::string table = createTagList();
    sql("INSERT INTO NVXROOT." + table + " (TAG, UD1) VALUES ('stale@@X', 'stale')");
    const std::vector<std::string> old = tagList(table);
    // A third table whose tag does not fit the list's column: its row comes after those of f1 and f2.
    sql("CREATE TABLE " + m_source + ".f3 (ts DATETIME NULL, tag VARCHAR(300) NULL, val DOUBLE NULL)");
    // The 250-character tag fails to insert after the rows of f1 and f2, so the old list must
    // survive whole.
    sql("INSERT INTO " + m_source + ".f3 VALUES ('2024-03-05 10:00:00','" + std::string(250, 'T') + "',1)");
    configureSource("");
    setItems({
        {"V58237\\TABLE_COUNT", "3"},
        {"V58237\\TABLE3\\NAME", "f3"},
        {"V58237\\TABLE3\\FORMAT", "1"},
        {"V58237\\TABLE3\\DATE_COL", "ts"},
        {"V58237\\TABLE3\\TAG_COL", "tag"},
        {"V58237\\TABLE3\\VALUE_COL", "val"},
    });
    CustomConfig form;
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenBrowserTables"), Qt::LeftButton);
    // This failure reaches the presenter as an error prompt, not a plain message.
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_TRUE(prompts().front().starts_with("Error in GenTagstoDRAV:")) << prompts().front();
    EXPECT_TRUE(plainMessages.empty());
    EXPECT_EQ(tagList(table), old);
}

TEST_F(SourceProbe, DefinitionFileIsWrittenAndParsesBack)
{
    configureSource("##");
    CustomConfig form;
    const std::string folder = appFolder() + "/defs";
    std::filesystem::create_directories(folder);
    // The dialog completes "tags" to "tags.xml" in the chosen folder.
    ui::guitest::whenModalShown([&](QWidget* modal) {
        modal->findChild<QLineEdit*>("txtLocation")->setText(QString::fromStdString(folder));
        modal->findChild<QLineEdit*>("txtFileName")->setText("tags");
        QTest::mouseClick(modal->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenerateXMLFile"), Qt::LeftButton);
    // Each data row holds s, t, v and d. The source is joined to the table with "::", not the
    // configured "##", and keeps its trailing space. v is 0 and d is never empty.
    platform::xml::XmlDocumentElement doc;
    ASSERT_TRUE(doc.loadXmlFile(folder + "/tags.xml")) << doc.lastErrorText();
    EXPECT_EQ(doc.tag(), "nvxdataxml");
    EXPECT_EQ(doc.childWithTag("spec")->attribute("collector"), "V58237");
    auto data = doc.childWithTag("data");
    ASSERT_TRUE(data);
    std::vector<std::string> rows;
    for (size_t i = 0; i < data->childCount(); ++i) {
        auto r = data->child(i);
        rows.push_back(r->childWithTag("s")->content() + "|" + r->childWithTag("t")->content() + "|" +
                       r->childWithTag("v")->content());
        EXPECT_FALSE(r->childWithTag("d")->content().empty());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "f1|FIC100|0", "f1|TIC200|0", "f2::S1 |FIC100|0", "f2::S2|FIC100|0", "f2::S2|TIC200|0"}));

    // A folder that does not exist: the message names the file.
    ui::guitest::whenModalShown([&](QWidget* modal) {
        // Only the location is changed. The dialog offers "tags.xml" again, the name used last in
        // this run.
        modal->findChild<QLineEdit*>("txtLocation")->setText(QString::fromStdString(folder + "/missing"));
        QTest::mouseClick(modal->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenerateXMLFile"), Qt::LeftButton);
    EXPECT_EQ(plainMessages,
              std::vector<std::string>{"The tag-definition file " + folder +
                                       "/missing/tags.xml could not be written: its folder does not exist"});

    // Cancelling the dialog writes nothing.
    std::filesystem::remove(folder + "/tags.xml");
    // The Cancel button of the save dialog ends generation before any file is written.
    ui::guitest::whenModalShown(
        [&](QWidget* modal) { QTest::mouseClick(modal->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); });
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenerateXMLFile"), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(folder + "/tags.xml"));
}

namespace {

// The configuration scripts/demo.sh writes, with the values of its environment filled in.
std::string demoConfiguration()
{
    // Copies the lines between the script's here-document start line and its "XML" terminator.
    std::ifstream script(V58237_SOURCE_DIR "/scripts/demo.sh");
    std::string line;
    std::string xml;
    bool inside = false;
    while (std::getline(script, line)) {
        if (inside && line == "XML") {
            break;
        }
        if (inside) {
            xml += line + "\n";
        }
        inside = inside || line.starts_with("cat >\"$app/v58237.xml\" <<XML");
    }
    // Replaces each $NAME with that environment variable, or with nothing if it is unset, and
    // copies the text between matches unchanged.
    const std::regex variable(R"(\$([A-Z0-9_]+))");
    std::string filled;
    auto last = xml.cbegin();
    for (std::sregex_iterator m(xml.begin(), xml.end(), variable), end; m != end; ++m) {
        filled.append(last, xml.cbegin() + m->position());
        filled += env((*m)[1].str().c_str());
        last = xml.cbegin() + m->position() + m->length();
    }
    return filled.append(last, xml.cend());
}

} // namespace

TEST_F(SourceProbe, TheDemoConfigurationPassesEverySourceTest)
{
    // The demo's source database, made as the demo makes it.
    const std::string command = "bash '" V58237_SOURCE_DIR "/scripts/target-db.sh' --demo >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string xml = demoConfiguration();
    // The DBMS type element proves that the extraction found the configuration.
    ASSERT_NE(xml.find("<DB_CONN_DBMS_TYPE>7</DB_CONN_DBMS_TYPE>"), std::string::npos) << xml;
    // Writes the file into the application folder and reloads the configuration from it.
    vb::writeFileAtomic(appFolder() + "/v58237.xml", xml);
    ASSERT_TRUE(foundation::AppConfig().ReadConfig());
    // The tag list goes to this test's own collector, so that tests running at once share nothing.
    const std::string table = createTagList();

    CustomConfig form;
    QTest::mouseClick(form.findChild<QPushButton*>("btnTestConnection"), Qt::LeftButton);
    auto* tables = form.findChild<QComboBox*>("cboTableName");
    // The demo configures three tables. Each is selected in turn and its mappings tested.
    ASSERT_EQ(tables->count(), 3);
    for (int i = 0; i < tables->count(); ++i) {
        tables->setCurrentIndex(i);
        QTest::mouseClick(form.findChild<QPushButton*>("btnTestMappings"), Qt::LeftButton);
    }
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenBrowserTables"), Qt::LeftButton);
    ui::guitest::whenModalShown([&](QWidget* modal) {
        modal->findChild<QLineEdit*>("txtLocation")->setText(QString::fromStdString(appFolder()));
        modal->findChild<QLineEdit*>("txtFileName")->setText("demo-tags");
        QTest::mouseClick(modal->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("btnGenerateXMLFile"), Qt::LeftButton);

    // A successful definition file adds no plain message, so five messages are expected in this
    // order.
    EXPECT_EQ(plainMessages,
              (std::vector<std::string>{"Connection to database was successful.",
                                        "Test Database mappings was successful.",
                                        "Test Database mappings was successful.",
                                        "Test Database mappings was successful.",
                                        "Tag List pushed to NVXROOT." + table + " for Browsers"}));
    EXPECT_TRUE(presenter.messages.empty()) << (prompts().empty() ? "" : prompts().front());
    const std::vector<std::string> rows = tagList(table);
    // The demo's keys show its own separator between table and source, with a NULL source for a
    // table without one.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "HISTORY2::UNIT1@@PV|HISTORY2|UNIT1|PV|NULL"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "EVENTS@@MODE102|EVENTS|NULL|MODE102|NULL"), rows.end());
    EXPECT_NE(vb::readFile(appFolder() + "/demo-tags.xml").find("FIC101.PV"), std::string::npos);
}
