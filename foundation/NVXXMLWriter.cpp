/*
 * Builds the export in memory, line by line in m_content, and writes it to disk only in CloseFile.
 * The calls go in order: CreateFile checks the target folder and opens a session, then WriteSpec,
 * BeginWriteData, any number of WriteData rows, EndWriteData, WriteTrace, and CloseFile. Each
 * public call runs its body through run, which catches a raised error and logs it. writeLine
 * raises BadFileNameOrNumber outside an open session, so a call made before CreateFile or after
 * CloseFile fails and writes nothing.
 */
#include "foundation/NVXXMLWriter.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NetInfo.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <sys/stat.h>

namespace foundation {

namespace {

// "yyyy-mm-ddThh:mm:ssZ" of a date that is UTC already.
std::string utcStamp(vb::VbDate utc)
{
    // In the format text "nn" stands for minutes and "mm" for the month.
    return vb::FormatDate(utc, "yyyy-mm-ddThh:nn:ssZ");
}

std::string element(const char* tag, const std::string& text)
{
    // Only the text is escaped; the tag is used as given.
    return std::string("<") + tag + ">" + NVXXMLWriter::escapeText(text) + "</" + tag + ">";
}

} // namespace

NVXXMLWriter::NVXXMLWriter() = default;

NVXXMLWriter::~NVXXMLWriter() = default;

std::string NVXXMLWriter::escapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // nextCodePoint advances i past one UTF-8 sequence, so the loop steps by code points, not
    // bytes. For example, "a<b" followed by a newline becomes "a&lt;b&#10;".
    for (size_t i = 0; i < text.size();) {
        const char32_t c = vb::nextCodePoint(text, i);
        switch (c) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        case U'"':
            out += "&quot;";
            break;
        case U'\'':
            out += "&apos;";
            break;
        // As references, so that each element stays on its line and a reader gets them back.
        case U'\t':
            out += "&#9;";
            break;
        case U'\n':
            out += "&#10;";
            break;
        case U'\r':
            out += "&#13;";
            break;
        default:
            // Other control characters cannot appear in an XML 1.0 document at all.
            if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) {
                vb::appendUtf8(out, c);
            }
            break;
        }
    }
    return out;
}

bool NVXXMLWriter::run(const char* operation, const std::function<void()>& body)
{
    // The handler writes the operation's name and the error description to AppLog; the result
    // comes from vb::trap.
    return vb::trap(body, [&](int32_t, const std::string& description) {
        AppLog().WriteLog(std::string("ERROR: ") + operation + "() " + description);
    });
}

void NVXXMLWriter::writeLine(const std::string& line)
{
    if (!m_open) {
        vb::raiseError(vb::err::BadFileNameOrNumber);
    }
    // Lines only collect in memory here; the file is untouched until CloseFile.
    m_content += line;
    m_content += "\r\n";
}

bool NVXXMLWriter::CreateFile(const std::string& FileName, const std::string& Path)
{
    return run("CreateFile", [&] {
        // The session is closed and the buffer emptied before the checks, so a failed CreateFile
        // leaves no usable session.
        m_open = false;
        m_content.clear();
        const std::string target = vb::joinPath(Path, FileName);
        const std::string folder = vb::folderOf(target);
        struct stat info
        {
        };
        // The folder of the joined path must already exist as a directory; it is not created. An
        // empty FileName is refused as well.
        if (FileName.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw vb::VbError(vb::err::PathNotFound, vb::standardDescription(vb::err::PathNotFound) + ": " + target);
        }
        m_target = target;
        m_open = true;
    });
}

bool NVXXMLWriter::WriteSpec(const std::string& CollectorID)
{
    return run("WriteSpec", [&] {
        writeLine(R"(<?xml version="1.0" encoding="utf-8"?>)");
        writeLine("<nvxdataxml>");
        // CollectorID goes into a double-quoted attribute, which escapeText also covers through
        // &quot;.
        writeLine(R"(<spec revision="2" collector=")" + escapeText(CollectorID) +
                  R"(" context="raw" encrypted="False" compressed="False">)" + escapeText(KnowledgeBaseAddress) +
                  "</spec>");
    });
}

bool NVXXMLWriter::BeginWriteData()
{
    return run("BeginWriteData", [&] { writeLine("<data>"); });
}

bool NVXXMLWriter::WriteData(const std::string& Node,
                             const std::string& tag,
                             vb::VbDate DateStamp,
                             const vb::Variant& Value)
{
    return run("WriteData", [&] {
        // Each row converts with the offset of its own date.
        const std::string stamp = m_usesUTC ? utcStamp(DateStamp) : vb::FormatUtcTimestamp(DateStamp);
        // Concat turns the Variant into the text of the v element.
        const std::string value = vb::Concat(Value);
        writeLine("<r>");
        writeLine(element("s", Node));
        writeLine(element("t", tag));
        writeLine(element("d", stamp));
        writeLine(element("v", value));
        writeLine("<q /><u /><c /><a /><x />");
        writeLine("</r>");
    });
}

bool NVXXMLWriter::EndWriteData()
{
    return run("EndWriteData", [&] { writeLine("</data>"); });
}

bool NVXXMLWriter::WriteTrace()
{
    return run("WriteTrace", [&] {
        if (!m_netInfo) {
            // A private NetInfo is created once, on the first trace without one set, and then
            // reused.
            if (!m_ownNetInfo) {
                m_ownNetInfo = std::make_unique<NetInfo>();
            }
            m_netInfo = m_ownNetInfo.get();
        }
        // Host facts are gathered again on every trace, not cached between calls.
        m_netInfo->GetNetInfo();
        writeLine("<trace>");
        writeLine("<r>");
        writeLine("<audituser>V58237</audituser>");
        writeLine(element("audittimestamp", vb::FormatUtcTimestamp(vb::Now())));
        writeLine(element("apptitle", vb::AppInfo::title()));
        writeLine(element("appexename", vb::AppInfo::exeName()));
        writeLine(element("appversion", vb::AppInfo::versionText()));
        writeLine(element("apppath", vb::AppInfo::path()));
        writeLine(element("netuser", m_netInfo->NetUser()));
        writeLine(element("ip", m_netInfo->IPAddrs()));
        writeLine(element("winversion", m_netInfo->WinVersion() + " " + m_netInfo->WinBuild()));
        writeLine("</r>");
        writeLine("</trace>");
    });
}

bool NVXXMLWriter::CloseFile()
{
    return run("CloseFile", [&] {
        // The root's closing line is written while the session is still open, because writeLine
        // raises once m_open is false.
        writeLine("</nvxdataxml>");
        // The session closes before the disk write, so a failing write still ends it; the buffer
        // is cleared only after the write succeeds.
        m_open = false;
        vb::writeFileAtomic(m_target, m_content);
        m_content.clear();
    });
}

} // namespace foundation
