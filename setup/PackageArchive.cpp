/*
 * Opens a package through libzip read-only and copies single entries to local files. The
 * constructor opens the archive or raises a VbError. extract finds the entry by name without
 * regard to case and rejects encrypted or oversized entries. It then streams the entry in 64 KiB
 * blocks into a new ".part" file, which replaces the target only after every byte is written and
 * the file is closed. Scoped helpers close the entry and the descriptor and remove the partial
 * file on every way out, raised errors included.
 */
#include "setup/PackageArchive.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "foundation/vb/VbError.h"

namespace setup {
namespace {

// Raises a PathFileAccessError carrying libzip's text and its error code.
[[noreturn]] void raiseZipError(zip_error_t* error, const std::string& what)
{
    const int number = zip_error_code_zip(error);
    const std::string text = zip_error_strerror(error);
    vb::raiseError(vb::err::PathFileAccessError, what + ": " + text + " (" + std::to_string(number) + ")");
}

// Lets unique_ptr close an entry opened with zip_fopen_index.
struct FileClose
{
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// A file descriptor closed on every way out.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A new file at path, never an existing one and never through a link: whatever a name in a shared
// temp folder was made to point at stays untouched. An entry left there earlier is removed first
// (unlink removes a link, not what it points to).
int createNew(const std::string& path)
{
    ::unlink(path.c_str());
    // O_EXCL makes open fail instead of reusing a name created again after the unlink; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        vb::raiseError(vb::err::PathFileAccessError, "Cannot create " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// A write may take fewer bytes than asked, so it loops until all are written; EINTR retries, and a
// result of zero or another error raises DeviceIoError.
void writeAll(int fd, const char* data, size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            vb::raiseError(vb::err::DeviceIoError, "Cannot write " + path + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

// Keeps the libzip handle out of the header.
struct PackageArchive::Impl
{
    zip_t* zip = nullptr;
    ~Impl()
    {
        if (zip) {
            zip_discard(zip); // read only: nothing to write back
        }
    }
};

PackageArchive::PackageArchive(const std::string& path)
    : m_impl(std::make_unique<Impl>())
{
    int code = 0;
    // On failure code holds libzip's error code, which a temporary zip_error_t turns into text.
    m_impl->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!m_impl->zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string description = zip_error_strerror(&error);
        zip_error_fini(&error);
        vb::raiseError(vb::err::PathFileAccessError, "Cannot open package " + path + ": " + description);
    }
}

PackageArchive::~PackageArchive() = default;

void PackageArchive::extract(const std::string& entryName, const std::string& localPath)
{
    zip_t* zip = m_impl->zip;
    const zip_int64_t index = zip_name_locate(zip, entryName.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
        vb::raiseError(vb::err::FileNotFound, "The package holds no entry '" + entryName + "'");
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        raiseZipError(zip_get_error(zip), "Cannot read entry '" + entryName + "'");
    }
    // Checked only when libzip reports the field as valid; the size is checked again while the
    // bytes are read.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        vb::raiseError(vb::err::PathFileAccessError, "The package's entry '" + entryName + "' is encrypted");
    }
    const std::string tooLarge = "The package's entry '" + entryName + "' is larger than 100 MiB";
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > MaxEntrySize) {
        vb::raiseError(vb::err::PathFileAccessError, tooLarge);
    }
    std::unique_ptr<zip_file_t, FileClose> in(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!in) {
        raiseZipError(zip_get_error(zip), "Cannot read entry '" + entryName + "'");
    }
    // Written beside the target name first, so a failed extraction never leaves half a file under it.
    const std::string partial = localPath + ".part";
    // Its destructor removes the ".part" file on every way out. After a successful rename the name
    // no longer exists, and the failed remove only sets ec.
    struct RemovePartial
    {
        const std::string& path;
        ~RemovePartial()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } cleanup{partial};
    // Declared after cleanup, so it is destroyed first: the descriptor is closed before the
    // partial file is removed.
    Descriptor out{createNew(partial)};
    std::array<char, 65536> buffer;
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            raiseZipError(zip_file_get_error(in.get()), "Cannot read entry '" + entryName + "'");
        }
        if (n == 0) {
            break;
        }
        // The check comes before the block is written. Example: an entry one byte over 100 MiB
        // raises before its last block reaches the disk.
        total += static_cast<uint64_t>(n);
        // The stored size can lie; the bytes themselves cannot.
        if (total > MaxEntrySize) {
            vb::raiseError(vb::err::PathFileAccessError, tooLarge);
        }
        writeAll(out.fd, buffer.data(), static_cast<size_t>(n), partial);
    }
    // exchange disowns the descriptor so the destructor does not close it again; close is checked
    // because a write error can first show there.
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0) {
        vb::raiseError(vb::err::DeviceIoError, "Cannot write " + partial + ": " + std::strerror(errno));
    }
    std::error_code ec;
    // Replaces an existing localPath under the same name.
    std::filesystem::rename(partial, localPath, ec);
    if (ec) {
        vb::raiseError(vb::err::PathFileAccessError, "Cannot write " + localPath + ": " + ec.message());
    }
}

} // namespace setup
