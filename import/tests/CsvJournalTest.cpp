#include "import/CsvJournal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbError.h"

using importing::CsvJournal;

namespace {

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CsvJournal, ARestartPutsEachLineInOnceWhateverReachedTheFileBefore)
{
    using Kind = CsvJournal::Kind;
    const std::string header = "H\r\n";
    const std::string earlier = header + "x\r\n";
    const std::string ours = "a\r\nb\r\n";
    struct Case
    {
        const char* name;
        Kind kind;
        const char* before; // the output file at the restart; nullptr: none
        std::string expected;
    };
    const Case cases[] = {
        {"not yet appended", Kind::Append, "H\r\nx\r\n", earlier + ours},
        {"appended", Kind::Append, "H\r\nx\r\na\r\nb\r\n", earlier + ours},
        {"appended, another program's lines after",
         Kind::Append,
         "H\r\nx\r\na\r\nb\r\ny\r\n",
         earlier + ours + "y\r\n"},
        {"write cut short", Kind::Append, "H\r\nx\r\na\r\nb", earlier + ours},
        {"another program appended first", Kind::Append, "H\r\nx\r\ny\r\n", earlier + "y\r\n" + ours},
        {"new file not yet created", Kind::New, nullptr, header + ours},
        {"new file created", Kind::New, "H\r\na\r\nb\r\n", header + ours},
        {"new file created by another program", Kind::New, "H\r\ny\r\n", header + "y\r\n" + ours},
        {"replaced", Kind::Replace, "H\r\nold\r\n", header + ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        CsvJournal::Entry e;
        e.kind = c.kind;
        e.file = folder.file("out.csv");
        e.side = folder.file("out.csv.side");
        e.size = c.kind == Kind::Append ? earlier.size() : 0;
        writeText(e.side, c.kind == Kind::Append ? ours : header + ours);
        if (c.before) {
            writeText(e.file, c.before);
        }
        importing::reapplyCsvEntry(e);
        EXPECT_EQ(readWholeFile(e.file), c.expected);
        importing::reapplyCsvEntry(e);
        EXPECT_EQ(readWholeFile(e.file), c.expected) << "a second restart changes nothing";
    }
}

TEST(CsvJournal, ItsTextReadsBackAndADamagedOneIsRefused)
{
    CsvJournal j;
    j.lastRun = std::vector<std::string>{"CONFIG", "A\\B", "03-05-2024 01:00:00"};
    j.entries.push_back({CsvJournal::Kind::New, 0, "/o/f.csv", "/o/f.csv.s"});
    j.entries.push_back({CsvJournal::Kind::Append, 42, "/o/g.csv", "/o/g.csv.s"});
    const CsvJournal back = CsvJournal::parse(j.text());
    EXPECT_EQ(back.lastRun, j.lastRun);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].size, 42u);
    EXPECT_EQ(back.entries[1].side, "/o/g.csv.s");
    EXPECT_EQ(back.entries[0].kind, CsvJournal::Kind::New);
    for (const std::string& damaged : {j.text() + "FILE\tA\t1\t/o/h.csv", j.text() + "FILE\tQ\t1\t/a\t/b"}) {
        EXPECT_THROW(CsvJournal::parse(damaged), vb::VbError);
    }
}

} // namespace
