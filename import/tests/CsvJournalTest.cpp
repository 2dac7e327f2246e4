/*
 * Checks the journal that lets a restart finish writing CSV output. One table-driven test builds a
 * journal entry for each state an output file may be in at a restart, with the bytes to write kept
 * in a side file. It calls reapplyCsvEntry twice and compares the whole file, the count of mark
 * callbacks, and that the second call changes nothing. A second test routes activity lines into a
 * collecting sink to check the single warning for a cut-short line of ours that another writer's
 * lines follow. A third test round-trips the journal's text through parse, reads a journal without
 * marks and refuses damaged lines.
 */
#include "import/CsvJournal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/ActivityLog.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbError.h"

using importing::CsvJournal;

namespace {

// Binary mode keeps each \r\n exactly as given, so the byte sizes and marks below match the file;
// the temporary stream flushes and closes at the end of the statement.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CsvJournal, ARestartPutsEachLineInOnceWhateverReachedTheFileBefore)
{
    using Kind = CsvJournal::Kind;
    using Mark = CsvJournal::Mark;
    const std::string header = "H\r\n";
    const std::string earlier = header + "x\r\n";
    const std::string ours = "a\r\nb\r\n";
    // Lengths are header 3 bytes, earlier 6 and ours 6, so atEnd marks byte 6, just past earlier.
    const Mark atEnd{earlier.size(), false};
    struct Case
    {
        const char* name;
        Kind kind;
        std::optional<Mark> mark; // where the commit put its bytes
        bool unmarked;            // a journal of a program that kept no marks
        const char* before;       // the output file at the restart; nullptr: none
        std::string expected;
        uintmax_t sizeBefore = 0; // the file's size before the commit, when not earlier's
        bool moved = false;       // another writer's lines at the mark: ours go to the file's end
    };
    // In each expected text our lines are written once after whatever stood at e.size. Lines
    // another program wrote stay, so where it appended the same lines, ours appear twice.
    const Case cases[] = {
        {"not yet opened", Kind::Append, std::nullopt, false, "H\r\nx\r\n", earlier + ours},
        {"another program appended the same lines meanwhile",
         Kind::Append,
         std::nullopt,
         false,
         "H\r\nx\r\na\r\nb\r\n",
         earlier + ours + ours},
        {"marked, nothing written", Kind::Append, atEnd, false, "H\r\nx\r\n", earlier + ours},
        {"marked and appended", Kind::Append, atEnd, false, "H\r\nx\r\na\r\nb\r\n", earlier + ours},
        {"marked, the same lines of another program after",
         Kind::Append,
         atEnd,
         false,
         "H\r\nx\r\na\r\nb\r\na\r\nb\r\n",
         earlier + ours + ours},
        {"marked, write cut short", Kind::Append, atEnd, false, "H\r\nx\r\na\r\nb", earlier + ours},
        {"new file not yet created", Kind::New, std::nullopt, false, nullptr, header + ours},
        {"new file created empty, not marked", Kind::New, std::nullopt, false, "", header + ours},
        {"new file marked, empty", Kind::New, Mark{0, true}, false, "", header + ours},
        {"new file marked, header cut short", Kind::New, Mark{0, true}, false, "H\r", header + ours},
        {"new file created by another program",
         Kind::New,
         Mark{6, false},
         false,
         "H\r\ny\r\n",
         header + "y\r\n" + ours},
        {"not yet opened, the file's last line without a line end",
         Kind::Append,
         std::nullopt,
         false,
         "H\r\nx",
         earlier + ours},
        {"marked, another writer's similar line after",
         Kind::Append,
         atEnd,
         false,
         "H\r\nx\r\nay\r\n",
         earlier + "ay\r\n" + ours,
         0,
         true},
        {"marked, our first line in place, another writer's similar line after",
         Kind::Append,
         atEnd,
         false,
         "H\r\nx\r\na\r\nby\r\n",
         earlier + "a\r\nby\r\n" + "b\r\n",
         0,
         true},
        {"marked after a last line without a line end, our first line in place, another writer's line after",
         Kind::Append,
         Mark{4, false},
         false,
         "H\r\nx\r\na\r\ny\r\n",
         "H\r\nx\r\na\r\ny\r\nb\r\n",
         4,
         true},
        {"marked, another writer's line without a line end after",
         Kind::Append,
         atEnd,
         false,
         "H\r\nx\r\ny",
         earlier + "y\r\n" + ours,
         0,
         true},
        {"new file marked, another writer started it without a header",
         Kind::New,
         Mark{0, true},
         false,
         "y\r\n",
         "y\r\n" + ours,
         0,
         true},
        {"new file marked, another writer started it with the header and a similar line",
         Kind::New,
         Mark{0, true},
         false,
         "H\r\nay\r\n",
         "H\r\nay\r\n" + ours,
         0,
         true},
        {"replaced", Kind::Replace, std::nullopt, false, "H\r\nold\r\n", header + ours},
        {"unmarked, not yet appended", Kind::Append, std::nullopt, true, "H\r\nx\r\n", earlier + ours},
        {"unmarked, the same lines before the size",
         Kind::Append,
         std::nullopt,
         true,
         "H\r\na\r\nb\r\nx\r\n",
         header + ours + "x\r\n" + ours,
         12},
        {"unmarked, appended, another program's lines after",
         Kind::Append,
         std::nullopt,
         true,
         "H\r\nx\r\na\r\nb\r\ny\r\n",
         earlier + ours + "y\r\n"},
        {"unmarked, write cut short", Kind::Append, std::nullopt, true, "H\r\nx\r\na\r\nb", earlier + ours},
        {"unmarked, another program appended first",
         Kind::Append,
         std::nullopt,
         true,
         "H\r\nx\r\ny\r\n",
         earlier + "y\r\n" + ours},
        {"unmarked new file created empty", Kind::New, std::nullopt, true, "", header + ours},
        {"unmarked new file created", Kind::New, std::nullopt, true, "H\r\na\r\nb\r\n", header + ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        CsvJournal::Entry e;
        e.kind = c.kind;
        e.file = folder.file("out.csv");
        e.side = folder.file("out.csv.side");
        // e.size is sizeBefore when set, else 6 for Append (earlier's length) and 0 for New or
        // Replace. In 'the same lines before the size' it is 12, all of 'H\r\na\r\nb\r\nx\r\n', so
        // the a and b lines before it are not taken as ours and ours go after x.
        e.size = c.sizeBefore != 0 ? c.sizeBefore : c.kind == Kind::Append ? earlier.size() : 0;
        e.mark = c.mark;
        e.unmarked = c.unmarked;
        // The side file holds the bytes the commit writes: ours alone for Append, and the header
        // then ours for New and Replace, which start the file.
        writeText(e.side, c.kind == Kind::Append ? ours : header + ours);
        // A null before leaves no output file at all, as in 'new file not yet created'.
        if (c.before) {
            writeText(e.file, c.before);
        }
        int marks = 0;
        // reapplyCsvEntry calls the callback to keep a mark, so the count shows whether one was
        // kept.
        importing::reapplyCsvEntry(e, [&] { ++marks; });
        EXPECT_EQ(readWholeFile(e.file), c.expected);
        // One mark is expected when the entry had none and is neither unmarked nor a Replace, or
        // when ours had to move past another writer's line. For example 'not yet opened' gives 1
        // and 'marked and appended' gives 0.
        EXPECT_EQ(marks, c.moved || !(c.mark || c.unmarked || c.kind == Kind::Replace) ? 1 : 0)
            << "a mark is kept before writing";
        // The second call gets a no-op callback and must leave the file byte for byte as the first
        // call left it.
        importing::reapplyCsvEntry(e, [] {});
        EXPECT_EQ(readWholeFile(e.file), c.expected) << "a second restart changes nothing";
    }
}

// Collects every activity line so the test can compare the whole list.
struct Lines : foundation::ActivitySink
{
    void addActivityLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

TEST(CsvJournal, ALineOfOursCutShortBeforeAnotherWritersLinesIsNamedAndWrittenWholeAtTheEnd)
{
    TempFolder folder;
    const std::string earlier = "H\r\nx\r\n";
    const std::string ours = "\"10:00\",\"A\",\"1.5\"\r\n\"10:15\",\"A\",\"2.5\"\r\n";
    // Our write stopped inside the second line (a full disk); another writer's line followed, on a line
    // of its own.
    const std::string cut = "\"10:00\",\"A\",\"1.5\"\r\n\"10:15\",\"A";
    // other starts with \r\n, which ends the cut line so the other writer's line stands on its
    // own.
    const std::string other = "\r\n\"10:15\",\"B\",\"7\"\r\n";
    CsvJournal::Entry e;
    e.kind = CsvJournal::Kind::Append;
    e.file = folder.file("out.csv");
    e.side = folder.file("out.csv.side");
    e.size = earlier.size();
    // The mark sits at byte 6, just after earlier, where our 19-byte first line and then the cut
    // second line begin.
    e.mark = CsvJournal::Mark{earlier.size(), false};
    writeText(e.side, ours);
    writeText(e.file, earlier + cut + other);
    Lines log;
    // The sink is installed only around the two restarts and cleared before log goes out of scope.
    foundation::setActivitySink(&log);
    // Two restarts but one expected log line: the second neither warns again nor writes the line
    // again.
    importing::reapplyCsvEntry(e, [] {});
    importing::reapplyCsvEntry(e, [] {});
    foundation::setActivitySink(nullptr);
    EXPECT_EQ(readWholeFile(e.file), earlier + cut + other + "\"10:15\",\"A\",\"2.5\"\r\n");
    // Byte 25 is earlier's 6 bytes plus our 19-byte first line, the offset where the cut second
    // line starts.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"The output file '" + e.file +
                                       "' holds a line of this program cut short at byte 25, followed by another "
                                       "writer's lines; the line is written again whole at the file's end."});
}

TEST(CsvJournal, ItsTextReadsBackWhateverANameHoldsAndADamagedOneIsRefused)
{
    CsvJournal j;
    // These values hold tabs, backslashes and \r\n, which the text form must keep apart from its
    // field and line separators.
    j.lastRun = std::vector<std::string>{"TARGET", "7", "FAC\tONE\\x\r\n", "1709600400"};
    j.entries.push_back({CsvJournal::Kind::New, 0, "/o/f\t1.csv", "/o/f\t1.csv.s", "the slots", std::nullopt, false});
    j.entries.push_back(
        {CsvJournal::Kind::Append, 42, "/o/g\\t\r\n.csv", "/o/g.csv.s", "", CsvJournal::Mark{42, false}, false});
    j.entries.push_back({CsvJournal::Kind::New, 0, "/o/h.csv", "/o/h.csv.s", "", CsvJournal::Mark{0, true}, false});
    // A Mark with a third value, so that it must survive the round trip too.
    j.entries.push_back(
        {CsvJournal::Kind::New, 0, "/o/i.csv", "/o/i.csv.s", "", CsvJournal::Mark{70, true, 27}, false});
    j.uploads = {"/o/u\t\\.csv", "/o/v\r\n.csv"};
    // text() then parse() must give back each field exactly as it was.
    const CsvJournal back = CsvJournal::parse(j.text());
    EXPECT_EQ(back.lastRun, j.lastRun);
    EXPECT_EQ(back.uploads, j.uploads);
    ASSERT_EQ(back.entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.entries[i].kind, j.entries[i].kind);
        EXPECT_EQ(back.entries[i].size, j.entries[i].size);
        EXPECT_EQ(back.entries[i].file, j.entries[i].file);
        EXPECT_EQ(back.entries[i].side, j.entries[i].side);
        EXPECT_EQ(back.entries[i].slots, j.entries[i].slots);
        EXPECT_EQ(back.entries[i].mark, j.entries[i].mark);
        // Every entry written by text() reads back as not unmarked, even those with no mark.
        EXPECT_FALSE(back.entries[i].unmarked);
    }
    // A journal of a program that escaped nothing and kept no marks.
    const CsvJournal old = CsvJournal::parse("LASTRUN\tCONFIG\tA\\B\t1\r\nFILE\tA\t9\t/o/a\\b.csv\t/o/s\r\n");
    // The backslash in A\B is kept as it stands rather than read as an escape, in the last-run
    // fields as in the file name below.
    EXPECT_EQ(old.lastRun, (std::vector<std::string>{"CONFIG", "A\\B", "1"}));
    ASSERT_EQ(old.entries.size(), 1u);
    EXPECT_EQ(old.entries[0].file, "/o/a\\b.csv");
    // A FILE line with only five fields carries no mark data, so its entry comes back flagged
    // unmarked.
    EXPECT_TRUE(old.entries[0].unmarked);
    // Each damaged text is a valid journal plus one FILE line that breaks one field: an empty last
    // field, the unknown kind letter Q, a backslash before q, or a last field of x or 7H+.
    for (const std::string& damaged : {j.text() + "FILE\tA\t1\t/o/h.csv\t/s\t\t",
                                       j.text() + "FILE\tQ\t1\t/a\t/b\t\t-",
                                       j.text() + "FILE\tA\t1\t/a\\q\t/b\t\t-",
                                       j.text() + "FILE\tA\t1\t/a\t/b\t\tx",
                                       j.text() + "FILE\tA\t1\t/a\t/b\t\t7H+"}) {
        EXPECT_THROW(CsvJournal::parse(damaged), vb::VbError);
    }
}

} // namespace
