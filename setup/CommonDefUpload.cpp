/*
 * Loads a definition package into the target database. UploadCurrentDefinition initialises the
 * connection manager, opens the root connection and asks for the package. Then, under a
 * BusyCursor, UploadPackage unpacks the four definition entries, reads and checks the key, and
 * refuses a definition that already exists. It then unpacks the two binaries into a key folder,
 * and StoreDefinition stores them and inserts the rows. Messages passed to say while a BusyCursor
 * exists are queued and shown after the pointer returns. Every unpacked path is recorded in
 * m_extracted, so that a failed upload can remove what it unpacked.
 */
#include "setup/CommonDefUpload.h"

#include <QApplication>
#include <QCursor>

#include <cctype>
#include <filesystem>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/XmlElement.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "setup/PackageArchive.h"
#include "setup/Prompts.h"
#include "target/BLOB_IO.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"

namespace setup {
namespace {

using Box = foundation::NVXmsgBoxHandler;
using vb::Variant;

// Shown when definition.xml cannot be loaded, lacks an r2_ozuzar_or element with the expected
// child count, or holds a feature without exactly three children.
constexpr const char* BadXml = "Could not read XML File. R2_Ozuzar_OR file is in an incorrect state.";
// These are unpacked into the temp folder root. DefinitionExists reads the three key files, and
// InsertDefinitionRows reads definition.xml.
constexpr const char* DefinitionEntries[] = {"collector", "definition.xml", "locale", "version"};
// The 33 insert columns are 3 key fields, 2 file ids and 28 values from the XML (5 + 5 + 5 + 1 + 5
// + 5 + 2), so the element must have exactly 28 children.
constexpr int DefinitionChildren = 28;

// The placeholders are bound by position, so InsertDefinitionRows must build its values in this
// column order. Note that LU_VERSION comes before LU_LOCALE_ID.
const char* const InsertDefinition =
    "insert into r2_Ozuzar_OR(LU_ID, LU_VERSION, LU_LOCALE_ID, QUICK_DESC, COLLECTOR_CONTEXT, COLLECTOR_TYPE, "
    "COLLECTOR_COM, BROWSER_IMPLEMENTED, CHM_FILE_ID, UD_REQ1, UD_REQ2, UD_REQ3, UD_REQ4, UD_REQ5, UD_CAPTION1, "
    "UD_CAPTION2, UD_CAPTION3, UD_CAPTION4, UD_CAPTION5, BROWSER_PLUGIN_FILE_ID, BROWSER_CHM_ARTICLE_ID, "
    "BROWSER_REQ1, BROWSER_REQ2, BROWSER_REQ3, BROWSER_REQ4, BROWSER_REQ5, BROWSER_CAPTION1, BROWSER_CAPTION2, "
    "BROWSER_CAPTION3, BROWSER_CAPTION4, BROWSER_CAPTION5, COLLECTOR_DATEADJUST_IMP, COLLECTOR_DATEADJUST_CAPTION) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const InsertFeature =
    "insert into g2_LU_F_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, KEYVALUE, CURVALUE, KEY_DESC) values (?, ?, ?, ?, ?, ?)";

// A queued call to say; a null title means the box's default title.
struct Message
{
    std::string prompt;
    int32_t code;
    const char* title;
};
// While the upload works under the wait pointer its messages wait here, to be shown once it is back.
std::vector<Message>* g_deferred = nullptr;

// Queues the message while a BusyCursor is alive; otherwise shows it at once, passing a title only
// when one was given.
void say(const std::string& prompt, int32_t code = 0, const char* title = nullptr)
{
    if (g_deferred) {
        g_deferred->push_back({prompt, code, title});
        return;
    }
    if (title) {
        foundation::AppMsgBox().NvxMsgBox(Variant(prompt), code, std::string(title));
    } else {
        foundation::AppMsgBox().NvxMsgBox(Variant(prompt), code);
    }
}

void logError(const std::string& operation, int32_t number, const std::string& description)
{
    foundation::AppLog().WriteLog(operation + ": Error " + std::to_string(number) + " - " + description, 0);
}

// The hourglass for as long as the upload works; what it had to say is said once the pointer is back.
class BusyCursor
{
  public:
    // From here on, say queues into this object instead of showing a box.
    BusyCursor()
    {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        g_deferred = &m_messages;
    }
    ~BusyCursor()
    {
        // Cleared first, so the replay below shows the messages rather than queuing them again.
        // The cursor is restored before any box appears.
        g_deferred = nullptr;
        QApplication::restoreOverrideCursor();
        for (const Message& m : m_messages) {
            say(m.prompt, m.code, m.title);
        }
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    std::vector<Message> m_messages;
};

// A text of only blanks gives empty, and "  ab \n" gives "ab".
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // The length is last - first + 1: for " ab ", first is 1 and last is 2, so 2 characters.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The trimmed text of the element's child with that tag; a missing child is an error.
std::string childText(foundation::XmlElement& parent, const std::string& tag)
{
    std::unique_ptr<foundation::XmlElement> child = parent.childWithTag(tag);
    if (!child) {
        vb::raiseError(vb::err::ObjectNotSet, "The element '" + parent.tag() + "' has no '" + tag + "'");
    }
    return trimmed(child->content());
}

// Only the exact lower-case "true" gives -1; anything else, "True" included, gives 0.
Variant flag(const std::string& text)
{
    return Variant(int16_t(text == "true" ? -1 : 0));
}

// An empty caption is stored as Null rather than as an empty string.
Variant textOrNull(const std::string& text)
{
    return text.empty() ? Variant(vb::Null) : Variant(text);
}

// The first element with that tag below parent, in document order.
std::unique_ptr<foundation::XmlElement> findDescendant(foundation::XmlElement& parent, const std::string& tag)
{
    for (size_t i = 0; i < parent.childCount(); ++i) {
        std::unique_ptr<foundation::XmlElement> child = parent.child(i);
        if (child->tag() == tag) {
            return child;
        }
        if (auto found = findDescendant(*child, tag)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

CommonDefUpload::CommonDefUpload(QWidget* owner)
    : m_owner(owner)
{
}

std::string CommonDefUpload::firstField(const std::string& fileText)
{
    // Without a newline, find returns npos and the whole text is the line.
    std::string line = fileText.substr(0, fileText.find('\n'));
    // Drops a UTF-8 byte order mark at the start of the file.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) {
        line.erase(0, 3);
    }
    line = trimmed(line);
    if (!line.empty() && line.front() == '"') {
        // An unmatched opening quote takes the rest of the line: "\"ABC, x" gives "ABC, x", while
        // "\"ABC\",1" gives "ABC".
        const size_t close = line.find('"', 1);
        return trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    // Unquoted, the text up to the first comma: "ABC,1" gives "ABC".
    return trimmed(line.substr(0, line.find(',')));
}

bool CommonDefUpload::validKeyField(const std::string& field)
{
    // "1.0" passes, while "a..b" fails here and "a/b" fails at '/' in the loop below.
    if (field.empty() || field.find("..") != std::string::npos) {
        return false;
    }
    // The character is read as unsigned char because std::isalnum is undefined for negative values
    // other than EOF.
    for (unsigned char c : field) {
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool CommonDefUpload::UploadCurrentDefinition()
{
    target::ConnectionManager manager;
    bool initialised = false;
    // A raise while initialising is only logged; initialised stays false, and the operator gets
    // the message below.
    vb::trap([&] { initialised = target::InitTargetConnectionManager(manager); },
             [](int32_t number, const std::string& description) {
                 logError("UploadCurrentDefinition", number, description);
             });
    if (!initialised) {
        say("Unable to init Kest DRAV Connection Manager", Box::vbExclamation);
        return false;
    }
    platform::db::Connection cnn; // the upload's root connection, closed when it ends
    manager.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    if (!target::OpenTargetConnection(cnn, errText, false, m_owner)) {
        // A call-off is not a failure, so no message is shown; calledOff() lets the caller tell
        // the two apart.
        if (target::ConnectionCancelled(errText)) {
            m_calledOff = true;
            return false;
        }
        say(target::TargetConnectionFailureText(errText, manager),
            Box::vbExclamation,
            "Failed to connect to Kest DRAV");
        return false;
    }
    m_tempFolder = vb::joinPath(vb::AppInfo::path(), "temp");

    const std::string package = chooseOpenFile(
        m_owner, "Please Locate your new Definition File.", "R2_Ozuzar_OR Files (*.r2_Ozuzar_or)", vb::AppInfo::path());
    // An empty choice means the operator cancelled. Nothing has been unpacked yet, so there is
    // nothing to remove.
    if (package.empty()) {
        return false;
    }
    // Starts the list afresh, so RemoveExtractedFiles touches only this upload's files.
    m_extracted.clear();
    bool uploaded = false;
    {
        BusyCursor busy;
        // Gives the event loop a turn so that the wait pointer appears before the long work
        // starts.
        vb::DoEvents();
        uploaded = UploadPackage(cnn, package);
        if (!uploaded) {
            // Removal happens inside the scope, before the queued messages are shown.
            RemoveExtractedFiles();
        }
    }
    if (uploaded) {
        foundation::LogActivity("Upload Successful", 0);
    }
    return uploaded;
}

bool CommonDefUpload::UploadPackage(platform::db::Connection& cnn, const std::string& package)
{
    if (!ExtractDefinitionFiles(package)) {
        return false;
    }
    Key key;
    const std::string exists = DefinitionExists(cnn, key);
    // "Error" was already reported inside DefinitionExists, so that case returns without a further
    // message.
    if (exists == "True") {
        say("Definition already exists. Operation Aborted.");
        return false;
    }
    if (exists != "False") {
        return false;
    }
    // Key ("ABC","EN","1.0") gives temp/ABC/EN/1.0/. The trailing slash is needed because file
    // names are appended directly, and validKeyField keeps the parts inside temp.
    const std::string folder = m_tempFolder + "/" + key.LU_ID + "/" + key.LU_LOCALE_ID + "/" + key.LU_VERSION + "/";
    // Short-circuits: nothing is stored when the binaries could not be unpacked.
    return ExtractBinaryFiles(package, folder) && StoreDefinition(cnn, key, folder);
}

void CommonDefUpload::extract(PackageArchive& archive, const std::string& entry, const std::string& path)
{
    m_extracted.push_back(path); // before: a half-written file goes too
    archive.extract(entry, path);
}

void CommonDefUpload::RemoveExtractedFiles()
{
    // Only what this upload put there: the files, then the key folders it leaves empty.
    std::error_code ignored;
    for (const std::string& path : m_extracted) {
        // The error_code overloads never throw, so a missing file or folder is passed over.
        std::filesystem::remove(path, ignored);
        // Climbs while the folder is longer than the temp path and empty. For
        // temp/ABC/EN/1.0/help.chm this removes 1.0, EN and ABC once they are empty. It stops at
        // temp itself, where the lengths are equal, so the four root entries never remove temp.
        for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
             folder.string().size() > m_tempFolder.size() && std::filesystem::is_empty(folder, ignored);
             folder = folder.parent_path()) {
            std::filesystem::remove(folder, ignored);
        }
    }
    m_extracted.clear();
}

bool CommonDefUpload::ExtractDefinitionFiles(const std::string& package)
{
    return vb::trap(
        [&] {
            std::filesystem::create_directories(m_tempFolder);
            PackageArchive archive(package);
            // A raise partway leaves the earlier entries listed in m_extracted, and the caller
            // removes them.
            for (const char* entry : DefinitionEntries) {
                extract(archive, entry, m_tempFolder + "/" + entry);
            }
        },
        [&](int32_t number, const std::string& description) {
            say(std::to_string(number) + " - " + description + " Could not extract files to " + m_tempFolder);
        });
}

std::string CommonDefUpload::DefinitionExists(platform::db::Connection& cnn, Key& key)
{
    // Stays "Error" unless the query completes.
    std::string result = "Error";
    vb::trap(
        [&] {
            // A missing key file raises inside the trap and so ends as "Error".
            key.LU_ID = firstField(vb::readFile(m_tempFolder + "/collector"));
            key.LU_LOCALE_ID = firstField(vb::readFile(m_tempFolder + "/locale"));
            key.LU_VERSION = firstField(vb::readFile(m_tempFolder + "/version"));
            // The key names folders and stored files: nothing else may pass.
            for (const std::string* field : {&key.LU_ID, &key.LU_LOCALE_ID, &key.LU_VERSION}) {
                if (!validKeyField(*field)) {
                    vb::raiseError(vb::err::BadFileNameOrNumber, "Invalid definition key '" + *field + "'");
                }
            }
            platform::db::Recordset rs;
            // The key is bound as parameters rather than pasted into the SQL text.
            rs.open("Select lu_ID from R2_OZUZAR_OR where LU_ID = ? and LU_LOCALE_ID = ? and LU_Version = ?",
                    cnn,
                    {Variant(key.LU_ID), Variant(key.LU_LOCALE_ID), Variant(key.LU_VERSION)},
                    platform::db::CursorType::Static,
                    platform::db::LockType::ReadOnly);
            // No matching row gives "False", which lets the upload go on.
            result = rs.eof() ? "False" : "True";
            rs.close();
        },
        [&](int32_t number, const std::string& description) {
            logError("DefinitionExists", number, description);
            say("There was an error Reading the collector, locale, or version definition files. ");
            result = "Error";
        });
    return result;
}

bool CommonDefUpload::ExtractBinaryFiles(const std::string& package, const std::string& folder)
{
    return vb::trap(
        [&] {
            std::filesystem::create_directories(folder);
            PackageArchive archive(package);
            // Stored under the names they are read back by, whatever their case in the package.
            extract(archive, "Browser.exe", folder + "browser.exe");
            extract(archive, "help.chm", folder + "help.chm");
        },
        [&](int32_t number, const std::string& description) {
            logError("ExtractBinaryFiles", number, description);
            say(std::to_string(number) + " - " + description + " Could not extract files to " + folder);
        });
}

bool CommonDefUpload::StoreDefinition(platform::db::Connection& cnn, const Key& key, const std::string& folder)
{
    // One transaction where the connection allows it, so a failure leaves the target as it was (a
    // replaced file included); otherwise whatever this upload added is deleted again.
    const bool transaction = vb::trap(
        [&] { cnn.beginTrans(); },
        [](int32_t number, const std::string& description) { logError("StoreDefinition", number, description); });
    // Ids in storing order: help first, then the browser, which the use of files[0] and files[1]
    // below relies on.
    std::vector<int32_t> files;
    // Always returns false, so each failure path can end with return undo(). Without a
    // transaction, it deletes the key's rows in both tables and each file stored so far.
    auto undo = [&] {
        vb::trap(
            [&] {
                if (transaction) {
                    cnn.rollbackTrans();
                    return;
                }
                const std::vector<Variant> triple = {
                    Variant(key.LU_ID), Variant(key.LU_LOCALE_ID), Variant(key.LU_VERSION)};
                cnn.execute("delete from r2_ozuzar_or where lu_id = ? and lu_locale_id = ? and lu_version = ?", triple);
                cnn.execute("delete from g2_lu_f_lu where lu_id = ? and lu_locale_id = ? and lu_version = ?", triple);
                for (int32_t id : files) {
                    cnn.execute("delete from files where ID = ?", {Variant(id)});
                }
            },
            [](int32_t number, const std::string& description) { logError("StoreDefinition", number, description); });
        return false;
    };
    // Key ("ABC","EN","1.0") gives "ABC-EN-1.0".
    const std::string dir = key.LU_ID + "-" + key.LU_LOCALE_ID + "-" + key.LU_VERSION;
    // An id is recorded only when storeFile returns, so undo deletes only files that were actually
    // stored.
    auto store = [&](const std::string& name) {
        return vb::trap(
            [&] { files.push_back(target::BLOB_IO::storeFile(cnn, folder + name, dir, name)); },
            [](int32_t number, const std::string& description) { logError("BLOBPutFileOK", number, description); });
    };
    if (!store("help.chm")) {
        say("CHM File was not uploaded to the database properly.");
        return undo();
    }
    if (!store("browser.exe")) {
        say("Browser File was not uploaded to the database properly. Action Aborted");
        return undo();
    }
    if (!InsertDefinitionRows(cnn, key, files[0], files[1])) {
        return undo();
    }
    // Without a transaction, the rows are already in place and success is returned directly.
    if (transaction && !vb::trap([&] { cnn.commitTrans(); },
                                 [](int32_t number, const std::string& description) {
                                     logError("StoreDefinition", number, description);
                                 })) {
        return undo();
    }
    return true;
}

bool CommonDefUpload::InsertDefinitionRows(platform::db::Connection& cnn,
                                           const Key& key,
                                           int32_t helpId,
                                           int32_t browserId)
{
    std::unique_ptr<foundation::XmlElement> doc;
    std::unique_ptr<foundation::XmlElement> definition;
    const bool read = vb::trap(
        [&] {
            doc = foundation::createXmlElement();
            // A load that returns false leaves definition null, which is reported as BadXml below.
            if (doc->loadXmlFile(m_tempFolder + "/definition.xml")) {
                definition = doc->childWithTag("r2_ozuzar_or");
            }
        },
        [](int32_t number, const std::string& description) { logError("InsertDefinitionRows", number, description); });
    if (!read || !definition || definition->childCount() != DefinitionChildren) {
        say(BadXml);
        return false;
    }
    bool badFeature = false;
    const bool written = vb::trap(
        [&] {
            // A missing child raises inside the trap, so the handler reports it and written is
            // false.
            auto text = [&](const std::string& tag) { return childText(*definition, tag); };
            std::vector<Variant> values = {Variant(key.LU_ID),
                                           Variant(key.LU_VERSION),
                                           Variant(key.LU_LOCALE_ID),
                                           Variant(text("QUICK_DESC")),
                                           Variant(text("COLLECTOR_CONTEXT")),
                                           Variant(text("COLLECTOR_TYPE")),
                                           Variant(text("COLLECTOR_COM")),
                                           flag(text("BROWSER_IMPLEMENTED")),
                                           Variant(helpId)};
            for (int i = 1; i <= 5; ++i) {
                values.push_back(flag(text("UD_REQ" + std::to_string(i))));
            }
            for (int i = 1; i <= 5; ++i) {
                values.push_back(textOrNull(text("UD_CAPTION" + std::to_string(i))));
            }
            values.emplace_back(browserId);
            values.emplace_back(text("BROWSER_CHM_ARTICLE_ID"));
            for (int i = 1; i <= 5; ++i) {
                values.push_back(flag(text("BROWSER_REQ" + std::to_string(i))));
            }
            for (int i = 1; i <= 5; ++i) {
                values.push_back(textOrNull(text("BROWSER_CAPTION" + std::to_string(i))));
            }
            // Compared upper-cased, so "True", "true" and "TRUE" all give -1, unlike flag.
            values.push_back(Variant(int16_t(vb::UCase(text("COLLECTOR_DATEADJUST_IMPLEMENTED")) == "TRUE" ? -1 : 0)));
            values.push_back(Variant(text("COLLECTOR_DATEADJUST_CAPTION")));
            cnn.execute(InsertDefinition, values);

            // The feature list may sit anywhere below the document, or be the document element
            // itself.
            std::unique_ptr<foundation::XmlElement> features = findDescendant(*doc, "g2_lu_f_lu");
            if (!features && doc->tag() != "g2_lu_f_lu") {
                vb::raiseError(vb::err::ObjectNotSet, "The definition has no 'g2_lu_f_lu'");
            }
            foundation::XmlElement& list = features ? *features : *doc;
            const size_t count = list.childCount();
            size_t first = 0;
            // Skips leading children that are not features.
            while (first < count && list.child(first)->tag() != "feature") {
                ++first;
            }
            // As many steps as the list has children, from its first feature on.
            for (size_t step = 0; step < count; ++step) {
                // With non-feature children before the first feature, the steps run past the end.
                // For example, with 5 children and the first feature at 1, step 4 asks for index 5
                // and raises.
                if (first + step >= count) {
                    vb::raiseError(vb::err::ObjectNotSet, "The feature list ends early");
                }
                std::unique_ptr<foundation::XmlElement> feature = list.child(first + step);
                if (feature->childCount() != 3) {
                    // Returning from the lambda is not a raise, so written stays true and the
                    // check below reports BadXml. Rows already executed are removed by the
                    // caller's undo.
                    badFeature = true;
                    return;
                }
                cnn.execute(InsertFeature,
                            {Variant(key.LU_ID),
                             Variant(key.LU_VERSION),
                             Variant(key.LU_LOCALE_ID),
                             Variant(childText(*feature, "KEYVALUE")),
                             Variant(childText(*feature, "CURVALUE")),
                             Variant(childText(*feature, "KEY_DESC"))});
            }
        },
        [](int32_t number, const std::string& description) {
            say(std::to_string(number) + " - " + description + " Could not insert recordes into g2_lu or g2_lu_f_lu.");
        });
    if (written && badFeature) {
        say(BadXml);
        return false;
    }
    // False after a raise, whose message the handler has already shown.
    return written;
}

} // namespace setup
