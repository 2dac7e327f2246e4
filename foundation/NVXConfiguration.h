#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/HashTable.h"

namespace foundation {

class NVXLoggerTXT;
class XmlElement;

// Every setting of the system: a flat table of upper-case backslash key paths with text values,
// backed by one XML file. Keys are declared with their defaults before the file is read; reading
// overwrites the values the file holds; saving writes every declared key back.
class NVXConfiguration
{
  public:
    static constexpr const char* RootTag = "nvxconfigurationxml";

    NVXConfiguration();
    ~NVXConfiguration();
    NVXConfiguration(const NVXConfiguration&) = delete;
    NVXConfiguration& operator=(const NVXConfiguration&) = delete;

    // Declares the trimmed, upper-cased key with its default; the first declaration wins.
    void DefineTree(std::string_view treePath, const std::string& defaultValue);
    // Throws VbError 10781 for an undeclared key.
    std::string item(std::string_view key) const;
    // Stores the value and sets ChangeWasMade; throws VbError 10781 for an undeclared key.
    void setItem(std::string_view key, const std::string& value);
    // Looks the key up exactly as passed.
    bool ItemExists(std::string_view key) const;

    // False when the file cannot be created, loaded, validated or decrypted; the values are then
    // left as they were.
    bool ReadConfig();
    // Replaces the file in one step; false when it could not be written.
    bool SaveConfig();
    // Logs every key and value at verbosity 2 or more; values of password keys are masked, and so are the
    // Password, PWD and Pwd items of any value that holds a connection string.
    void dumpConfiguration() const;

    const std::string& Path() const { return m_path; }
    void setPath(std::string_view path);
    bool EncryptData() const { return m_encryptData; }
    void setEncryptData(bool encrypt) { m_encryptData = encrypt; }
    bool ChangeWasMade() const { return m_changeWasMade; }
    void setChangeWasMade(bool changed) { m_changeWasMade = changed; }
    void setLogHandler(NVXLoggerTXT* log) { m_logHandler = log; }

    // The declared keys in enumeration order.
    std::vector<std::string> keys() const { return m_tree.keys(); }

  private:
    void log(const std::string& text, int level) const;
    void logBlock(const std::string& headline, const std::string& details) const;
    bool createDefaultFile();
    // Builds the document from the table; encrypting the data element when asked.
    bool writeFile(bool encrypt);
    bool validate(XmlElement& root);
    bool loadValues(XmlElement& data);

    HashTable m_tree;
    std::string m_path;
    NVXLoggerTXT* m_logHandler = nullptr;
    bool m_encryptData = false;
    bool m_changeWasMade = false;
    std::string m_keyText;
    std::string m_loadFailure; // the level-0 line of the last failed load, written once
};

} // namespace foundation
