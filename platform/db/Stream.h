#pragma once

// A binary stream: the bytes of a file, to be stored in a binary column.
//   platform::db::Stream s;
//   s.open();
//   s.loadFromFile(path);              // raises 53 when the file is missing
//   rs.field("FILEDATA") = platform::db::bytesValue(s.read());
//   s.close();

#include "platform/db/DbTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::db {

class Stream
{
  public:
    void open();
    void close();
    ObjectState state() const { return m_open ? ObjectState::Open : ObjectState::Closed; }
    // Replaces the contents with the file's bytes. Raises vb::VbError 53 (missing) or 75 (unreadable).
    void loadFromFile(const std::string& path);
    std::vector<uint8_t> read() const; // all bytes
    size_t size() const { return m_bytes.size(); }

  private:
    bool m_open = false;
    std::vector<uint8_t> m_bytes;
};

} // namespace platform::db
