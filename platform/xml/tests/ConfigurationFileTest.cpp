/*
 * Exercises NVXConfiguration reading and saving its XML file through the platform XML component:
 * creating the default file, round-tripping changed values plain and encrypted, refusing malformed
 * files without touching the table, logging failures, saving through a symbolic link, falling back
 * to plain data when encryption fails, and writing keys in a stable sorted order. Every test
 * builds its configurations from the same Keys table through makeConfig, so a writer and a later
 * reader agree on the key set. The fixture points the logger at a per-test temporary folder, and
 * logText lets each test check what a call logged.
 */
#include "foundation/NVXConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "foundation/NVXLoggerTXT.h"
#include "foundation/tests/CrashedSave.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbError.h"
#include "platform/xml/XmlDocumentElement.h"

using foundation::NVXConfiguration;

namespace {

// A key path and its default value, as passed to DefineTree; backslashes separate the levels of
// the element tree.
struct Key
{
    const char* path;
    const char* defaultValue;
};

// Group keys have empty defaults and leaf keys carry values; DAILY_HOUR sits three levels under
// OPTIONS, so a save has to build the intermediate elements.
const Key Keys[] = {
    {"OPTIONS", ""},
    {"OPTIONS\\LOG_VERBOSITY", "0"},
    {"OPTIONS\\KEEP_LOGS_FOR", "30"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "0"},
    {"OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "60728"},
    {"CSV", ""},
    {"CSV\\CSV_OUT_PATH", ""},
    {"CSV\\CSV_EXP_USER", ""},
};

// Values a save must bring back exactly.
const std::pair<const char*, const char*> Changes[] = {
    {"OPTIONS\\LOG_VERBOSITY", "5"},
    {"OPTIONS\\KEEP_LOGS_FOR", "  padded  "},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "\t"},
    {"OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "p<&>\"'w\r\nd"},
    {"CSV\\CSV_OUT_PATH", "C:\\data\\out\n"},
    {"CSV\\CSV_EXP_USER", " "},
};

// Each test gets its own temporary home folder, log file and configuration path, so no test sees
// another's file.
class ConfigFileTest : public ::testing::Test
{
  protected:
    // The XML component is installed before any configuration exists, because the configuration
    // creates its elements from it.
    void SetUp() override
    {
        platform::xml::installXmlComponent();
        // A fixed clock makes any time-stamped output the same on every run; TearDown passes an
        // empty function to undo it.
        vb::setClock([] { return vb::makeDate(2024, 3, 7, 9, 0, 0); });
        m_log.setLogPath(m_home.file("log"));
        m_log.setEnabled(true);
        // The tests read the log file right after the call that logs, so messages must not wait in
        // a buffer.
        m_log.setBufferLength(1);
        m_log.setVerbosity(2);
        // Nothing is written here by SetUp, so each test starts without a configuration file.
        m_path = m_home.file("v58237.xml");
    }
    void TearDown() override { vb::setClock({}); }

    // The log handler and path are set before the keys are defined; the result has only the Keys
    // defaults and has not read the file yet.
    std::unique_ptr<NVXConfiguration> makeConfig()
    {
        auto config = std::make_unique<NVXConfiguration>();
        config->setLogHandler(&m_log);
        config->setPath(m_path);
        for (const Key& k : Keys) {
            config->DefineTree(k.path, k.defaultValue);
        }
        return config;
    }

    // A snapshot of every key and its current value; comparing maps ignores the order in which
    // keys() lists them.
    static std::map<std::string, std::string> values(const NVXConfiguration& config)
    {
        std::map<std::string, std::string> result;
        for (const std::string& key : config.keys()) {
            result[key] = config.item(key);
        }
        return result;
    }

    // The whole current log file; tests that want only new lines take the part after a size
    // recorded earlier.
    std::string logText() const { return readWholeFile(m_log.currentFile()); }

    TempFolder m_home;
    foundation::NVXLoggerTXT m_log;
    std::string m_path;
};

// Builds a file with the root, spec and data layout the reader accepts, so a caller can break one
// part at a time; validFile("<OPTIONS/>") gives the declaration, then <nvxconfigurationxml><spec
// version="1" encrypted="False"/><data><OPTIONS/></data></nvxconfigurationxml>.
std::string validFile(const std::string& data,
                      const std::string& spec = R"(<spec version="1" encrypted="False"/>)",
                      const std::string& root = "nvxconfigurationxml")
{
    return "<?xml version=\"1.0\"?>\n<" + root + ">" + spec + "<data>" + data + "</data></" + root + ">";
}

// Opening tags, then as many closing tags, with no text: nestedElements(2) is "<a><a></a></a>".
std::string nestedElements(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < levels; ++i) {
        text += "</a>";
    }
    return text;
}

} // namespace

// The value set before the first read shows that the new file holds the current table, not only
// the declared defaults.
TEST_F(ConfigFileTest, MissingFileIsCreatedWithTheDefaultsAndRead)
{
    auto config = makeConfig();
    config->setItem("OPTIONS\\LOG_VERBOSITY", "3"); // the current table is what the new file holds
    // Reading back the file it just created leaves ChangeWasMade false.
    ASSERT_TRUE(config->ReadConfig()) << logText();
    EXPECT_FALSE(config->ChangeWasMade());
    EXPECT_EQ(config->item("OPTIONS\\LOG_VERBOSITY"), "3");

    // Zero-initialised so the assertions never read unset fields.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 is read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string file = readWholeFile(m_path);
    EXPECT_NE(file.find("encrypted=\"False\""), std::string::npos);
    EXPECT_NE(file.find("<LOG_VERBOSITY>3</LOG_VERBOSITY>"), std::string::npos);
    EXPECT_NE(logText().find("Configuration file does not exist at " + m_path + "\n"), std::string::npos);
    EXPECT_NE(logText().find("Default configuration file successfully created."), std::string::npos);

    // A second configuration reading the created file must end with exactly the same table.
    auto fresh = makeConfig();
    ASSERT_TRUE(fresh->ReadConfig());
    EXPECT_EQ(values(*fresh), values(*config));
}

// Both modes share one file path; the encrypted pass overwrites the plain file.
TEST_F(ConfigFileTest, ChangedValuesRoundTripPlainAndEncrypted)
{
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        auto config = makeConfig();
        for (const auto& [key, value] : Changes) {
            config->setItem(key, value);
        }
        config->setEncryptData(encrypt);
        ASSERT_TRUE(config->SaveConfig());
        EXPECT_FALSE(config->ChangeWasMade());

        const std::string file = readWholeFile(m_path);
        EXPECT_NE(file.find(encrypt ? "encrypted=\"True\"" : "encrypted=\"False\""), std::string::npos);
        // The bool comparison checks both ways: "padded" appears in the plain file and must not
        // appear in the encrypted one.
        EXPECT_EQ(file.find("padded") == std::string::npos, encrypt);

        auto reader = makeConfig();
        ASSERT_TRUE(reader->ReadConfig());
        for (const auto& [key, value] : Changes) {
            EXPECT_EQ(reader->item(key), value) << key;
        }
        // Comparing whole tables also covers the keys left at their defaults.
        EXPECT_EQ(values(*reader), values(*config));
    }
}

// An element that is present sets its key even when it is empty, an absent element leaves the
// default, and an unknown element adds no key.
TEST_F(ConfigFileTest, FileElementsDecideWhichValuesChange)
{
    writeWholeFile(m_path,
                   validFile("<OPTIONS><LOG_VERBOSITY></LOG_VERBOSITY><UNKNOWN>x</UNKNOWN></OPTIONS>"
                             "<CSV><CSV_EXP_USER>bob</CSV_EXP_USER></CSV>"));
    auto config = makeConfig();
    ASSERT_TRUE(config->ReadConfig());
    EXPECT_EQ(config->item("OPTIONS\\LOG_VERBOSITY"), "");   // present but empty
    EXPECT_EQ(config->item("OPTIONS\\KEEP_LOGS_FOR"), "30"); // absent: default kept
    EXPECT_EQ(config->item("CSV\\CSV_EXP_USER"), "bob");
    EXPECT_FALSE(config->ItemExists("OPTIONS\\UNKNOWN"));

    // A key whose element disappears keeps the value of the previous read.
    writeWholeFile(m_path, validFile("<OPTIONS/>"));
    // This file has no CSV group at all, so the value from the first read stays.
    ASSERT_TRUE(config->ReadConfig());
    EXPECT_EQ(config->item("CSV\\CSV_EXP_USER"), "bob");

    // A save writes only declared keys, so the UNKNOWN element read earlier is dropped.
    ASSERT_TRUE(config->SaveConfig());
    EXPECT_EQ(readWholeFile(m_path).find("UNKNOWN"), std::string::npos);
}

// Every case leaves the configuration table and the file on disk exactly as they were, and logs
// its reason.
TEST_F(ConfigFileTest, MalformedFilesLeaveTheTableUnchanged)
{
    auto writer = makeConfig();
    writer->setItem("CSV\\CSV_EXP_USER", "encrypted user");
    writer->setEncryptData(true);
    ASSERT_TRUE(writer->SaveConfig());
    std::string tampered = readWholeFile(m_path);
    // "<data>" is six characters long, so this lands fourteen characters into the encrypted text;
    // swapping A and B always changes that character.
    size_t at = tampered.find("<data>") + 20;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';

    const std::string good = "<CSV><CSV_EXP_USER>file user</CSV_EXP_USER></CSV>";
    struct Case
    {
        const char* name;
        std::string text;
        const char* logged;
    };
    // Each case breaks one thing: the root name (case matters), the spec element or its version,
    // the XML syntax, the nesting depth, or the encrypted data.
    const Case cases[] = {
        {"wrong root",
         validFile(good, R"(<spec version="1" encrypted="False"/>)", "config"),
         "ValidateXMLFormat failed in NVXConfiguration.ReadConfig()."},
        {"root name in another case",
         validFile(good, R"(<spec version="1" encrypted="False"/>)", "NVXConfigurationXML"),
         "ValidateXMLFormat failed"},
        {"no spec", validFile(good, ""), "ValidateXMLFormat failed"},
        {"no data", R"(<nvxconfigurationxml><spec version="1"/></nvxconfigurationxml>)", "ValidateXMLFormat failed"},
        {"version 2", validFile(good, R"(<spec version="2" encrypted="False"/>)"), "ValidateXMLFormat failed"},
        {"no version", validFile(good, R"(<spec encrypted="False"/>)"), "ValidateXMLFormat failed"},
        {"truncated XML", validFile(good).substr(0, 80), "LoadXML() failed in NVXConfiguration.ReadConfig()."},
        {"empty file", "", "LoadXML() failed"},
        {"elements nested 50,000 deep", validFile(nestedElements(50000)), "LoadXML() failed"},
        {"tampered encrypted data", tampered, "Failed to decrypt XML data in NVXConfiguration.ValidateXMLformat()"},
        {"marked encrypted but plain",
         validFile(good, R"(<spec version="1" encrypted="True"/>)"),
         "Failed to decrypt XML data"},
    };
    // A fresh configuration with one changed item is used per case, so ChangeWasMade is true
    // before the read and must stay true after the failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = makeConfig();
        config->setItem("OPTIONS\\LOG_VERBOSITY", "7");
        const auto before = values(*config);
        writeWholeFile(m_path, c.text);
        // The log length before the read, so only lines this read logged are searched.
        const std::size_t logSize = logText().size();

        EXPECT_FALSE(config->ReadConfig());
        EXPECT_EQ(values(*config), before);
        EXPECT_TRUE(config->ChangeWasMade());
        // A bad file is neither rewritten nor replaced with the default.
        EXPECT_EQ(readWholeFile(m_path), c.text); // left untouched
        EXPECT_NE(logText().substr(logSize).find(c.logged), std::string::npos) << logText().substr(logSize);
    }
}

// At verbosity 0 only the level-zero message is written, so the line count below counts failures
// alone.
TEST_F(ConfigFileTest, UnparsableFileIsOneLevelZeroLineWithReasonAndPosition)
{
    m_log.setVerbosity(0);
    // The closing tag of OPTIONS is missing; the parser stops on line 3.
    writeWholeFile(m_path,
                   "<?xml version=\"1.0\"?>\n<nvxconfigurationxml><spec version=\"1\" encrypted=\"False\"/>\n"
                   "<data><OPTIONS><LOG_VERBOSITY>1</LOG_VERBOSITY></data></nvxconfigurationxml>\n");
    // Start-up reads the file twice: the failure is said once, and again after a good read.
    auto config = makeConfig();
    // The second read of the same bad file must not log again.
    EXPECT_FALSE(config->ReadConfig());
    EXPECT_FALSE(config->ReadConfig());
    const std::string expected =
        "LoadXML() failed in NVXConfiguration.ReadConfig(). Start-end tags mismatch at line 3, "
        "column ";
    std::string log = logText();
    // Exactly one line proves the repeat was suppressed.
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find(" in " + m_path + "\n"), std::string::npos) << log;

    // A good read clears the suppression, so the next failure is logged again, making two lines.
    writeWholeFile(m_path, validFile(""));
    EXPECT_TRUE(config->ReadConfig());
    writeWholeFile(m_path, validFile("<OPTIONS>"));
    EXPECT_FALSE(config->ReadConfig());
    log = logText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// The link is m_path and the target in the shared folder does not exist yet, so the first read
// creates the target through the link.
TEST_F(ConfigFileTest, SaveKeepsALinkAndStartRemovesOnlyItsOwnLeftoverCopy)
{
    std::filesystem::create_directory(m_home.file("shared"));
    const std::string target = m_home.file("shared/v58237.xml");
    std::filesystem::create_symlink(target, m_path);
    auto config = makeConfig();
    ASSERT_TRUE(config->ReadConfig()) << logText(); // creates the default file through the link
    config->setItem("CSV\\CSV_EXP_USER", "through the link");
    ASSERT_TRUE(config->SaveConfig());
    // The save writes the target and leaves the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_NE(readWholeFile(target).find("through the link"), std::string::npos);

    // A save cut short by a crash left its copy beside the file; the operator's copies stay.
    config->setItem("CSV\\CSV_EXP_USER", "never saved");
    // The test expects crashedSave to return the path of the copy the interrupted save left beside
    // the target.
    const std::string leftover = crashedSave(m_home.file("shared"), [&] {
        m_log.setEnabled(false); // only the save's own write may reach the size limit
        config->SaveConfig();
    });
    ASSERT_FALSE(leftover.empty());
    // Files an operator keeps beside the target, with names not made by a save; the restart must
    // leave them.
    const std::string operatorCopies[] = {target + ".backup", target + ".orig01", target + ".Zq81xK"};
    for (const std::string& copy : operatorCopies) {
        writeWholeFile(copy, readWholeFile(target));
    }
    auto restarted = makeConfig();
    // The restarted read removes the leftover and sees the last completed save, not the
    // interrupted "never saved" value.
    ASSERT_TRUE(restarted->ReadConfig());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    for (const std::string& copy : operatorCopies) {
        EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
    }
    EXPECT_EQ(restarted->item("CSV\\CSV_EXP_USER"), "through the link");
}

TEST_F(ConfigFileTest, FailedWriteKeepsTheChangeFlagAndLogsDetails)
{
    // The folder does not exist, so both the save and the default-file creation must fail.
    m_path = m_home.file("missing-folder/v58237.xml");
    auto config = makeConfig();
    config->setItem("OPTIONS\\LOG_VERBOSITY", "4");
    EXPECT_FALSE(config->SaveConfig());
    // The change flag stays set, so a later save still has the change to write.
    EXPECT_TRUE(config->ChangeWasMade());
    EXPECT_NE(logText().find("XMLTree.SaveXML returned 0 in NVXConfiguration.SaveXML()\n"), std::string::npos);
    EXPECT_NE(logText().find("    Details:"), std::string::npos);
    EXPECT_FALSE(config->ReadConfig()); // nor can the default file be created there
    EXPECT_NE(logText().find("Unable to create default configuration file in NVXConfiguration.ReadConfig()."),
              std::string::npos);
}

namespace {

// An element whose encryption always raises VbError 5, to drive the fallback to plain data.
class NoCipherElement : public platform::xml::XmlDocumentElement
{
  public:
    void compressAndEncrypt(const std::string&) override { vb::raiseError(5, "no cipher"); }
};

} // namespace

TEST_F(ConfigFileTest, FailedEncryptionSavesThePlainData)
{
    // Every element the configuration creates from here on is a NoCipherElement.
    foundation::setXmlElementFactory([] { return std::make_unique<NoCipherElement>(); });
    auto config = makeConfig();
    config->setItem("CSV\\CSV_EXP_USER", "still saved");
    config->setEncryptData(true);
    ASSERT_TRUE(config->SaveConfig());
    EXPECT_NE(readWholeFile(m_path).find("encrypted=\"False\""), std::string::npos);
    EXPECT_NE(logText().find("EncyptTree() failed in NVXConfiguration.SaveConfig(). Will have to save without "
                             "requested encyption."),
              std::string::npos);

    // The normal component is reinstalled so the reader can check the plain file reads back.
    platform::xml::installXmlComponent();
    auto reader = makeConfig();
    ASSERT_TRUE(reader->ReadConfig());
    EXPECT_EQ(reader->item("CSV\\CSV_EXP_USER"), "still saved");
}

TEST_F(ConfigFileTest, SavesAreSortedByPathAndLeaveOutKeysNobodySet)
{
    auto config = makeConfig();
    ASSERT_TRUE(config->ReadConfig()); // the first file holds every key declared so far
    // Declared after the first read, as the source keys are: absent from the file until someone sets them.
    config->DefineTree("V58237\\TABLE_COUNT", "0");
    for (const char* table : {"TABLE1", "TABLE2"}) {
        // table[5] is the digit after "TABLE", so the defaults are "Table1" and "Table2".
        config->DefineTree(std::string("V58237\\") + table + "\\NAME", std::string("Table") + table[5]);
    }
    // TABLE2\NAME is never set, so the save must leave it out.
    config->setItem("V58237\\TABLE_COUNT", "1");
    config->setItem("V58237\\TABLE1\\NAME", "history");
    config->setItem("CSV\\CSV_EXP_USER", "operator");
    ASSERT_TRUE(config->SaveConfig());
    const std::string first = readWholeFile(m_path);

    std::vector<std::string> tags;
    // Scans each '<' after "<data>", skips closing tags, and keeps the name up to the first '/' or
    // '>', giving element names in document order.
    for (size_t at = first.find("<data>"); (at = first.find('<', at + 1)) != std::string::npos;) {
        const size_t end = first.find_first_of("/>", at);
        if (first[at + 1] != '/' && end != std::string::npos) {
            tags.push_back(first.substr(at + 1, end - at - 1));
        }
    }
    // Siblings are sorted by name at every level: CSV before OPTIONS before V58237, and TABLE1
    // before TABLE_COUNT because '1' sorts before '_'.
    const std::vector<std::string> expected = {"CSV",
                                               "CSV_EXP_USER",
                                               "CSV_OUT_PATH",
                                               "OPTIONS",
                                               "AUTOMATED_IMPORT",
                                               "SCHEDULE",
                                               "DAILY_HOUR",
                                               "KEEP_LOGS_FOR",
                                               "LOG_VERBOSITY",
                                               "PASSWORD_PROTECT_CONFIG_PASSWORD",
                                               "V58237",
                                               "TABLE1",
                                               "NAME",
                                               "TABLE_COUNT"};
    EXPECT_EQ(tags, expected) << first;

    // Another process with the same settings writes the same bytes.
    auto again = makeConfig();
    // The keys are defined in another order and before the read; reading a file without TABLE2 and
    // setting one key must still produce the same bytes.
    again->DefineTree("V58237\\TABLE_COUNT", "0");
    again->DefineTree("V58237\\TABLE2\\NAME", "Table2");
    again->DefineTree("V58237\\TABLE1\\NAME", "Table1");
    ASSERT_TRUE(again->ReadConfig());
    again->setItem("CSV\\CSV_EXP_USER", "operator");
    ASSERT_TRUE(again->SaveConfig());
    EXPECT_EQ(readWholeFile(m_path), first);
}
