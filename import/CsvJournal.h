#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace importing {

// The journal of one CSV commit: the last run it stores and, for every output file, its side file and
// the file's size before the commit. Kept as tab-separated lines in the application folder.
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
    struct Entry
    {
        Kind kind = Kind::Append;
        uintmax_t size = 0; // the output file's size before the commit
        std::string file;
        std::string side;
    };

    std::optional<std::vector<std::string>> lastRun;
    std::vector<Entry> entries;

    std::string text() const;
    // Throws VbError for a damaged journal.
    static CsvJournal parse(const std::string& text);
    // Throws VbError naming a side file that is missing: its lines would look committed while lost.
    void requireSideFiles() const;
    void removeSideFiles() const;
};

// Puts one side file's lines into its output file; a new file that another program created meanwhile
// is appended to without a second header. Throws VbError.
void applyCsvEntry(const CsvJournal::Entry& e);
// The same after a crash, repeatable: a replaced file is replaced again; lines found after the output
// file's size before the commit were put in already, and a part of them at the file's end (a write cut
// short) is completed. Lines other programs appended since stay where they are. Throws VbError.
void reapplyCsvEntry(const CsvJournal::Entry& e);

} // namespace importing
