#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/HashTable.h"

namespace foundation {

class NVXLoggerTXT;
class XmlElement;

// Every setting of the system: a flat table of upper-case backslash key paths with text values,
// backed by one XML file. Keys are declared with their defaults before the file is read; reading
// overwrites the values the file holds. The service and the interactive program share the file, so a
// save merges: it writes only what this process changed and takes everything else from the file.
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
    // The next save writes the key even while the file lacks it and it holds its default: for a default
    // that depends on when this process started, once someone has been shown it as the value in use.
    // Throws VbError 10781 for an undeclared key.
    void keepInFile(std::string_view key);

    // False when the file cannot be created, loaded, validated or decrypted; the values are then
    // left as they were.
    bool ReadConfig();
    // Under the configuration's lock file ("<file>.lock"), reads the file as it is now, puts over it the
    // keys this process changed since it last read or saved them (a key both changed keeps this value),
    // takes the file's values for every other key into the table, and replaces the file in one step.
    // Keys are written sorted by path; a key the file lacks is left out while it holds its default,
    // unless keepInFile() named it.
    // False when the lock could not be taken or the file could not be written; saveFailure() then says why.
    bool SaveConfig();
    // Why the last SaveConfig failed, for the operator (the lock's holder and how long the save waited, or
    // the write's error); "" after one that saved.
    const std::string& saveFailure() const { return m_saveFailure; }
    // Whether the last SaveConfig ended because its wait for the lock was called off.
    bool saveCalledOff() const { return m_saveCalledOff; }
    // How long a save waits for another process's lock (10 s; tests shorten it).
    void setSaveLockPatience(std::chrono::milliseconds patience) { m_saveLockPatience = patience; }
    // The keys this process changed since it last read or saved them for which the file now holds a value
    // that another process stored meanwhile; a save would put this process's values over them.
    std::vector<std::string> changedByOthers() const;
    // Puts the file's values of these keys back into the table, as though this process had not changed them
    // (an overwrite the operator declined); false when the file cannot be read.
    bool takeFileValues(const std::vector<std::string>& keys);
    // Takes the file's value of every key this process has not changed since it last read or saved it:
    // what other processes stored meanwhile is in force here too. False when the file cannot be read.
    bool catchUpWithFile();
    // The keys whose values the last successful save took from the file: what other processes stored.
    const std::vector<std::string>& takenAtLastSave() const { return m_takenAtLastSave; }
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
    using Values = std::vector<std::pair<std::string, std::string>>;

    bool createDefaultFile();
    // Builds the document from the entries, in their order; encrypting the data element when asked.
    bool writeFile(bool encrypt, const Values& entries);
    bool validate(XmlElement& root) const;
    bool collectValues(XmlElement& data, Values& found) const;
    // The values the file holds for declared keys; false when it is missing or cannot be read.
    bool fileValues(std::unordered_map<std::string, std::string>& values) const;
    // The declared keys sorted by path, so that a section's keys stay together and files compare.
    std::vector<std::string> sortedKeys() const;

    HashTable m_tree;
    std::string m_path;
    NVXLoggerTXT* m_logHandler = nullptr;
    bool m_encryptData = false;
    bool m_changeWasMade = false;
    std::unordered_map<std::string, std::string> m_defaults;
    // Each key's value as last read from or written to the file: what "changed by this process" means.
    std::unordered_map<std::string, std::string> m_synced;
    std::unordered_set<std::string> m_keepInFile; // keys the next save writes whatever they hold
    std::vector<std::string> m_takenAtLastSave;
    std::string m_keyText;
    std::string m_loadFailure; // the level-0 line of the last failed load, written once
    std::string m_saveFailure;
    bool m_saveCalledOff = false;
    // Another process holds the lock only while it reads and writes the file.
    std::chrono::milliseconds m_saveLockPatience{10000};
};

} // namespace foundation
