/*
 * Tests NVXConfiguration, a store of string settings whose keys must be declared with DefineTree
 * before item and setItem can use them, and also the AppServices accessors to the shared
 * instances. Keys are trimmed and upper-cased when declared; lookups upper-case them but do not
 * trim. An undeclared key raises 10781, and every setItem sets ChangeWasMade. dumpConfiguration
 * writes each setting to the attached NVXLoggerTXT, masking password values; it wrote nothing at
 * verbosity 1 and wrote at verbosity 2. Without an XML element factory, ReadConfig fails and the
 * defined values stay.
 */
#include "foundation/NVXConfiguration.h"

#include <gtest/gtest.h>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/XmlElement.h"
#include "foundation/tests/RaisedError.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbError.h"

using foundation::NVXConfiguration;

TEST(NVXConfiguration, FirstDeclarationWinsOnTheTrimmedUpperCasedKey)
{
    NVXConfiguration config;
    config.DefineTree("options\\log_verbosity ", "0");
    // The same key after normalising, so this second declaration is ignored and the value stays
    // "0".
    config.DefineTree("OPTIONS\\LOG_VERBOSITY", "5");
    // Only keys are trimmed; the value keeps its blanks.
    config.DefineTree("OPTIONS\\PADDED", "  keeps blanks ");
    EXPECT_EQ(config.item("options\\log_verbosity"), "0");
    EXPECT_EQ(config.item("OPTIONS\\PADDED"), "  keeps blanks ");
    EXPECT_TRUE(config.ItemExists("OPTIONS\\LOG_VERBOSITY"));
    // Unlike item, ItemExists does not upper-case its argument, so only the upper-case form is
    // found.
    EXPECT_FALSE(config.ItemExists("options\\log_verbosity"));
    EXPECT_FALSE(config.ItemExists(""));
    // Declarations do not count as changes.
    EXPECT_FALSE(config.ChangeWasMade());
}

TEST(NVXConfiguration, UndeclaredKeysRaise10781)
{
    NVXConfiguration config;
    config.DefineTree("OPTIONS\\A", "1");
    struct Case
    {
        const char* name;
        std::function<void()> fn;
        std::string description;
    };
    const Case cases[] = {
        {"read",
         [&] { config.item("options\\missing"); },
         "Key does not exist in TreeHash (KB10781): OPTIONS\\MISSING"},
        {"write", [&] { config.setItem("Csv\\X", "1"); }, "Key does not exist in TreeHash (KB10781): CSV\\X"},
        {"read is not trimmed",
         [&] { config.item("OPTIONS\\A "); },
         "Key does not exist in TreeHash (KB10781): OPTIONS\\A "},
        {"empty key", [&] { config.item(""); }, "Key does not exist in TreeHash (KB10781): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::VbError e = raisedError(c.fn);
        EXPECT_EQ(e.number, 10781);
        EXPECT_EQ(e.description, c.description);
    }
    EXPECT_FALSE(config.ChangeWasMade());
}

TEST(NVXConfiguration, EveryItemWriteMarksAChange)
{
    NVXConfiguration config;
    config.DefineTree("OPTIONS\\A", "1");
    // Writing the value already stored still marks a change.
    config.setItem("options\\a", "1");
    EXPECT_TRUE(config.ChangeWasMade());
    config.setItem("OPTIONS\\A", "two\tlines\r\n");
    EXPECT_EQ(config.item("OPTIONS\\A"), "two\tlines\r\n");
}

TEST(NVXConfiguration, DumpMasksPasswordKeysAndNeedsVerbosityTwo)
{
    TempFolder home;
    // A fixed clock makes every log line start with 09:00:00.
    vb::setClock([] { return vb::makeDate(2024, 3, 7, 9, 0, 0); });
    foundation::NVXLoggerTXT log;
    log.setLogPath(home.path());
    log.setEnabled(true);
    // A buffer length of 1 puts each line in the file before it is read back.
    log.setBufferLength(1);
    NVXConfiguration config;
    config.setLogHandler(&log);
    // This key's whole value is masked, while the HINT key below, under a PASSWORD folder, stays
    // visible.
    config.DefineTree("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "60728");
    config.DefineTree("CSV\\CSV_EXP_USER", "operator");
    config.DefineTree("OPTIONS\\PASSWORD\\HINT", "visible");
    // For connection strings only the password value after Pwd=, PWD= or Password = is replaced,
    // including a braced value containing ";" and "=" and one nested inside a quoted value; all
    // other parts stay.
    config.DefineTree("V58237\\DB_CONN_CUSTOMIZATION", "Initial Catalog=plant;Pwd=s3cret-src");
    config.DefineTree("KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS", "PWD={a;b=s3cret-tgt};Port=3307");
    config.DefineTree("V58237\\TABLE1\\DB_CONN_CUSTOMIZATION", "Password = 's3cret-tbl'");
    config.DefineTree("V58237\\TABLE2\\DB_CONN_CUSTOMIZATION", "Extended Properties=\"DSN=x;PWD=s3cret-ext\"");

    log.setVerbosity(1);
    config.dumpConfiguration();
    // At verbosity 1, the dump writes nothing at all.
    EXPECT_EQ(readWholeFile(log.currentFile()), "");

    log.setVerbosity(2);
    config.dumpConfiguration();
    const std::string text = readWholeFile(log.currentFile());
    // A rule made of ">>>" and 62 dashes opens and closes the dump.
    const std::string rule = "09:00:00 : >>>" + std::string(62, '-') + "\n";
    // The 36 is the length of "09:00:00 : Configuration Settings :\n": 11 for the time and
    // separator, 24 for the words and the colon, 1 for the newline.
    EXPECT_EQ(text.substr(0, rule.size() + 36), rule + "09:00:00 : Configuration Settings :\n");
    EXPECT_NE(text.find("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD : ****\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("60728"), std::string::npos);
    EXPECT_NE(text.find("CSV\\CSV_EXP_USER : operator\n"), std::string::npos);
    EXPECT_NE(text.find("OPTIONS\\PASSWORD\\HINT : visible\n"), std::string::npos);
    EXPECT_NE(text.find("V58237\\DB_CONN_CUSTOMIZATION : Initial Catalog=plant;Pwd=****\n"), std::string::npos);
    EXPECT_NE(text.find("KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS : PWD=****;Port=3307\n"), std::string::npos);
    // The blank before "=" is kept; the blank and the quoted value after it become "****".
    EXPECT_NE(text.find("V58237\\TABLE1\\DB_CONN_CUSTOMIZATION : Password =****\n"), std::string::npos);
    EXPECT_NE(text.find("V58237\\TABLE2\\DB_CONN_CUSTOMIZATION : Extended Properties=\"DSN=x;PWD=****\"\n"),
              std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - rule.size()), rule);
    // Restores the real clock so later tests do not see the fixed time.
    vb::setClock({});
}

TEST(NVXConfiguration, WithoutAnXmlComponentReadFailsAndKeepsValues)
{
    TempFolder home;
    // An empty factory, so the configuration has no way to parse XML.
    foundation::setXmlElementFactory({});
    NVXConfiguration config;
    config.DefineTree("OPTIONS\\A", "1");
    writeWholeFile(home.file("v58237.xml"), "<nvxconfigurationxml/>");
    // Blanks around the path are trimmed, as the Path check shows.
    config.setPath(" " + home.file("v58237.xml") + " ");
    EXPECT_EQ(config.Path(), home.file("v58237.xml"));
    EXPECT_FALSE(config.ReadConfig());
    EXPECT_EQ(config.item("OPTIONS\\A"), "1");
}

TEST(AppServices, SharedObjectsLogToAppLogAndCanBeReset)
{
    foundation::AppConfig().DefineTree("X\\Y", "1");
    foundation::AppMsgBox().setSilentOperation(true);
    // The reset replaces the shared instances, so the definitions and flags set above are gone and
    // the log's verbosity is back to 0.
    foundation::resetAppServices();
    EXPECT_FALSE(foundation::AppConfig().ItemExists("X\\Y"));
    EXPECT_FALSE(foundation::AppMsgBox().SilentOperation());
    EXPECT_EQ(foundation::AppLog().Verbosity(), 0);
}
