#include "foundation/NVXConfiguration.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/NVXLoggerTXT.h"
#include "foundation/XmlElement.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace foundation {

namespace {

constexpr const char* SpecText = "https://support.example.com/kb/configuration-file";

std::unique_ptr<XmlElement> newElement(const std::string& tag)
{
    std::unique_ptr<XmlElement> element = createXmlElement();
    element->setTag(tag);
    return element;
}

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
    m_keyText.assign(pieces, sizeof(pieces));
}

NVXConfiguration::~NVXConfiguration() = default;

void NVXConfiguration::setPath(std::string_view path)
{
    m_path = vb::Trim(path);
}

void NVXConfiguration::DefineTree(std::string_view treePath, const std::string& defaultValue)
{
    std::string key = vb::UCase(vb::Trim(treePath));
    if (!m_tree.Exists(key)) {
        m_tree.Add(key, defaultValue);
    }
}

std::string NVXConfiguration::item(std::string_view key) const
{
    std::string upper = vb::UCase(key);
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
    m_changeWasMade = true;
}

bool NVXConfiguration::ItemExists(std::string_view key) const
{
    return !key.empty() && m_tree.Exists(key);
}

void NVXConfiguration::log(const std::string& text, int level) const
{
    if (m_logHandler) {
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
    bool loaded = vb::trap([&] { root = createXmlElement(); },
                           [&](int32_t number, const std::string& description) {
                               reason = std::to_string(number) + " - " + description;
                               log("NVXConfiguration.LoadXML() error " + reason, 0);
                           });
    if (loaded && !root->loadXmlFile(m_path)) {
        reason = root->lastErrorText();
        logBlock("DocumentRoot.LoadXmlFile returned 0 in NVXConfiguration.LoadXML()", reason);
        loaded = false;
    }
    if (!loaded) {
        // The parser's reason and position beside the line; start-up reads the file twice, and the
        // same failure is worth one line.
        const std::string line = "LoadXML() failed in NVXConfiguration.ReadConfig(). " + reason;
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
    std::unique_ptr<XmlElement> data = root->childWithTag("data");
    if (!loadValues(*data)) {
        log("XMLtoTreeHash() failed in NVXConfiguration.ReadConfig().", 0);
        return false;
    }
    m_changeWasMade = false;
    return true;
}

bool NVXConfiguration::validate(XmlElement& root)
{
    if (root.tag() != RootTag || !root.hasChildWithTag("spec") || !root.hasChildWithTag("data")) {
        return false;
    }
    std::unique_ptr<XmlElement> spec = root.childWithTag("spec");
    if (!spec->hasAttributeWithValue("version", "1")) {
        return false;
    }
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

bool NVXConfiguration::loadValues(XmlElement& data)
{
    // Collected first and applied together, so a failure leaves every value as it was.
    std::vector<std::pair<std::string, std::string>> found;
    bool ok = vb::trap(
        [&] {
            m_tree.forEach([&](const std::string& key, const vb::Variant&) {
                std::unique_ptr<XmlElement> node;
                XmlElement* current = &data;
                for (const std::string& part : vb::Split(key, "\\")) {
                    node = current->childWithTag(part);
                    if (!node) {
                        return;
                    }
                    current = node.get();
                }
                found.emplace_back(key, current->content());
            });
        },
        [](int32_t, const std::string&) {});
    if (!ok) {
        return false;
    }
    for (auto& [key, value] : found) {
        m_tree.setItem(key, std::move(value));
    }
    return true;
}

bool NVXConfiguration::createDefaultFile()
{
    return writeFile(false);
}

bool NVXConfiguration::SaveConfig()
{
    if (!writeFile(m_encryptData)) {
        return false;
    }
    m_changeWasMade = false;
    return true;
}

bool NVXConfiguration::writeFile(bool encrypt)
{
    std::unique_ptr<XmlElement> root;
    std::unique_ptr<XmlElement> spec;
    std::unique_ptr<XmlElement> data;
    bool built = vb::trap(
        [&] {
            root = newElement(RootTag);
            spec = newElement("spec");
            spec->setContent(SpecText);
            spec->addAttribute("version", "1");
            spec->addAttribute("encrypted", "False");
            data = newElement("data");
            m_tree.forEach([&](const std::string& key, const vb::Variant& value) {
                std::unique_ptr<XmlElement> node;
                XmlElement* current = data.get();
                for (const std::string& part : vb::Split(key, "\\")) {
                    std::unique_ptr<XmlElement> next = current->childWithTag(part);
                    if (!next) {
                        next = newElement(part);
                        current->addChildTree(*next);
                    }
                    node = std::move(next);
                    current = node.get();
                }
                const std::string& text = value.asString();
                if (!text.empty()) {
                    current->setContent(text);
                }
            });
        },
        [&](int32_t number, const std::string& description) {
            log("NVXConfiguration.SaveConfig() failed: " + std::to_string(number) + " - " + description, 0);
        });
    if (!built) {
        return false;
    }

    if (encrypt) {
        if (vb::trap([&] { data->compressAndEncrypt(m_keyText); }, [](int32_t, const std::string&) {})) {
            spec->updateAttribute("encrypted", "True");
        } else {
            log("EncyptTree() failed in NVXConfiguration.SaveConfig(). Will have to save without requested encyption.",
                2);
        }
    }

    root->addChildTree(*spec);
    root->addChildTree(*data);
    if (!root->saveXml(m_path)) {
        logBlock("XMLTree.SaveXML returned 0 in NVXConfiguration.SaveXML()", root->lastErrorText());
        return false;
    }
    return true;
}

void NVXConfiguration::dumpConfiguration() const
{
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
