/*
 * Tests for uploading a collector definition package: the key-field parsing, the zip entry
 * extraction and the whole upload against a database. writePackage builds real zip files with
 * libzip, and definitionXml builds the definition document with an adjustable field count and
 * feature list. The DefinitionUpload fixture gives each test its own collector number, replaces
 * the file chooser so it returns the package path, and registers tear-down deletes. targetState
 * snapshots every row an upload may touch, so a test can compare the state before and after an
 * upload to show that a failure changed nothing.
 */
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/ByteArray.h"
#include "platform/db/Recordset.h"
#include "setup/CommonDefUpload.h"
#include "setup/PackageArchive.h"
#include "setup/Prompts.h"
#include "setup/tests/SetupDbFixture.h"

using setup::CommonDefUpload;

namespace {

using Entries = std::map<std::string, std::string>;

// A package of our own: each entry stored from memory under its name (one of them encrypted if named).
void writePackage(const std::string& path, const Entries& entries, const std::string& encrypted = {})
{
    // Each ASSERT returns from this void helper only, so a failing package write is reported but
    // the calling test keeps running.
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr) << code;
    for (const auto& [name, data] : entries) {
        // The buffer is not freed by libzip (last argument 0) and is read only at zip_close, which
        // is why the entries map must outlive this function.
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name;
        // Only the entry whose name equals encrypted is encrypted; the default empty name matches
        // no entry because the map keys used here are never empty.
        if (name == encrypted) {
            ASSERT_EQ(zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret"), 0)
                << zip_strerror(zip);
        }
    }
    // Nothing is written to disk until zip_close, so a failure in any earlier add shows up here as
    // well.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

std::string definitionXml(int children = 28, const std::string& features = {})
{
    // These are 27 child elements: QUICK_DESC to BROWSER_IMPLEMENTED make 5, the UD_REQ and
    // UD_CAPTION groups bring that to 15, BROWSER_CHM_ARTICLE_ID makes 16, the BROWSER_REQ and
    // BROWSER_CAPTION groups make 26, and the date-adjust flag makes 27.
    std::string fields =
        "<QUICK_DESC> Narrow-table test collector </QUICK_DESC><COLLECTOR_CONTEXT>test</COLLECTOR_CONTEXT>"
        "<COLLECTOR_TYPE>SQL</COLLECTOR_TYPE><COLLECTOR_COM>none</COLLECTOR_COM>"
        "<BROWSER_IMPLEMENTED>true</BROWSER_IMPLEMENTED>"
        "<UD_REQ1>true</UD_REQ1><UD_REQ2>True</UD_REQ2><UD_REQ3>false</UD_REQ3><UD_REQ4/><UD_REQ5/>"
        "<UD_CAPTION1>Tag</UD_CAPTION1><UD_CAPTION2>Operator's note</UD_CAPTION2>"
        "<UD_CAPTION3/><UD_CAPTION4/><UD_CAPTION5/>"
        "<BROWSER_CHM_ARTICLE_ID>1000</BROWSER_CHM_ARTICLE_ID>"
        "<BROWSER_REQ1>true</BROWSER_REQ1><BROWSER_REQ2/><BROWSER_REQ3/><BROWSER_REQ4/><BROWSER_REQ5/>"
        "<BROWSER_CAPTION1>Table</BROWSER_CAPTION1><BROWSER_CAPTION2/><BROWSER_CAPTION3/>"
        "<BROWSER_CAPTION4/><BROWSER_CAPTION5/>"
        "<COLLECTOR_DATEADJUST_IMPLEMENTED>True</COLLECTOR_DATEADJUST_IMPLEMENTED>";
    // children 28 adds the empty caption for the default well-formed document, 29 adds one unknown
    // element too many, and any value below 28 leaves the 27 above.
    if (children >= 28) {
        fields += "<COLLECTOR_DATEADJUST_CAPTION/>";
    }
    if (children >= 29) {
        fields += "<EXTRA/>";
    }
    // An empty features argument gives two default features, the second with an empty CURVALUE;
    // any other text replaces the whole list verbatim.
    const std::string list = features.empty() ? "<feature><KEYVALUE>K1</KEYVALUE><CURVALUE>V1</CURVALUE>"
                                                "<KEY_DESC>First</KEY_DESC></feature>"
                                                "<feature><KEYVALUE>K2</KEYVALUE><CURVALUE/><KEY_DESC>Second</KEY_DESC>"
                                                "</feature>"
                                              : features;
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<definition>\r\n  <r2_ozuzar_or>" + fields +
           "</r2_ozuzar_or>\r\n  <g2_lu_f_lu>" + list + "</g2_lu_f_lu>\r\n</definition>\r\n";
}

// Every byte of the literal but its terminating NUL: the embedded NULs are part of the file.
template <size_t N> std::string bytesOf(const char (&literal)[N])
{
    // Dropping only the final NUL keeps the embedded ones: bytesOf("a\0b") has N = 4 and yields 3
    // bytes, where constructing from the pointer alone would stop after "a".
    return std::string(literal, N - 1);
}

const std::string HelpBytes = bytesOf("help\0\r\n\xff\xfe file");
const std::string BrowserBytes = bytesOf("MZ\x90\0\x03\0\0\0 browser \xff");

// The files below folder, as paths relative to it.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ignored;
    // With the error_code form, a folder that does not exist gives the end iterator, so the result
    // is an empty list rather than an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator();
         ++it) {
        if (!it->is_directory()) {
            files.push_back(std::filesystem::relative(it->path(), folder).string());
        }
    }
    return files;
}

// The reference target and a package of this test's own: its collector number is the test's.
class DefinitionUpload : public setup::testing::SetupDbFixture
{
  protected:
    void SetUp() override
    {
        SetupDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // dir combines the collector number with the locale 1033 and version 1.0.0 that
        // goodEntries writes, so it names the FILES rows the upload stores.
        luId = std::to_string(900000 + testTag());
        dir = luId + "-1033-1.0.0";
        package = appFolder() + "/new.r2_Ozuzar_or";
        setup::FileChoosers choosers;
        // The lambda records each title and filter it is asked for and reads chosen at call time,
        // so setting chosen after installing it, or clearing it later, still takes effect.
        choosers.openFile = [this](const std::string& title, const std::string& filter) {
            chooserTitles.push_back(title + " | " + filter);
            return chosen;
        };
        setup::setFileChoosers(choosers);
        chosen = package;
        // Tear-down deletes the definition, its features and its stored files whether the test
        // passes or fails, so a rerun with the same number starts clean.
        atTearDown("delete from NVXROOT.r2_Ozuzar_OR where LU_ID = " + luId);
        atTearDown("delete from NVXROOT.g2_LU_F_LU where LU_ID = " + luId);
        atTearDown("delete from NVXROOT.FILES where DIRNAME = '" + dir + "'");
    }
    Entries goodEntries() const
    {
        return {{"collector", "\"" + luId + "\",\"Test collector\"\r\n"},
                {"locale", "1033\r\n"},
                {"version", "1.0.0\r\n"},
                {"definition.xml", definitionXml()},
                {"help.chm", HelpBytes},
                {"Browser.exe", BrowserBytes}};
    }

    bool upload()
    {
        // The presenter's messages and counter are reset first, so each check after an upload sees
        // only what that call reported.
        presenter.messages.clear();
        presenter.underWaitPointer = 0;
        // A fresh uploader is built for every call, so no state carries over between uploads
        // except what sits in the database and on disk.
        return CommonDefUpload(nullptr).UploadCurrentDefinition();
    }

    // Everything the upload may touch, as text: the definition, its features and the stored files.
    std::string targetState()
    {
        std::string state;
        // Each query binds one parameter, reads through a static read-only cursor and appends one
        // newline-ended line per row.
        const auto rows = [&](const std::string& sql,
                              const std::string& key,
                              const std::function<std::string(platform::db::Recordset&)>& line) {
            platform::db::Recordset rs;
            rs.open(
                sql, admin(), {vb::Variant(key)}, platform::db::CursorType::Static, platform::db::LockType::ReadOnly);
            for (; !rs.eof(); rs.moveNext()) {
                state += line(rs) + "\n";
            }
        };
        rows("select QUICK_DESC, CHM_FILE_ID, BROWSER_PLUGIN_FILE_ID from NVXROOT.r2_Ozuzar_OR where LU_ID = ?",
             luId,
             [](platform::db::Recordset& rs) {
                 return "definition " + vb::Concat(rs.value(0)) + " " + vb::Concat(rs.value(1)) + " " +
                        vb::Concat(rs.value(2));
             });
        // Ordering by ID and FILENAME makes the snapshot text deterministic, so two snapshots
        // compare equal only if the rows match.
        rows("select KEYVALUE, CURVALUE, KEY_DESC from NVXROOT.g2_LU_F_LU where LU_ID = ? order by ID",
             luId,
             [](platform::db::Recordset& rs) {
                 return "feature " + vb::Concat(rs.value(0)) + "|" + vb::Concat(rs.value(1)) + "|" +
                        vb::Concat(rs.value(2));
             });
        rows("select ID, FILENAME, FILEDATA from NVXROOT.FILES where DIRNAME = ? order by FILENAME",
             dir,
             [](platform::db::Recordset& rs) {
                 // Raw file bytes, embedded NULs included, go straight into the text; a null
                 // FILEDATA prints as "null" and so stays distinct from empty data.
                 const auto* bytes = platform::db::asBytes(rs.value(2));
                 return "file " + vb::Concat(rs.value(0)) + " " + vb::Concat(rs.value(1)) + " " +
                        (bytes ? std::string(bytes->begin(), bytes->end()) : "null");
             });
        return state;
    }

    std::string luId, dir, package, chosen;
    std::vector<std::string> chooserTitles;
};

} // namespace

TEST(DefinitionKey, FirstFieldAndTheNamesAKeyMayHold)
{
    EXPECT_EQ(CommonDefUpload::firstField("\"58237\",\"Test collector\"\r\n"), "58237");
    // A leading UTF-8 byte-order mark is skipped, and only the first line counts: this gives
    // "1033", not the second line.
    EXPECT_EQ(CommonDefUpload::firstField("\xEF\xBB\xBF"
                                          "1033\r\n2000\r\n"),
              "1033");
    EXPECT_EQ(CommonDefUpload::firstField(" 1.0.0 , next"), "1.0.0");
    // A comma inside quotes belongs to the field, so the quotes are stripped but the field is not
    // split there.
    EXPECT_EQ(CommonDefUpload::firstField("\"a,b\",c"), "a,b");
    EXPECT_EQ(CommonDefUpload::firstField(""), "");
    struct Case
    {
        const char* field;
        bool valid;
    };
    // Accepted names here are made of digits, letters, dots, dashes and underscores; "..", slashes
    // of either kind, blanks, quotes and non-ASCII letters are refused, and "a..b" shows that a
    // double dot is refused even in mid-name.
    const Case cases[] = {
        {"58237", true},
        {"1.0.0", true},
        {"en-US_2", true},
        {"", false},
        {"..", false},
        {"../x", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {"10 33", false},
        {"x'y", false},
        {"é", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(CommonDefUpload::validKeyField(c.field), c.valid);
    }
}

TEST(PackageArchive, FindsEntriesWithoutCaseAndRefusesWhatItCannotTrust)
{
    std::string folder = (std::filesystem::temp_directory_path() / "v58237-zip-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX suffix in place, which is why the path is kept in a mutable
    // string.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/p.zip";
    // One byte over MaxEntrySize is enough to be refused.
    const std::string big(setup::PackageArchive::MaxEntrySize + 1, 'z');
    writePackage(path, {{"Browser.exe", BrowserBytes}, {"locked", "x"}, {"big", big}}, "locked");
    setup::PackageArchive archive(path);
    // The lookup ignores case: "browser.EXE" finds the entry stored as "Browser.exe".
    archive.extract("browser.EXE", folder + "/browser.exe");
    std::ifstream in(folder + "/browser.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), BrowserBytes);

    struct Case
    {
        const char* entry;
        const char* description;
    };
    const Case refused[] = {
        {"help.chm", "The package holds no entry 'help.chm'"},
        {"locked", "The package's entry 'locked' is encrypted"},
        {"big", "The package's entry 'big' is larger than 100 MiB"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.entry);
        try {
            archive.extract(c.entry, folder + "/out");
            ADD_FAILURE() << "extracted";
        } catch (const vb::VbError& e) {
            EXPECT_EQ(e.description, c.description);
        }
        // A refused entry must leave neither the target nor its ".part" temporary file behind.
        EXPECT_FALSE(std::filesystem::exists(folder + "/out"));
        EXPECT_FALSE(std::filesystem::exists(folder + "/out.part"));
    }
    std::filesystem::remove_all(folder);
}

TEST(PackageArchive, ALinkPlantedAtTheTemporaryNameLeavesItsTargetAlone)
{
    std::string folder = (std::filesystem::temp_directory_path() / "v58237-zip-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/p.zip";
    writePackage(path, {{"Browser.exe", BrowserBytes}});
    const std::string victim = folder + "/victim";
    std::ofstream(victim) << "keep me";
    // A symlink already sitting at the temporary name must not be written through; the victim
    // keeps its text and the result is a regular file holding the entry's bytes.
    std::filesystem::create_symlink(victim, folder + "/browser.exe.part");
    setup::PackageArchive(path).extract("Browser.exe", folder + "/browser.exe");
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    std::ifstream in(folder + "/browser.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), BrowserBytes);
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/browser.exe"));
    std::filesystem::remove_all(folder);
}

TEST_F(DefinitionUpload, APackageUploadsFilesDefinitionAndFeaturesAndReplacesAStoredOne)
{
    writePackage(package, goodEntries());
    // On failure, the prompts are printed so the cause shows in the test output.
    ASSERT_TRUE(upload()) << ::testing::PrintToString(prompts());
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(
        chooserTitles,
        std::vector<std::string>{"Please Locate your new Definition File. | R2_Ozuzar_OR Files (*.r2_Ozuzar_or)"});

    platform::db::Recordset rs;
    rs.open("select * from NVXROOT.r2_Ozuzar_OR where LU_ID = ?",
            admin(),
            {vb::Variant(luId)},
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    ASSERT_EQ(rs.recordCount(), 1);
    // The expectations show how values are mapped: QUICK_DESC loses its surrounding blanks,
    // UD_REQ1 "true" becomes -1, UD_REQ2 "True" becomes 0, empty UD_REQ4 becomes 0 and the
    // date-adjust flag "True" becomes -1.
    const std::map<std::string, std::string> expected = {
        {"LU_LOCALE_ID", "1033"},
        {"LU_VERSION", "1.0.0"},
        {"QUICK_DESC", "Narrow-table test collector"},
        {"BROWSER_IMPLEMENTED", "-1"},
        {"UD_REQ1", "-1"},
        {"UD_REQ2", "0"},
        {"UD_REQ4", "0"},
        {"UD_CAPTION2", "Operator's note"},
        {"BROWSER_CHM_ARTICLE_ID", "1000"},
        {"COLLECTOR_DATEADJUST_IMP", "-1"},
    };
    for (const auto& [column, value] : expected) {
        EXPECT_EQ(vb::Concat(rs.value(column)), value) << column;
    }
    // Empty captions are stored as NULL, except the date-adjust caption, which is stored as an
    // empty string.
    EXPECT_TRUE(rs.value("UD_CAPTION3").isNull());
    EXPECT_TRUE(rs.value("BROWSER_CAPTION2").isNull());
    EXPECT_FALSE(rs.value("COLLECTOR_DATEADJUST_CAPTION").isNull());
    EXPECT_EQ(vb::Concat(rs.value("COLLECTOR_DATEADJUST_CAPTION")), "");
    const std::string helpId = vb::Concat(rs.value("CHM_FILE_ID"));
    const std::string browserId = vb::Concat(rs.value("BROWSER_PLUGIN_FILE_ID"));
    rs.close();

    // File names are stored upper-cased, and each file's ID matches the one the definition row
    // points to.
    const std::string stored = "definition Narrow-table test collector " + helpId + " " + browserId +
                               "\nfeature K1|V1|First\nfeature K2||Second\nfile " + browserId + " BROWSER.EXE " +
                               BrowserBytes + "\nfile " + helpId + " HELP.CHM " + HelpBytes + "\n";
    EXPECT_EQ(targetState(), stored);
    EXPECT_TRUE(std::filesystem::exists(appFolder() + "/temp/" + luId + "/1033/1.0.0/browser.exe"));

    // The same definition again is refused and changes nothing; what it unpacked for that goes again.
    EXPECT_FALSE(upload());
    EXPECT_EQ(prompts(), std::vector<std::string>{"Definition already exists. Operation Aborted."});
    EXPECT_EQ(presenter.underWaitPointer, 0);
    // A refused upload must clear its own extraction (no temp/collector) while keeping the files
    // of the earlier successful upload.
    EXPECT_FALSE(std::filesystem::exists(appFolder() + "/temp/collector"));
    EXPECT_TRUE(std::filesystem::exists(appFolder() + "/temp/" + luId + "/1033/1.0.0/browser.exe"))
        << "the earlier upload's files stay";
    EXPECT_EQ(targetState(), stored);

    // Once the definition row is gone, a new package of it replaces the stored files.
    sql("delete from NVXROOT.r2_Ozuzar_OR where LU_ID = " + luId);
    sql("delete from NVXROOT.g2_LU_F_LU where LU_ID = " + luId);
    Entries changed = goodEntries();
    changed["help.chm"] = "new help";
    changed["definition.xml"] =
        definitionXml(28, "<feature><KEYVALUE>K3</KEYVALUE><CURVALUE>3</CURVALUE><KEY_DESC>Third</KEY_DESC></feature>");
    writePackage(package, changed);
    ASSERT_TRUE(upload()) << ::testing::PrintToString(prompts());
    // The file IDs are unchanged, so the stored rows are updated in place rather than added, and
    // the old features are replaced by K3 alone.
    EXPECT_EQ(targetState(),
              "definition Narrow-table test collector " + helpId + " " + browserId + "\nfeature K3|3|Third\nfile " +
                  browserId + " BROWSER.EXE " + BrowserBytes + "\nfile " + helpId + " HELP.CHM new help\n");

    // A cancelled chooser touches nothing.
    chosen.clear();
    // An empty chosen path acts as a cancelled chooser: the upload returns false without showing
    // any message.
    EXPECT_FALSE(upload());
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(DefinitionUpload, ABadPackageLeavesTheTargetAsItWas)
{
    const std::string temp = appFolder() + "/temp";
    const std::string badFeature =
        "<feature><KEYVALUE>K1</KEYVALUE><CURVALUE>V1</CURVALUE><KEY_DESC>1</KEY_DESC></feature>"
        "<feature><KEYVALUE>K2</KEYVALUE><CURVALUE>V2</CURVALUE><KEY_DESC>2</KEY_DESC></feature>"
        "<feature><KEYVALUE>K3</KEYVALUE><CURVALUE>V3</CURVALUE></feature>";
    const std::string longKey =
        "<feature><KEYVALUE>K1</KEYVALUE><CURVALUE>V1</CURVALUE><KEY_DESC>1</KEY_DESC></feature>"
        "<feature><KEYVALUE>" +
        std::string(150, 'k') + "</KEYVALUE><CURVALUE/><KEY_DESC/></feature>";
    const std::string badXml = "Could not read XML File. R2_Ozuzar_OR file is in an incorrect state.";
    // The leading blank and the spelling are part of the expected text, because matching is done
    // by substring.
    const std::string failedInsert = " Could not insert recordes into g2_lu or g2_lu_f_lu.";
    const std::string badKey = "There was an error Reading the collector, locale, or version definition files. ";
    struct Case
    {
        std::string name;
        std::function<void(Entries&)> change;
        // Each case starts from goodEntries with exactly one change, so every failure can be
        // traced to that change.
        std::string message; // a part of the one message, "" for none
    };
    const std::vector<Case> cases = {
        {"missing key file",
         [](Entries& e) { e.erase("version"); },
         "53 - The package holds no entry 'version' Could not extract files to " + temp},
        {"missing help file",
         [](Entries& e) { e.erase("help.chm"); },
         "53 - The package holds no entry 'help.chm' Could not extract files to " + temp + "/"},
        {"empty key", [](Entries& e) { e["locale"] = "\r\n"; }, badKey},
        {"key with a blank", [](Entries& e) { e["locale"] = "10 33\r\n"; }, badKey},
        {"traversal attempt", [](Entries& e) { e["version"] = "../../../escaped\r\n"; }, badKey},
        {"oversized entry",
         [](Entries& e) { e["help.chm"] = std::string(setup::PackageArchive::MaxEntrySize + 1, '\0'); },
         "75 - The package's entry 'help.chm' is larger than 100 MiB Could not extract files to "},
        {"27 definition fields", [](Entries& e) { e["definition.xml"] = definitionXml(27); }, badXml},
        {"29 definition fields", [](Entries& e) { e["definition.xml"] = definitionXml(29); }, badXml},
        {"feature of two fields after two good ones",
         [&](Entries& e) { e["definition.xml"] = definitionXml(28, badFeature); },
         badXml},
        {"failing feature insert", [&](Entries& e) { e["definition.xml"] = definitionXml(28, longKey); }, failedInsert},
        {"failing definition insert",
         [](Entries& e) {
             // A 300-character QUICK_DESC makes the definition row's insert fail.
             e["definition.xml"] = vb::Replace(definitionXml(), "Narrow-table test collector", std::string(300, 'd'));
         },
         failedInsert},
    };
    // A help file stored earlier under the same names: a failed upload must not replace it.
    sql("insert into NVXROOT.FILES (DIRNAME, FILENAME, FILEDATA) values ('" + dir + "', 'HELP.CHM', 'earlier')");
    const std::string before = targetState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entries entries = goodEntries();
        c.change(entries);
        writePackage(package, entries);
        EXPECT_FALSE(upload());
        EXPECT_EQ(presenter.underWaitPointer, 0) << "said once the wait pointer is gone";
        // After each failure, temp must hold no files at all.
        EXPECT_EQ(filesUnder(temp), std::vector<std::string>{}) << "what it unpacked is removed";
        if (c.message.empty()) {
            EXPECT_TRUE(presenter.messages.empty()) << ::testing::PrintToString(prompts());
        } else {
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_NE(prompts()[0].find(c.message), std::string::npos) << prompts()[0];
        }
        EXPECT_EQ(targetState(), before);
    }
    {
        // Encryption is set through writePackage's own argument rather than an entry change, so
        // this case sits outside the table.
        SCOPED_TRACE("encrypted entry");
        writePackage(package, goodEntries(), "help.chm");
        EXPECT_FALSE(upload());
        EXPECT_NE(::testing::PrintToString(prompts()).find("The package's entry 'help.chm' is encrypted"),
                  std::string::npos)
            << ::testing::PrintToString(prompts());
        EXPECT_EQ(targetState(), before);
    }
    // The "../../../escaped" version key must not have created anything, either next to the
    // application folder or under temp.
    EXPECT_FALSE(std::filesystem::exists(appFolder() + "/escaped"));
    EXPECT_FALSE(std::filesystem::exists(temp + "/escaped"));
}
