/*
 * Tests NVXXMLWriter, which writes an export as a call sequence: CreateFile, WriteSpec,
 * BeginWriteData, one WriteData per row, EndWriteData, WriteTrace, CloseFile. The fixture fixes
 * the clock, sets the Berlin time zone, supplies fixed host facts through a probe and starts a
 * fresh log, so every line of the output can be predicted. The tests check CR LF line endings, XML
 * escaping, conversion of local time to UTC, the UTC mode, and that failures are logged while an
 * existing file stays untouched.
 */
#include "foundation/NVXXMLWriter.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NetInfo.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/tests/TempFolder.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using foundation::HostProbe;
using foundation::NetInfo;
using foundation::NVXXMLWriter;
using vb::makeDate;

namespace {

// Fixed host facts, so the trace section of the export can be predicted. The apostrophe in the
// user name exercises the &apos; escape.
class FixedProbe : public HostProbe
{
  public:
    bool osRelease(std::string& sysname, std::string& release) override
    {
        sysname = "Linux";
        release = "6.1.0";
        return true;
    }
    std::string systemFolder() override { return "/etc"; }
    bool hostName(std::string& name) override
    {
        name = "PLANT01";
        return true;
    }
    std::string userName() override { return "o'brien"; }
    std::string firstIPv4(const std::string&) override { return "10.0.0.5"; }
};

// Local time one hour ahead of UTC in winter, two in summer; a fixed clock; a fresh log.
class XmlWriterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("V58237_HOME", m_home.path().c_str(), 1);
        // 11:30 local on 5 March is 10:30Z in Berlin. The expected trace timestamp relies on this.
        vb::setClock([] { return makeDate(2024, 3, 5, 11, 30, 0); });
        foundation::resetAppServices();
        foundation::AppLog().setLogPath(m_home.file("log"));
        foundation::AppLog().setEnabled(true);
        foundation::AppLog().setBufferLength(1);
        // The writer reads its trace facts through this NetInfo, which is built on FixedProbe.
        m_writer.setNetInfo(&m_netInfo);
    }
    void TearDown() override
    {
        foundation::AppLog().closeLog();
        // An empty clock is passed, so later tests are not pinned to this date.
        vb::setClock({});
    }

    std::vector<std::string> fileLines(const std::string& name) const
    {
        const std::string text = readWholeFile(m_home.file(name));
        size_t crlf = 0;
        // Counts CR LF pairs and compares them with the count of all LF characters. For "a\r\nb\n"
        // the counts are 1 and 2, so the check fails.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
            ++crlf;
        }
        EXPECT_EQ(crlf, static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))); // every line ends in CR LF
        // The last line must also be terminated.
        EXPECT_EQ(text.back(), '\n');
        return vb::splitLines(text);
    }
    std::string logText() const { return readWholeFile(foundation::AppLog().currentFile()); }

    // Members are built in declaration order and destroyed in reverse. So m_netInfo exists before
    // m_writer points at it, and m_writer is destroyed first.
    TempFolder m_home;
    ScopedTimeZone m_zone{"Europe/Berlin"};
    NetInfo m_netInfo{std::make_shared<FixedProbe>()};
    NVXXMLWriter m_writer;
};

} // namespace

TEST_F(XmlWriterTest, WritesTheDataFileWithEveryTextEscaped)
{
    // Escaping seen in the expected text: & becomes &amp;, " becomes &quot;, < and > become &lt;
    // and &gt;, newline becomes &#10;, tab becomes &#9;, and ' becomes &apos;.
    ASSERT_TRUE(m_writer.CreateFile("V58237DatabaseDef.xml", m_home.path()));
    ASSERT_TRUE(m_writer.WriteSpec("C&\"1\""));
    ASSERT_TRUE(m_writer.BeginWriteData());
    ASSERT_TRUE(m_writer.WriteData("Plant <A>", "FIC&101", makeDate(2024, 3, 5, 10, 0), 1.5));
    // A summer date converts with its own offset, not the winter offset of the clock.
    ASSERT_TRUE(m_writer.WriteData("N", "line\nbreak\ttab", makeDate(2024, 7, 1, 10, 0), std::string("a\"b'c")));
    // A Null value still writes a row, with an empty v element.
    ASSERT_TRUE(m_writer.WriteData("N", "T", makeDate(2024, 7, 1, 10, 0), vb::Null));
    ASSERT_TRUE(m_writer.EndWriteData());
    ASSERT_TRUE(m_writer.WriteTrace());
    ASSERT_TRUE(m_writer.CloseFile());

    // In March 10:00 local is 09:00Z (offset +1). In July 10:00 local is 08:00Z (offset +2). Every
    // row ends with the same empty q, u, c, a and x elements.
    const std::vector<std::string> expected = {
        R"(<?xml version="1.0" encoding="utf-8"?>)",
        "<nvxdataxml>",
        R"(<spec revision="2" collector="C&amp;&quot;1&quot;" context="raw" encrypted="False" compressed="False">)" +
            std::string(NVXXMLWriter::KnowledgeBaseAddress) + "</spec>",
        "<data>",
        "<r>",
        "<s>Plant &lt;A&gt;</s>",
        "<t>FIC&amp;101</t>",
        "<d>2024-03-05T09:00:00Z</d>",
        "<v>1.5</v>",
        "<q /><u /><c /><a /><x />",
        "</r>",
        "<r>",
        "<s>N</s>",
        "<t>line&#10;break&#9;tab</t>",
        "<d>2024-07-01T08:00:00Z</d>",
        "<v>a&quot;b&apos;c</v>",
        "<q /><u /><c /><a /><x />",
        "</r>",
        "<r>",
        "<s>N</s>",
        "<t>T</t>",
        "<d>2024-07-01T08:00:00Z</d>",
        "<v></v>",
        "<q /><u /><c /><a /><x />",
        "</r>",
        "</data>",
        "<trace>",
        "<r>",
        "<audituser>V58237</audituser>",
        "<audittimestamp>2024-03-05T10:30:00Z</audittimestamp>",
        "<apptitle>" + NVXXMLWriter::escapeText(vb::AppInfo::title()) + "</apptitle>",
        "<appexename>" + NVXXMLWriter::escapeText(vb::AppInfo::exeName()) + "</appexename>",
        "<appversion>" + vb::AppInfo::versionText() + "</appversion>",
        "<apppath>" + NVXXMLWriter::escapeText(m_home.path()) + "</apppath>",
        "<netuser>o&apos;brien</netuser>",
        "<ip>10.0.0.5</ip>",
        "<winversion>Linux 6.1.0</winversion>",
        "</r>",
        "</trace>",
        "</nvxdataxml>",
    };
    EXPECT_EQ(fileLines("V58237DatabaseDef.xml"), expected);
}

TEST_F(XmlWriterTest, NoRowsAndUtcRowsAsTheyAre)
{
    // A folder given with a trailing slash gives the same result as one without.
    ASSERT_TRUE(m_writer.CreateFile("empty.xml", m_home.path() + "/"));
    ASSERT_TRUE(m_writer.WriteSpec());
    ASSERT_TRUE(m_writer.BeginWriteData());
    ASSERT_TRUE(m_writer.EndWriteData());
    ASSERT_TRUE(m_writer.CloseFile());
    const std::vector<std::string> lines = fileLines("empty.xml");
    // Six lines: the declaration, the root, the spec, the opening and closing data elements, and
    // the closing root. With no argument, WriteSpec writes an empty collector.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2].rfind(R"(<spec revision="2" collector="" context="raw")", 0), 0u);
    EXPECT_EQ(lines[3], "<data>");
    EXPECT_EQ(lines[4], "</data>");

    // In UTC mode dates are written exactly as given, with a Z suffix and no zone conversion.
    m_writer.setUsesUTC(true);
    ASSERT_TRUE(m_writer.CreateFile("utc.xml", m_home.path()));
    // WriteData is called straight after CreateFile, without a spec or data section.
    ASSERT_TRUE(m_writer.WriteData("N", "T", makeDate(2024, 3, 31, 2, 30, 0), 7)); // not a Berlin time
    ASSERT_TRUE(m_writer.CloseFile());
    EXPECT_EQ(fileLines("utc.xml")[3], "<d>2024-03-31T02:30:00Z</d>");
}

TEST_F(XmlWriterTest, FailuresAreLoggedAndLeaveTheOldFile)
{
    writeWholeFile(m_home.file("def.xml"), "previous export");
    ASSERT_TRUE(m_writer.CreateFile("def.xml", m_home.path()));
    ASSERT_TRUE(m_writer.WriteSpec("1"));
    // While the export is open, the file on disk still holds its old text.
    EXPECT_EQ(readWholeFile(m_home.file("def.xml")), "previous export"); // replaced only when closed

    // This CreateFile fails on a missing folder, and the earlier unclosed export never replaces
    // def.xml.
    EXPECT_FALSE(m_writer.CreateFile("def.xml", m_home.file("no-such-folder")));
    // After the failed CreateFile no file is open, so the writing calls return false and log an
    // error.
    EXPECT_FALSE(m_writer.WriteData("N", "T", makeDate(2024, 3, 5), 1)); // nothing open now
    EXPECT_FALSE(m_writer.CloseFile());
    EXPECT_EQ(readWholeFile(m_home.file("def.xml")), "previous export");

    const std::string log = logText();
    EXPECT_NE(log.find("ERROR: CreateFile() Path not found: " + m_home.file("no-such-folder/def.xml")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: WriteData() Bad file name or number"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: CloseFile() Bad file name or number"), std::string::npos) << log;
}
