#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace platform::db {
class Connection;
}

namespace setup {

class PackageArchive;

// Loads an interface definition package into the target: the operator picks the package, its key
// files and definition are unpacked into the program's temp folder, a definition already in the
// target is refused, and the help file, the browser program, the definition row and its feature rows
// are stored together: a failure on the way leaves the target as it was, and the files unpacked for it
// are removed again. Its messages come once the wait pointer is gone.
class CommonDefUpload
{
  public:
    explicit CommonDefUpload(QWidget* owner = nullptr);

    // The whole upload; true only when every step succeeded.
    bool UploadCurrentDefinition();
    // The operator called the opening of the target connection off: nothing was uploaded, and nothing failed.
    bool calledOff() const { return m_calledOff; }

    // A key field ("collector", "locale", "version"): the first field of the first line, without
    // surrounding double quotes and blanks.
    static std::string firstField(const std::string& fileText);
    // A key field becomes folder and file names: letters, digits, '.', '_' and '-' only, never "..".
    static bool validKeyField(const std::string& field);

  private:
    struct Key
    {
        std::string LU_ID;
        std::string LU_LOCALE_ID;
        std::string LU_VERSION;
    };

    // Everything after the choice of the package, under the wait pointer.
    bool UploadPackage(platform::db::Connection& cnn, const std::string& package);
    void extract(PackageArchive& archive, const std::string& entry, const std::string& path);
    void RemoveExtractedFiles();
    bool ExtractDefinitionFiles(const std::string& package);
    // "True", "False" or "Error"; key is filled from the unpacked key files.
    std::string DefinitionExists(platform::db::Connection& cnn, Key& key);
    bool ExtractBinaryFiles(const std::string& package, const std::string& folder);
    bool StoreDefinition(platform::db::Connection& cnn, const Key& key, const std::string& folder);
    bool InsertDefinitionRows(platform::db::Connection& cnn, const Key& key, int32_t helpId, int32_t browserId);

    QWidget* m_owner;
    std::string m_tempFolder;
    std::vector<std::string> m_extracted; // by this upload, removed when it fails
    bool m_calledOff = false;
};

} // namespace setup
