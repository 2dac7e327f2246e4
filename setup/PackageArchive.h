#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace setup {

// A definition package (a zip archive), read entry by entry. Entries are found at the archive's root
// by name without regard to case and written under a local name of the caller's choosing, so no name
// from the archive ever becomes a path.
class PackageArchive
{
  public:
    // The largest entry accepted, uncompressed.
    static constexpr uint64_t MaxEntrySize = uint64_t(100) * 1024 * 1024;

    // Throws VbError when the file is no readable archive.
    explicit PackageArchive(const std::string& path);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // Writes the entry to localPath, replacing it. Throws VbError for a missing, encrypted or oversized
    // entry and for a read or write error; localPath is then left as it was.
    void extract(const std::string& entryName, const std::string& localPath);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace setup
