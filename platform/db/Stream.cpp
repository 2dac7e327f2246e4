/*
 * Holds a file's bytes in memory for a binary column. loadFromFile reads the whole file and marks
 * the stream open, read() returns the bytes by value, and open() and close() both empty it.
 */
#include "platform/db/Stream.h"

#include "foundation/vb/VbError.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::db {

void Stream::open()
{
    m_open = true;
    m_bytes.clear();
}

void Stream::close()
{
    m_open = false;
    m_bytes.clear();
}

void Stream::loadFromFile(const std::string& path)
{
    std::error_code ec;
    // The error_code overload does not throw, so a missing path, a directory or a failed status
    // check all end in FileNotFound.
    if (!std::filesystem::is_regular_file(path, ec)) {
        vb::raiseError(vb::err::FileNotFound, "File could not be opened: " + path);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        vb::raiseError(vb::err::PathFileAccessError, "File could not be opened: " + path);
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        vb::raiseError(vb::err::DeviceIoError, "File could not be read: " + path);
    }
    // Assigned only after a complete read, so a failed load leaves the earlier contents in place.
    m_bytes = std::move(bytes);
    m_open = true;
}

std::vector<uint8_t> Stream::read() const
{
    return m_bytes;
}

} // namespace platform::db
