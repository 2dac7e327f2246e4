#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vb {

// File errors are VbError with VB's file numbers: 53 file not found, 76 path not found, 70 permission
// denied, 61 disk full, 57 device I/O error, 75 path/file access error for the rest.

// Joins a folder and a file name with "/" unless the folder already ends with one; an empty folder
// means the application folder (AppInfo::path).
std::string joinPath(std::string_view folder, std::string_view name);
// The folder part of a path: "." when it has none, "/" for a name in the root folder.
std::string folderOf(const std::string& path);

// Replaces path atomically: writes a temporary file in the same folder, flushes and syncs it, then
// renames it over path, so readers see the old or the new content, never a part. mode sets the
// permissions (0600 for the configuration); without it an existing file keeps its mode. When path is
// a symbolic link, the link's target is replaced and the link stays.
void writeFileAtomic(const std::string& path, std::string_view content, std::optional<mode_t> mode = std::nullopt);
// Removes the temporary files that writes of path interrupted by a crash left behind, recognised by
// the name writeFileAtomic gives them; a file that a running write still holds stays, and so does
// any other file beside path, whatever its name.
void removeAbandonedTempFiles(const std::string& path);
// The same for the writes of every file in folder.
void removeAbandonedTempFilesIn(const std::string& folder);

// The whole file as bytes.
std::string readFile(const std::string& path);

// Whether path names a regular file (not a folder, device or pipe).
bool fileExists(const std::string& path);
// Lines split at CR LF or bare LF; a final line break does not add an empty line.
std::vector<std::string> splitLines(std::string_view text);

// Writes lines ending in CR LF, creating or truncating the file, or appending to it.
class LineWriter
{
  public:
    enum class Mode
    {
        Truncate,
        Append
    };

    LineWriter(const std::string& path, Mode mode);
    ~LineWriter(); // closes; errors are lost here, call close() to see them
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void writeLine(std::string_view line); // line followed by CR LF
    void write(std::string_view text);     // as it is
    void flush();
    void close();
    bool isOpen() const { return m_file != nullptr; }

  private:
    std::FILE* m_file = nullptr;
    std::string m_path;
};

// Writes all of content to fd, again after an interruption or a partial write: 0, or the errno of the
// failed write.
int writeAll(int fd, std::string_view content);

// The VbError number for an errno value of a file operation.
int fileErrorNumber(int errnoValue);

} // namespace vb
