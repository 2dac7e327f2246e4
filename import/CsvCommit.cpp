#include "import/CsvCommit.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const SideSuffix = ".v58237-pending";
const char* const JournalName = "v58237.csvjournal";

std::function<void(const char*)> g_stepHook;

void step(const char* name)
{
    if (g_stepHook) {
        g_stepHook(name);
    }
}

std::string journalPath()
{
    return vb::joinPath("", JournalName);
}

struct Entry
{
    bool replace = false;
    uintmax_t size = 0; // the output file's size before the commit (appended files)
    std::string file;
};

struct Journal
{
    std::optional<std::pair<std::string, std::string>> lastRun;
    std::vector<Entry> entries;
};

std::string journalText(const Journal& j)
{
    std::string text;
    if (j.lastRun) {
        text += "LASTRUN\t" + j.lastRun->first + "\t" + j.lastRun->second + "\r\n";
    }
    for (const Entry& e : j.entries) {
        text +=
            std::string("FILE\t") + (e.replace ? "R" : "A") + "\t" + std::to_string(e.size) + "\t" + e.file + "\r\n";
    }
    return text;
}

Journal parseJournal(const std::string& text)
{
    Journal j;
    for (const std::string& line : vb::splitLines(text)) {
        const std::vector<std::string> f = vb::Split(line, "\t");
        if (f.size() == 3 && f[0] == "LASTRUN") {
            j.lastRun = std::make_pair(f[1], f[2]);
        } else if (f.size() == 4 && f[0] == "FILE") {
            j.entries.push_back({f[1] == "R", static_cast<uintmax_t>(std::stoull(f[2])), f[3]});
        }
    }
    return j;
}

// Puts one side file's lines into its output file. Repeatable: an appended file is first cut back
// to its size before the commit, and a side file that was already renamed into place is gone.
void apply(const Entry& e)
{
    const std::string side = csvSideFile(e.file);
    if (!vb::fileExists(side)) {
        return;
    }
    if (e.replace) {
        std::filesystem::rename(side, e.file);
        return;
    }
    if (!vb::fileExists(e.file)) {
        std::ofstream(e.file, std::ios::binary).flush();
    }
    std::filesystem::resize_file(e.file, e.size);
    vb::LineWriter out(e.file, vb::LineWriter::Mode::Append);
    out.write(vb::readFile(side));
    out.close();
}

void removeSideFiles(const Journal& j)
{
    std::error_code ec;
    for (const Entry& e : j.entries) {
        std::filesystem::remove(csvSideFile(e.file), ec);
    }
}

} // namespace

std::string csvSideFile(const std::string& outputFile)
{
    return outputFile + SideSuffix;
}

bool commitCsvOutput(const std::optional<std::pair<std::string, std::string>>& lastRun,
                     const std::function<void()>& storeLastRun)
{
    CsvOutputState& s = csvOutputState();
    Journal j;
    j.lastRun = lastRun;
    for (const auto& [file, replace] : s.PendingFiles) {
        std::error_code ec;
        const uintmax_t size = replace ? 0 : std::filesystem::file_size(file, ec);
        j.entries.push_back({replace, ec ? 0 : size, file});
    }
    if (!j.entries.empty()) {
        const bool moved = vb::trap(
            [&] {
                vb::writeFileAtomic(journalPath(), journalText(j));
                step("journal");
                for (const Entry& e : j.entries) {
                    apply(e);
                }
                step("applied");
            },
            [](int32_t number, const std::string& description) {
                foundation::LogActivity(
                    "Unable to move the CSV output into place: " + std::to_string(number) + " - " + description, 0);
            });
        if (!moved) {
            return false;
        }
    }
    storeLastRun();
    step("stored");
    std::error_code ec;
    std::filesystem::remove(journalPath(), ec);
    removeSideFiles(j);
    s.PendingFiles.clear();
    return true;
}

void recoverCsvOutput()
{
    if (vb::fileExists(journalPath())) {
        vb::trap(
            [&] {
                const Journal j = parseJournal(vb::readFile(journalPath()));
                for (const Entry& e : j.entries) {
                    apply(e);
                }
                if (j.lastRun) {
                    foundation::AppConfig().setItem(j.lastRun->first, j.lastRun->second);
                    if (!SaveConfigurationProtected()) {
                        vb::raiseError(vb::err::PathFileAccessError, "the last run could not be stored");
                    }
                }
                std::filesystem::remove(journalPath());
                removeSideFiles(j);
                foundation::LogActivity("Completed the CSV output of an interrupted run.", 0);
            },
            [](int32_t number, const std::string& description) {
                foundation::LogActivity("Unable to complete the CSV output of an interrupted run: " +
                                            std::to_string(number) + " - " + description,
                                        0);
            });
    }
    if (vb::fileExists(journalPath())) {
        return; // kept for the next start: its side files are still needed
    }
    // Lines of a run that did not complete: their slots are read again.
    std::error_code ec;
    const std::string folder = vb::joinPath(csvGlobals().CsvOutPath, "");
    const size_t suffix = std::strlen(SideSuffix);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, SideSuffix) == 0) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

void setCsvCommitStepHook(std::function<void(const char* step)> hook)
{
    g_stepHook = std::move(hook);
}

} // namespace importing
