/*
 * Keeps the program's settings in a table of declared keys with defaults, and loads and saves them
 * as one XML document: a root holding a spec element (version and encryption flag) and a data
 * element with one nested element per backslash-separated key part. ReadConfig creates a default
 * file when none exists, validates and optionally decrypts it, then collects every declared key's
 * content before applying any. SaveConfig takes a lock file, rereads the file through fileValues,
 * and merges: keys whose values differ from m_synced are this process's changes, and all others
 * take the file's value. m_synced is refreshed after each read, save or take from the file, so
 * DefineTree must run before these calls.
 */
#include "foundation/NVXConfiguration.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/FileLock.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/XmlElement.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace foundation {

namespace {

constexpr const char* SpecText = "https://support.example.com/kb/configuration-file";

// Creates an element through createXmlElement and gives it its tag; writeFile builds every element
// of a new document with it.
std::unique_ptr<XmlElement> newElement(const std::string& tag)
{
    std::unique_ptr<XmlElement> element = createXmlElement();
    element->setTag(tag);
    return element;
}

// Raises and never returns, so callers may dereference the lookup result after their check.
[[noreturn]] void keyMissing(const std::string& key)
{
    vb::raiseError(vb::err::TreeHashKeyMissing, "Key does not exist in TreeHash (KB10781): " + key);
}

} // namespace

NVXConfiguration::NVXConfiguration()
{
    m_tree.SetSize(4096);
    // Assembled piece by piece so the text does not sit in the binary as one string.
    const char pieces[] = {'k', '7', 'W', 'q', '2', 'x', 'R', '9', 'm', 'T'};
    // The key text for compressAndEncrypt and decryptAndDecompress; its length comes from the
    // array, so no terminator is added.
    m_keyText.assign(pieces, sizeof(pieces));
}

NVXConfiguration::~NVXConfiguration() = default;

void NVXConfiguration::setPath(std::string_view path)
{
    // An empty result makes ReadConfig and fileValues treat the file as absent, and makes
    // SaveConfig skip the lock.
    m_path = vb::Trim(path);
}

void NVXConfiguration::DefineTree(std::string_view treePath, const std::string& defaultValue)
{
    // Keys are trimmed and upper-cased here, so " app\port " and "APP\PORT" name one entry; item,
    // setItem and keepInFile upper-case but do not trim.
    std::string key = vb::UCase(vb::Trim(treePath));
    // A repeated declaration is ignored, so the first default stays in the table, m_defaults and
    // m_synced alike.
    if (!m_tree.Exists(key)) {
        m_tree.Add(key, defaultValue);
        m_defaults.emplace(key, defaultValue);
        // Seeding m_synced with the default makes the key count as unchanged by this process until
        // setItem gives it another value.
        m_synced.emplace(key, defaultValue);
    }
}

std::string NVXConfiguration::item(std::string_view key) const
{
    std::string upper = vb::UCase(key);
    // An empty key skips the lookup and always raises.
    const vb::Variant* value = upper.empty() ? nullptr : m_tree.lookup(upper);
    if (!value) {
        keyMissing(upper);
    }
    return value->asString();
}

void NVXConfiguration::setItem(std::string_view key, const std::string& value)
{
    std::string upper = vb::UCase(key);
    vb::Variant* stored = upper.empty() ? nullptr : m_tree.lookup(upper);
    if (!stored) {
        keyMissing(upper);
    }
    *stored = value;
    // Set even when the new value equals the old one; only ReadConfig, a successful SaveConfig and
    // setChangeWasMade clear it.
    m_changeWasMade = true;
}

bool NVXConfiguration::ItemExists(std::string_view key) const
{
    // DefineTree stored keys upper-cased, so a lower-case spelling of a declared key returns false
    // here.
    return !key.empty() && m_tree.Exists(key);
}

void NVXConfiguration::keepInFile(std::string_view key)
{
    std::string upper = vb::UCase(key);
    if (upper.empty() || !m_tree.lookup(upper)) {
        keyMissing(upper);
    }
    // The mark lasts until the next successful save clears the whole set.
    m_keepInFile.insert(std::move(upper));
    m_changeWasMade = true;
}

void NVXConfiguration::log(const std::string& text, int level) const
{
    if (m_logHandler) {
        // Without a log handler every message is dropped.
        m_logHandler->WriteLog(text, level);
    }
}

void NVXConfiguration::logBlock(const std::string& headline, const std::string& details) const
{
    log(vb::ruleLine(), 2);
    log(headline, 2);
    log("    Details:", 2);
    log(details, 2);
    log(vb::ruleLine(), 2);
}

bool NVXConfiguration::ReadConfig()
{
    // A save cut short leaves a full copy, passwords included, beside the file.
    vb::removeAbandonedTempFiles(m_path);
    std::error_code ec;
    // An empty path, or anything at the path but a regular file, leads to an attempt to write a
    // default file there.
    if (m_path.empty() || !std::filesystem::is_regular_file(m_path, ec)) {
        log("Configuration file does not exist at " + m_path, 0);
        log("Attempting to create a default configuration file...", 0);
        if (!createDefaultFile()) {
            log("Unable to create default configuration file in NVXConfiguration.ReadConfig().", 0);
            return false;
        }
        log("Default configuration file successfully created.", 0);
    }

    std::unique_ptr<XmlElement> root;
    std::string reason;
    // loaded is the result of vb::trap; its second callable builds the reason text from an error
    // number and description.
    bool loaded = vb::trap([&] { root = createXmlElement(); },
                           [&](int32_t number, const std::string& description) {
                               reason = std::to_string(number) + " - " + description;
                               log("NVXConfiguration.LoadXML() error " + reason, 0);
                           });
    // The file is parsed only when the element was created; a parse failure takes the parser's own
    // error text as the reason.
    if (loaded && !root->loadXmlFile(m_path)) {
        reason = root->lastErrorText();
        logBlock("DocumentRoot.LoadXmlFile returned 0 in NVXConfiguration.LoadXML()", reason);
        loaded = false;
    }
    if (!loaded) {
        // The parser's reason and position beside the line; start-up reads the file twice, and the
        // same failure is worth one line.
        const std::string line = "LoadXML() failed in NVXConfiguration.ReadConfig(). " + reason;
        // Two identical failures in a row log once; a successful load clears m_loadFailure, so the
        // next failure logs again.
        if (line != m_loadFailure) {
            log(line, 0);
            m_loadFailure = line;
        }
        return false;
    }
    m_loadFailure.clear();
    if (!validate(*root)) {
        log("ValidateXMLFormat failed in NVXConfiguration.ReadConfig().", 0);
        return false;
    }
    // validate has already required a data child, so the element is not checked here.
    std::unique_ptr<XmlElement> data = root->childWithTag("data");
    // Collected first and applied together, so a failure leaves every value as it was.
    Values found;
    if (!collectValues(*data, found)) {
        log("XMLtoTreeHash() failed in NVXConfiguration.ReadConfig().", 0);
        return false;
    }
    // Only keys the file holds are overwritten; a declared key the file lacks keeps its current
    // value.
    for (auto& [key, value] : found) {
        m_tree.setItem(key, std::move(value));
    }
    // Every key, read or not, now counts as synced, so none is treated as changed by this process
    // at the next save.
    m_tree.forEach([&](const std::string& key, const vb::Variant& value) { m_synced[key] = value.asString(); });
    m_changeWasMade = false;
    return true;
}

bool NVXConfiguration::validate(XmlElement& root) const
{
    // The root tag must equal RootTag and both spec and data children must exist.
    if (root.tag() != RootTag || !root.hasChildWithTag("spec") || !root.hasChildWithTag("data")) {
        return false;
    }
    std::unique_ptr<XmlElement> spec = root.childWithTag("spec");
    // Only version 1 is accepted.
    if (!spec->hasAttributeWithValue("version", "1")) {
        return false;
    }
    // encrypted must read exactly "True"; any other value leaves data as plain text.
    if (spec->hasAttributeWithValue("encrypted", "True")) {
        std::unique_ptr<XmlElement> data = root.childWithTag("data");
        // A file that cannot be decrypted must not count as valid: the defaults would otherwise be
        // taken for the real settings and written over them at the next save.
        bool decrypted = vb::trap([&] { data->decryptAndDecompress(m_keyText); }, [](int32_t, const std::string&) {});
        if (!decrypted) {
            log("Failed to decrypt XML data in NVXConfiguration.ValidateXMLformat()", 0);
            return false;
        }
    }
    return true;
}

bool NVXConfiguration::collectValues(XmlElement& data, Values& found) const
{
    return vb::trap(
        [&] {
            // Walks each declared key's path from the data element one part at a time: for
            // "DB\HOST" it finds child DB, then HOST under it, and records HOST's content.
            m_tree.forEach([&](const std::string& key, const vb::Variant&) {
                std::unique_ptr<XmlElement> node;
                XmlElement* current = &data;
                for (const std::string& part : vb::Split(key, "\\")) {
                    node = current->childWithTag(part);
                    // A key whose path the file lacks is skipped, not an error, so a file holding
                    // fewer keys still loads.
                    if (!node) {
                        return;
                    }
                    // node keeps the current child alive while the next part is looked up under
                    // it.
                    current = node.get();
                }
                found.emplace_back(key, current->content());
            });
        },
        [](int32_t, const std::string&) {});
}

bool NVXConfiguration::fileValues(std::unordered_map<std::string, std::string>& values) const
{
    std::error_code ec;
    // A missing file returns false before any parse.
    if (m_path.empty() || !std::filesystem::is_regular_file(m_path, ec)) {
        return false;
    }
    Values found;
    const bool read = vb::trap(
        [&] {
            std::unique_ptr<XmlElement> root = createXmlElement();
            if (!root->loadXmlFile(m_path) || !validate(*root)) {
                // Raised only to leave the trapped block; the empty handler discards number and
                // text, and trap's false becomes this method's false.
                vb::raiseError(vb::err::TreeHashKeyMissing, "unreadable");
            }
            std::unique_ptr<XmlElement> data = root->childWithTag("data");
            if (!collectValues(*data, found)) {
                vb::raiseError(vb::err::TreeHashKeyMissing, "unreadable");
            }
        },
        [](int32_t, const std::string&) {});
    if (!read) {
        return false;
    }
    // values is filled only after a complete read, so a failure leaves the caller's map untouched.
    for (auto& [key, value] : found) {
        values[key] = std::move(value);
    }
    return true;
}

std::vector<std::string> NVXConfiguration::sortedKeys() const
{
    std::vector<std::string> keys = m_tree.keys();
    // A separator sorts before every other character: "A\X" stays beside "A", ahead of "AB".
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return rank(x) < rank(y); });
    });
    return keys;
}

bool NVXConfiguration::createDefaultFile()
{
    Values entries;
    for (const std::string& key : sortedKeys()) {
        // Every declared key is written with its current value, defaults included, unencrypted.
        entries.emplace_back(key, m_tree.lookup(key)->asString());
    }
    return writeFile(false, entries);
}

bool NVXConfiguration::SaveConfig()
{
    // Cleared first so saveFailure and saveCalledOff describe only this call.
    m_saveFailure.clear();
    m_saveCalledOff = false;
    std::unique_ptr<FileLock> lock;
    if (!m_path.empty()) {
        // Off the window thread: the windows keep answering while another process holds the lock, and
        // the operator may call the wait off.
        vb::RunStoppable([&](const std::atomic<bool>& stop) {
            // FileLock is handed the patience and the stop flag that RunStoppable provides.
            lock = std::make_unique<FileLock>(m_path + ".lock", m_saveLockPatience, &stop);
        });
        // Without its folder there is nothing to guard; the write below fails and says why.
        if (!lock->held() && lock->error() != ENOENT) {
            // Only ECANCELED counts as the operator's call-off; any other error is a plain
            // failure.
            m_saveCalledOff = lock->error() == ECANCELED;
            m_saveFailure = "the configuration's lock " + m_path + ".lock could not be taken: " + lock->reason() + ".";
            // The operator's own call-off is no failure.
            log(m_saveCalledOff
                    ? "Saving the configuration to " + m_path + " was cancelled while it waited for the lock " +
                          m_path + ".lock; nothing was saved."
                    : "NVXConfiguration.SaveConfig() failed: the lock " + m_path + ".lock could not be taken (" +
                          lock->reason() + ")",
                0);
            return false;
        }
    }
    std::unordered_map<std::string, std::string> onDisk;
    fileValues(onDisk); // a missing or unreadable file has nothing to keep
    Values entries;
    Values merged;
    std::vector<std::string> taken;
    for (const std::string& key : sortedKeys()) {
        std::string value = m_tree.lookup(key)->asString();
        const auto stored = onDisk.find(key);
        // DefineTree seeded m_synced with every declared key, so this lookup finds an entry.
        const bool changedHere = value != m_synced[key];
        // A key untouched here takes a differing file value: synced "A", table "A", file "B" gives
        // "B" and lists the key in taken; table "C" instead keeps "C".
        if (!changedHere && stored != onDisk.end() && stored->second != value) {
            value = stored->second;
            taken.push_back(key);
        }
        // A key nobody set stays out of the file: its default reads back all the same.
        if (stored != onDisk.end() || value != m_defaults[key] || m_keepInFile.count(key) > 0) {
            entries.emplace_back(key, value);
        }
        // merged holds every key, written or not, so after the write the table matches what the
        // file now means.
        merged.emplace_back(key, std::move(value));
    }
    if (!writeFile(m_encryptData, entries)) {
        // Only a failure without writeFile's own message gets this generic one.
        if (m_saveFailure.empty()) {
            m_saveFailure = "the file " + m_path + " could not be written (the log file says why).";
        }
        return false;
    }
    // Applied only after the write succeeded, so a failed save leaves the table and m_synced as
    // they were.
    for (auto& [key, value] : merged) {
        m_synced[key] = value;
        m_tree.setItem(key, std::move(value));
    }
    m_takenAtLastSave = std::move(taken);
    // The keepInFile marks served this save and are dropped.
    m_keepInFile.clear();
    m_changeWasMade = false;
    return true;
}

std::vector<std::string> NVXConfiguration::changedByOthers() const
{
    std::unordered_map<std::string, std::string> onDisk;
    std::vector<std::string> keys;
    if (!fileValues(onDisk)) {
        return keys;
    }
    for (const std::string& key : sortedKeys()) {
        const std::string value = m_tree.lookup(key)->asString();
        const std::string& synced = m_synced.at(key);
        const auto stored = onDisk.find(key);
        // All three must differ: this process changed the key, the file changed it since the sync,
        // and to another value. Table "B", synced "A", file "C" counts; file "B" does not.
        if (value != synced && stored != onDisk.end() && stored->second != synced && stored->second != value) {
            keys.push_back(key);
        }
    }
    return keys;
}

bool NVXConfiguration::takeFileValues(const std::vector<std::string>& keys)
{
    std::unordered_map<std::string, std::string> onDisk;
    if (!fileValues(onDisk)) {
        return false;
    }
    for (const std::string& key : keys) {
        const auto stored = onDisk.find(key);
        // Keys the file lacks or never declared are skipped; m_synced moves too, so the key no
        // longer counts as changed here.
        if (stored != onDisk.end() && m_tree.Exists(key)) {
            m_tree.setItem(key, stored->second);
            m_synced[key] = stored->second;
        }
    }
    return true;
}

bool NVXConfiguration::catchUpWithFile()
{
    std::unordered_map<std::string, std::string> onDisk;
    if (!fileValues(onDisk)) {
        return false;
    }
    for (const auto& [key, stored] : onDisk) {
        vb::Variant* value = m_tree.lookup(key);
        // Only keys unchanged since the last sync are replaced; a key this process edited keeps
        // its value, and a file key that was never declared has no entry and is skipped.
        if (value && value->asString() == m_synced[key]) {
            *value = stored;
            m_synced[key] = stored;
        }
    }
    return true;
}

bool NVXConfiguration::writeFile(bool encrypt, const Values& entries)
{
    std::unique_ptr<XmlElement> root;
    std::unique_ptr<XmlElement> spec;
    std::unique_ptr<XmlElement> data;
    bool built = vb::trap(
        [&] {
            // The whole tree is built inside trap, so a raised error stops before anything reaches
            // the disk.
            root = newElement(RootTag);
            spec = newElement("spec");
            spec->setContent(SpecText);
            spec->addAttribute("version", "1");
            // Marked unencrypted until encryption below succeeds.
            spec->addAttribute("encrypted", "False");
            data = newElement("data");
            for (const auto& [key, text] : entries) {
                std::unique_ptr<XmlElement> node;
                XmlElement* current = data.get();
                // For each part an existing child is looked for first, and a new element is added
                // only when none is found.
                for (const std::string& part : vb::Split(key, "\\")) {
                    std::unique_ptr<XmlElement> next = current->childWithTag(part);
                    if (!next) {
                        next = newElement(part);
                        current->addChildTree(*next);
                    }
                    node = std::move(next);
                    current = node.get();
                }
                // An empty value gets no content, but its element is still created, so the file
                // holds the key.
                if (!text.empty()) {
                    current->setContent(text);
                }
            }
        },
        [&](int32_t number, const std::string& description) {
            log("NVXConfiguration.SaveConfig() failed: " + std::to_string(number) + " - " + description, 0);
        });
    if (!built) {
        return false;
    }

    if (encrypt) {
        // When encryption fails the data stays plain and the spec keeps "False", so the file still
        // reads back.
        if (vb::trap([&] { data->compressAndEncrypt(m_keyText); }, [](int32_t, const std::string&) {})) {
            spec->updateAttribute("encrypted", "True");
        } else {
            log("EncyptTree() failed in NVXConfiguration.SaveConfig(). Will have to save without requested encyption.",
                2);
        }
    }

    // spec and data are attached to the root only after the encryption step and the attribute
    // update.
    root->addChildTree(*spec);
    root->addChildTree(*data);
    if (!root->saveXml(m_path)) {
        logBlock("XMLTree.SaveXML returned 0 in NVXConfiguration.SaveXML()", root->lastErrorText());
        // This message takes the place of SaveConfig's generic one.
        m_saveFailure = "the file " + m_path + " could not be written: " + vb::Trim(root->lastErrorText());
        return false;
    }
    return true;
}

void NVXConfiguration::dumpConfiguration() const
{
    // Nothing is built when no handler is set or its verbosity is below 2.
    if (!m_logHandler || m_logHandler->Verbosity() < 2) {
        return;
    }
    log(vb::ruleLine(), 2);
    log("Configuration Settings :", 2);
    m_tree.forEach([&](const std::string& key, const vb::Variant& value) {
        // Customization and other connection texts carry passwords of their own: masked as the connection line.
        log(key + " : " + (vb::isPasswordKey(key) ? std::string("****") : vb::RedactConnectionString(value.asString())),
            2);
    });
    log(vb::ruleLine(), 2);
}

} // namespace foundation
