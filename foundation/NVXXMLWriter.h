#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

class NetInfo;

// Writes the nvxdataxml data file: header, time-stamped rows and a trace block. Lines end in CR LF.
// The lines are gathered and the file replaced atomically at CloseFile, so an export that fails
// half-way leaves any earlier file intact. Every operation returns false after an
// error, which it logs to AppLog as "ERROR: <operation>() <description>".
class NVXXMLWriter
{
  public:
    static constexpr const char* KnowledgeBaseAddress = "https://kb.example.com/v58237/nvxdataxml";

    NVXXMLWriter();
    ~NVXXMLWriter();
    NVXXMLWriter(const NVXXMLWriter&) = delete;
    NVXXMLWriter& operator=(const NVXXMLWriter&) = delete;

    // Host facts for the trace block; a private NetInfo when none is given.
    void setNetInfo(NetInfo* netInfo) { m_netInfo = netInfo; }

    bool UsesUTC() const { return m_usesUTC; }
    // Whether the dates given to WriteData are UTC already.
    void setUsesUTC(bool value) { m_usesUTC = value; }

    bool CreateFile(const std::string& FileName, const std::string& Path);
    bool WriteSpec(const std::string& CollectorID = {});
    bool BeginWriteData();
    bool WriteData(const std::string& Node, const std::string& tag, vb::VbDate DateStamp, const vb::Variant& Value);
    bool EndWriteData();
    bool WriteTrace();
    bool CloseFile();

    // Text made safe for element content and double-quoted attribute values.
    static std::string escapeText(std::string_view text);

  private:
    bool run(const char* operation, const std::function<void()>& body);
    void writeLine(const std::string& line);

    NetInfo* m_netInfo = nullptr;
    std::unique_ptr<NetInfo> m_ownNetInfo;
    bool m_usesUTC = false;
    bool m_open = false;
    std::string m_target;
    std::string m_content;
};

} // namespace foundation
