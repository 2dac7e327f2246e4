#pragma once

#include <cstdint>
#include <string>

namespace platform::db {
class Connection;
}

// Whole files stored as rows of the root table FILES, addressed by directory and file name.
namespace target::BLOB_IO {

// Stores LocalFile as the row DirName/FileName (names upper-cased), inserting or replacing it; true with
// ID set. False, after an operator message, when the connection settings are unusable or the root
// database cannot be opened; false without a message when LocalFile does not exist. Database and file
// errors after that are raised. The connection is closed on every path.
bool BLOBPutFile(const std::string& LocalFile,
                 const std::string& DirName,
                 const std::string& FileName,
                 bool DeleteLocal,
                 bool unused,
                 int32_t& ID);
// BLOBPutFile keeping the local file; Result is the row id as text, or "-1". A database or file error
// after the connection opened is logged and gives false, so a caller can undo what it stored before.
bool BLOBPutFileOK(const std::string& LocalFile,
                   const std::string& DirName,
                   const std::string& FileName,
                   std::string& Result);
void DeleteLocalFile(const std::string& path);

// Stores an existing LocalFile as the row DirName/FileName on an open root connection (inside the
// caller's transaction, if any); returns the row's ID. Throws VbError on a database or file error.
int32_t storeFile(platform::db::Connection& cnn,
                  const std::string& LocalFile,
                  const std::string& DirName,
                  const std::string& FileName);

} // namespace target::BLOB_IO
