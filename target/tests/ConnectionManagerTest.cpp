/*
 * Tests how ConnectionManager builds connection strings, validates Init settings and finds its
 * password file. It also covers the path helpers, the audit user and SQL date literals of
 * CommonGlobals, and how password-file trouble is logged. The ConnectionStrings fixture makes a
 * fresh application folder with install/program below it and writes a scrambled password file
 * there. Each ConnectionManager is built on that program folder, and its password is read when it
 * is constructed. BeginRun marks the start of a run, which limits password-file notes to one per
 * run.
 */
#include "target/ConnectionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "target/CommonGlobals.h"
#include "target/PasswordFile.h"
#include "target/tests/TargetDbFixture.h"

using target::ConnectionManager;

namespace {

class ConnectionStrings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The program folder sits two levels below the root, so the root is its grandparent, a
        // second place the password file is looked for.
        m_root = freshAppFolder();
        m_folder = m_root + "/install/program";
        std::filesystem::create_directories(m_folder);
        target::PasswordFile::write(m_folder + "/" + target::PasswordFile::FileName, "s3cret");
    }
    void TearDown() override { removeAppFolder(m_root); }

    // Everything the log files of the folder hold.
    static std::string logText(const std::string& folder)
    {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

    std::string m_root;
    std::string m_folder;
};

} // namespace

TEST_F(ConnectionStrings, BuiltByteExactForBothTargetTypes)
{
    struct Case
    {
        const char* name;
        int16_t type;
        const char* customization;
        const char* user;
        const char* expected;
        const char* templateText;
    };
    // Type 2 places the upper-cased user in Initial Catalog under the fixed User ID=NVXDBA, while
    // type 1 makes the upper-cased user the User ID and adds no catalog. Customization is appended
    // after the final ';' unchanged. The template keeps @@@ for the user and ### for the password,
    // with Data Source ahead of Persist Security Info, an order the built string does not share.
    const Case cases[] = {
        {"SQL Server root",
         2,
         "",
         "NVXROOT",
         "Provider=SQLNCLI11;Persist Security Info=False;Data Source=srv;Initial Catalog=NVXROOT;User ID=NVXDBA;"
         "Password=s3cret;OLE DB Services =-2;Application Name=58237;",
         "Provider=SQLNCLI11;Data Source=srv;Persist Security Info=False;Initial Catalog=@@@;User ID=NVXDBA;"
         "Password=###;OLE DB Services =-2;Application Name=58237;"},
        {"SQL Server facility in lower case, with customization",
         2,
         "Encrypt=yes",
         "plant1",
         "Provider=SQLNCLI11;Persist Security Info=False;Data Source=srv;Initial Catalog=PLANT1;User ID=NVXDBA;"
         "Password=s3cret;OLE DB Services =-2;Application Name=58237;Encrypt=yes",
         "Provider=SQLNCLI11;Data Source=srv;Persist Security Info=False;Initial Catalog=@@@;User ID=NVXDBA;"
         "Password=###;OLE DB Services =-2;Application Name=58237;Encrypt=yes"},
        {"Oracle facility",
         1,
         "",
         "plant1",
         "Provider=SQLNCLI11;Persist Security Info=False;Data Source=srv;User ID=PLANT1;Password=s3cret;"
         "OLE DB Services =-2;Application Name=58237;",
         "Provider=SQLNCLI11;Data Source=srv;Persist Security Info=False;User ID=@@@;Password=###;"
         "OLE DB Services =-2;Application Name=58237;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionManager cm(m_folder);
        // The padded provider and data source check that both are trimmed before use.
        ASSERT_TRUE(cm.Init(c.type, " SQLNCLI11 ", "srv ", c.customization));
        EXPECT_EQ(cm.BuildConnectionString(c.user), c.expected);
        EXPECT_EQ(cm.TemplateCnnString(), c.templateText);
    }
}

TEST_F(ConnectionStrings, FacilityIsTrimmedAndUpperCasedWhenAConnectionIsConfigured)
{
    ConnectionManager cm(m_folder);
    // The fifth argument turns Persist Security Info to True in the string, and 7 and 9 become the
    // connection and command time-outs.
    ASSERT_TRUE(cm.Init(1, "OraOLEDB.Oracle", "orcl", "", true, 7, 9));
    platform::db::Connection cnn;
    // The padded, lower-case facility must come out as User ID=PLANT1.
    cm.ConfigCnn4FACILITY(cnn, " plant1 ");
    EXPECT_EQ(cnn.connectionString(),
              "Provider=OraOLEDB.Oracle;Persist Security Info=True;Data Source=orcl;User ID=PLANT1;Password=s3cret;"
              "OLE DB Services =-2;Application Name=58237;");
    EXPECT_EQ(cnn.connectionTimeout(), 7);
    EXPECT_EQ(cnn.commandTimeout(), 9);
    EXPECT_EQ(cnn.cursorLocation(), platform::db::CursorLocation::UseClient);
}

TEST_F(ConnectionStrings, PasswordWithSeparatorsCannotAddAttributes)
{
    // A password holding ';' and '=' must be wrapped in double quotes so it stays a single
    // Password value; unquoted, "Data Source=..." would become an attribute of its own.
    target::PasswordFile::write(m_folder + "/" + target::PasswordFile::FileName, "a;Data Source=evil");
    ConnectionManager cm(m_folder);
    ASSERT_TRUE(cm.Init(2, "MariaDB", "srv"));
    const std::string text = cm.BuildConnectionString("NVXROOT");
    EXPECT_EQ(text.find("Password=a;"), std::string::npos) << text;
    EXPECT_NE(text.find("Password=\"a;Data Source=evil\";"), std::string::npos) << text;
}

TEST_F(ConnectionStrings, InitRefusesUnusableSettingsAndKeepsTheEarlierOnes)
{
    ConnectionManager cm(m_folder);
    ASSERT_TRUE(cm.Init(2, "MariaDB", "db1", "X=1", false, 5, 6));
    struct Case
    {
        const char* name;
        int16_t type;
        const char* provider;
        const char* dataSource;
    };
    // Types 3 and 0 are refused, as are a provider of only spaces (empty once trimmed) and an
    // empty data source. The trailing arguments differ from the first Init so that any partial
    // overwrite would show.
    const Case cases[] = {
        {"type 3", 3, "SQLNCLI11", "srv"},
        {"type 0", 0, "SQLNCLI11", "srv"},
        {"blank provider", 2, "   ", "srv"},
        {"empty data source", 1, "SQLNCLI11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cm.Init(c.type, c.provider, c.dataSource, "Y=2", true, 1, 2));
        EXPECT_EQ(cm.DB_PROVIDER(), "MariaDB");
        EXPECT_EQ(cm.DB_DATASOURCE(), "db1");
        EXPECT_EQ(cm.DB_CUSTOMIZATION(), "X=1");
        EXPECT_EQ(cm.CONNECTION_TIMEOUT_s(), 5);
        EXPECT_EQ(cm.COMMAND_TIMEOUT_s(), 6);
    }
    // A manager that was never initialised builds an empty string.
    EXPECT_EQ(ConnectionManager(m_folder).BuildConnectionString("NVXROOT"), "") << "no type: no string";
}

TEST_F(ConnectionStrings, PasswordFileOfTheGrandparentWinsAndNoFileMeansNoPassword)
{
    const std::filesystem::path program(m_folder);
    const std::filesystem::path grandparent = program.parent_path().parent_path();
    const std::string grandparentFile = (grandparent / target::PasswordFile::FileName).string();
    // With files in both places, the grandparent's file is used. Removing it falls back to the
    // program folder's file, and with neither file the password is empty.
    target::PasswordFile::write(grandparentFile, "fromgrandparent");
    EXPECT_EQ(ConnectionManager(m_folder).password(), "fromgrandparent");
    std::filesystem::remove(grandparentFile);
    EXPECT_EQ(ConnectionManager(m_folder).password(), "s3cret");
    std::filesystem::remove(program / target::PasswordFile::FileName);
    EXPECT_EQ(ConnectionManager(m_folder).password(), "");
}

TEST_F(ConnectionStrings, ShortOrBrokenPasswordLinesGiveAnEmptyPassword)
{
    const std::string path = m_folder + "/" + target::PasswordFile::FileName;
    struct Case
    {
        const char* name;
        std::string content;
    };
    // Every case makes password() return empty instead of raising. 87 characters are too few to
    // hold a character, an empty file holds nothing, and code 0x01 at the first character position
    // cannot be lowered by its shift.
    const Case cases[] = {
        {"87 characters", std::string(87, 'x') + "\r\n"},
        {"empty file", ""},
        {"code below zero", std::string(31, 'x') + std::string(1, '\x01') + std::string(60, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(ConnectionManager(m_folder).password(), "");
    }
}

TEST(ConnectionManagerPaths, ParentFolders)
{
    // A trailing slash is ignored, a top-level folder gives "/", and a name with no slash comes
    // back unchanged.
    EXPECT_EQ(ConnectionManager::GetParentFolder("/opt/v58237/bin"), "/opt/v58237");
    EXPECT_EQ(ConnectionManager::GetParentFolder("/opt/v58237/bin/"), "/opt/v58237");
    EXPECT_EQ(ConnectionManager::GetParentFolder("/opt"), "/");
    EXPECT_EQ(ConnectionManager::GetParentFolder("relative"), "relative");
    // A blank name and a directory both count as no file.
    EXPECT_FALSE(ConnectionManager::FileExists("  "));
    EXPECT_FALSE(ConnectionManager::FileExists("/"));
}

TEST(CommonGlobals, AuditUserAndSqlDateLiterals)
{
    // With no audit user detected, GetAuditUser falls back to a fixed name. The global is cleared
    // at the end because other tests share it.
    target::LastAuditUserDetected.clear();
    EXPECT_EQ(target::GetAuditUser(), "VIA_V58237");
    target::LastAuditUserDetected = "OPERATOR1";
    EXPECT_EQ(target::GetAuditUser(), "OPERATOR1");
    target::LastAuditUserDetected.clear();

    const vb::VbDate d = vb::makeDate(2024, 3, 5, 14, 7, 9);
    target::TargetDbType = 1;
    // Type 1 gives a TO_DATE call on a 12-hour clock: 14:07 becomes 02:07 PM.
    EXPECT_EQ(target::FormatSqlDate(d), "TO_DATE('05-Mar-2024 02:07:09 PM','dd-Mon-yyyy HH:MI:SS AM')");
    target::TargetDbType = 2;
    EXPECT_EQ(target::FormatSqlDate(d), "'2024-03-05 14:07:09'");
    // 0.2 s before 14:07:09 still prints 14:07:09, so the time is rounded to the second;
    // truncating would give 14:07:08.
    EXPECT_EQ(target::FormatSqlDate(vb::VbDate(d.serial - 0.2 / 86400)), "'2024-03-05 14:07:09'");
    target::TargetDbType = 3;
    EXPECT_EQ(target::FormatSqlDate(d), "");
    // Type 3 yields an empty literal. TargetDbType is reset to 0 since it is process-wide.
    target::TargetDbType = 0;
}

TEST_F(ConnectionStrings, MissingPasswordFileIsLoggedAndNoPasswordEverIs)
{
    // A fresh log service at full verbosity. It is reset again at the end so later tests do not
    // write into this folder.
    foundation::resetAppServices();
    auto& log = foundation::AppLog();
    log.setLogPath(m_folder + "/log");
    log.setEnabled(true);
    log.setVerbosity(9);
    EXPECT_EQ(ConnectionManager(m_folder).password(), "s3cret");
    std::filesystem::remove(m_folder + "/" + target::PasswordFile::FileName);
    EXPECT_EQ(ConnectionManager(m_folder).password(), "");
    // A third manager, built while the file is missing, adds its own lookup to the log.
    ConnectionManager cm(m_folder);
    log.closeLog();

    const std::string text = logText(log.LogPath());
    EXPECT_NE(text.find("No password file 'nvxdba.pwd' was found"), std::string::npos) << text;
    // The log may say a password file is missing, but it must never hold the password text itself.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    foundation::resetAppServices();
}

TEST_F(ConnectionStrings, PasswordFileTroubleIsNotedOncePerRunAndNamesTheFile)
{
    foundation::resetAppServices();
    auto& log = foundation::AppLog();
    log.setLogPath(m_folder + "/log");
    log.setEnabled(true);
    // Lines are counted while the log is still open, and verbosity 0 shows that these notes are
    // written even at the lowest verbosity.
    log.setBufferLength(1);
    log.setVerbosity(0);
    auto logged = [&](const std::string& what) {
        const std::string text = logText(log.LogPath());
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    const std::string path = m_folder + "/" + target::PasswordFile::FileName;
    const std::string missing = "No password file 'nvxdba.pwd' was found in " + m_folder;
    // Error 5 is the number PasswordFile raises for a line it cannot unscramble.
    const std::string unreadable = "The password file '" + path + "' was found but could not be read (5 - ";

    std::filesystem::remove(path);
    ConnectionManager::BeginRun();
    ConnectionManager first(m_folder);
    ConnectionManager second(m_folder);
    // Two managers in one run log the missing file once. After BeginRun, the next manager logs it
    // again.
    EXPECT_EQ(logged(missing), 1u) << "every manager of a run finds the same folders";
    ConnectionManager::BeginRun();
    ConnectionManager nextRun(m_folder);
    EXPECT_EQ(logged(missing), 2u);

    // A character code that falls below zero: the file is there but gives no password.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string(31, 'x') + std::string(1, '\x01') + std::string(60, 'x') + "\r\n";
    // CheckPasswordFile notes the unreadable file before any run. The first run's managers then
    // add nothing, while each later run notes it once more.
    ConnectionManager::CheckPasswordFile(m_folder);
    EXPECT_EQ(logged(unreadable), 1u) << "said at start-up";
    ConnectionManager::BeginRun();
    EXPECT_EQ(ConnectionManager(m_folder).password(), "");
    EXPECT_EQ(ConnectionManager(m_folder).password(), "");
    EXPECT_EQ(logged(unreadable), 1u) << "the start-up's line stands for the first run";
    ConnectionManager::BeginRun();
    EXPECT_EQ(ConnectionManager(m_folder).password(), "");
    EXPECT_EQ(logged(unreadable), 2u) << "and each later run says it once";

    // A password typed into the file by hand is no scrambled line: it is refused, not "read".
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "s3cret\r\n";
    // Unlike an empty scrambled line, a plain password line is refused. The note carries the same
    // prefix plus the reason, so it also raises the prefix count to 3.
    ConnectionManager::BeginRun();
    const ConnectionManager plain(m_folder);
    EXPECT_EQ(plain.password(), "");
    EXPECT_EQ(logged(unreadable + "its first line is not a scrambled password"), 1u);
    // Shown after the refused connection's error, which says why: only how to mend it.
    EXPECT_EQ(plain.passwordSourceText(),
              "Write it again with \"v58237-pwd write " + path + "\" (it asks for the password).");

    target::PasswordFile::write(path, "s3cret");
    // With a valid file again, CheckPasswordFile logs nothing new, and the count stays at 3.
    ConnectionManager::CheckPasswordFile(m_folder);
    EXPECT_EQ(logged(unreadable), 3u);
    log.closeLog();
    foundation::resetAppServices();
}
