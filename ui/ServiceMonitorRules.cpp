/*
 * Turns a service state answer into a label caption and colour, reads the refresh settings as
 * bounded whole numbers, and prepares a service log for display. The log helpers chain by type:
 * handleFileLogPath takes the first line of the handle file, confinedLogPath accepts that path
 * only inside the program's log folder, readTail reads the file's last bytes, and reversedLines
 * puts those lines newest first. They share no state.
 */
#include "ui/ServiceMonitorRules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"

namespace ui::monitor {
namespace {

namespace fs = std::filesystem;

// Compares path components, not characters. With folder /app/log, /app/log/a.log is inside,
// /app/logs/a.log is not because "logs" differs from "log", and /app/log itself is not because
// nothing follows the folder.
bool isInside(const fs::path& file, const fs::path& folder)
{
    const auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return folderEnd == folder.end() && fileAt != file.end();
}

} // namespace

StatusDisplay statusDisplay(const std::string& answer)
{
    if (answer == "Running") {
        return {answer, StatusColour::Green};
    }
    for (const char* state :
         {"Stopped", "Start Pending", "Stop Pending", "Continue Pending", "Pause Pending", "Paused"}) {
        if (answer == state) {
            return {answer, StatusColour::Red};
        }
    }
    // The marker may sit anywhere in the answer. Exact state names are checked first.
    if (answer.find("ERROR:") != std::string::npos) {
        return {"N/A", StatusColour::Red};
    }
    return {answer, StatusColour::Unchanged};
}

int statusRefreshSeconds(const std::string& setting)
{
    return static_cast<int>(vb::ToWholeClamped(setting, 1, 99, 1));
}

int logRefreshSeconds(const std::string& setting)
{
    return static_cast<int>(vb::ToWholeClamped(setting, 0, 99, 2));
}

int logTailSize(const std::string& setting)
{
    return static_cast<int>(vb::ToWholeClamped(setting, 1, 99999, 4096));
}

std::string handleFileLogPath(const std::string& handleFileText)
{
    // When there is no line break, find_first_of returns npos and substr keeps the whole text.
    const size_t end = handleFileText.find_first_of("\r\n");
    return vb::Trim(handleFileText.substr(0, end));
}

std::optional<std::string> confinedLogPath(const std::string& path, const std::string& appFolder)
{
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    // canonical needs the file to exist and resolves ".." and links. A name like log/../x.log is
    // therefore judged by where it really points.
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec) || file.extension() != ".log") {
        return std::nullopt;
    }
    // The folder is resolved the same way, so both paths are compared in one form. A missing log
    // folder sets ec and gives nothing.
    const fs::path folder = fs::canonical(fs::path(appFolder) / "log", ec);
    if (ec || !isInside(file, folder)) {
        return std::nullopt;
    }
    return file.string();
}

std::optional<std::string> readTail(const std::string& path, int64_t size)
{
    // Binary mode makes tellg count bytes and keeps CR LF as written.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const int64_t length = static_cast<int64_t>(in.tellg());
    if (length < 0) {
        return std::nullopt;
    }
    // A negative size reads nothing. For example, length 10000 and size 4096 seek to 5904, while
    // length 100 reads from 0.
    const int64_t n = std::min(length, std::max<int64_t>(size, 0));
    in.seekg(length - n);
    std::string bytes(static_cast<size_t>(n), '\0');
    if (!in.read(bytes.data(), n)) {
        return std::nullopt;
    }
    return bytes;
}

std::string reversedLines(const std::string& tail)
{
    if (tail.empty()) {
        return {};
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = tail.find('\n'); at != std::string::npos; at = tail.find('\n', start)) {
        // Only a CR directly before the LF is dropped, and at > start stops the look-back from
        // reaching the previous line. For example, "a\r\nb\n" gives pieces "a", "b", "" and then
        // "\nb\na\n".
        const size_t end = at > start && tail[at - 1] == '\r' ? at - 1 : at;
        pieces.push_back(tail.substr(start, end - start));
        start = at + 1;
    }
    pieces.push_back(tail.substr(start));
    std::string out;
    // Each piece gains one '\n', and the pieces number one more than the LFs, so the output is
    // never longer than the tail plus one.
    out.reserve(tail.size() + 1);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        out += *it;
        out += '\n';
    }
    return out;
}

} // namespace ui::monitor
