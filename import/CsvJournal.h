#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace importing {

// The journal of one CSV commit: the last run it stores and, for every output file, its side file, the
// slots its lines cover and, once the commit began to put them in, where in the output file they go.
// Kept as tab-separated lines in the application folder; every field is escaped, so no character of a
// file or facility name can break a line.
struct CsvJournal
{
    // How a side file reaches its output file: it replaces it (overwrite on), it starts a file that did
    // not exist when the facility began (header included), or it is appended.
    enum class Kind : char
    {
        Replace = 'R',
        New = 'N',
        Append = 'A',
    };
    // Where a commit put a side file's bytes: the output file's size, seen under the file's lock just
    // before the write, and whether the bytes began with the header (a new file found empty). Kept
    // before anything is written, so an entry without one has nothing of its own in the file. A restart
    // that finds another writer's lines at the mark puts the rest of ours at the file's end: skip counts
    // the bytes of whole lines of ours found in place before, which the bytes at the new mark leave out.
    struct Mark
    {
        uintmax_t at = 0;
        bool header = false;
        uintmax_t skip = 0;
        bool operator==(const Mark&) const = default;
    };
    struct Entry
    {
        Kind kind = Kind::Append;
        uintmax_t size = 0; // the output file's size before the commit
        std::string file;
        std::string side;
        std::string slots; // the slots of its lines, as a level-0 line names them; may be empty
        std::optional<Mark> mark;
        // Written by a program that kept no marks: what it put in is found by its text after size.
        bool unmarked = false;
    };

    std::optional<std::vector<std::string>> lastRun;
    std::vector<Entry> entries;
    // Output files whose committed lines are in place but that could not be queued for the upload: a
    // journal that names only these stays until a start queues them.
    std::vector<std::string> uploads;

    std::string text() const;
    // Throws VbError for a damaged journal, or one of a later version.
    static CsvJournal parse(const std::string& text);
    // Throws VbError naming a side file that is missing: its lines would look committed while lost.
    void requireSideFiles() const;
    void removeSideFiles() const;
};

// Puts one side file's lines into its output file; a new file that another program created meanwhile
// is appended to without a second header, and a file whose last line has no line end gets one first. keepMark is called
// once e.mark is set, before the first byte is written, and must keep it (in the journal). Throws VbError, also for an
// output file that is not a regular file.
void applyCsvEntry(CsvJournal::Entry& e, const std::function<void()>& keepMark);
// The same after a crash, repeatable: a replaced file is replaced again; an entry with a mark completes
// what is missing of its bytes at the mark, one without is applied. Lines other programs appended
// stay where they are and whole, whatever they hold: only whole lines of ours count as found, and what
// cannot be completed in place goes at the file's end on a line of its own. Throws VbError.
void reapplyCsvEntry(CsvJournal::Entry& e, const std::function<void()>& keepMark);

// A field of the commit journal (or the upload list) escaped, so that no character of a name can break
// its line, and back; the second throws VbError for a damaged field.
std::string escapeCsvJournalField(const std::string& field);
std::string unescapeCsvJournalField(const std::string& field);

// Whether path can be opened without waiting: absent, or a regular file. Throws VbError naming a pipe,
// device or folder where a file is expected.
void requireRegularFile(const std::string& path);

} // namespace importing
