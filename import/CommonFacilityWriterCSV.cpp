#include "import/CommonFacilityWriterCSV.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/CsvCommit.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

const char* const DatePattern = "yyyy/m/d h:nn";

// RFC 4180: the field in double quotes, a quote inside it doubled.
void appendQuoted(std::string& out, const std::string& field)
{
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

// Type codes whose value is written as its text; every other code writes its number.
bool writesText(const std::string& vartype)
{
    return vartype == "T" || vartype == "E" || vartype == "B" || vartype == "X";
}

} // namespace

const char* const CommonFacilityWriterCSV::HeaderLine = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"";

CommonFacilityWriterCSV::CommonFacilityWriterCSV()
{
    clearOutcome();
    ReadMaxRows();
    OpenOutputFile();
}

CommonFacilityWriterCSV::~CommonFacilityWriterCSV()
{
    if (m_file) {
        vb::trap([this] { m_file->close(); }, [](int32_t, const std::string&) {});
    }
}

void CommonFacilityWriterCSV::clearOutcome()
{
    PerfromedPhysicalWrite = false;
    PerfromedLogicalWrite = false;
    ApprovalLevelDisabledWrite = false;
    PerfromedWriteDateStamp = vb::VbDate();
}

void CommonFacilityWriterCSV::ReadMaxRows()
{
    CsvOutputState& s = csvOutputState();
    // Not a number or beyond 32 bits raises 13 or 6: the engine's run ends on it.
    const CsvRowLimit limit = readCsvRowLimit(foundation::AppConfig().item("CSV\\CSV_OUT_MAXROWS"));
    if (!limit.note.empty()) {
        foundation::LogActivity("WARNING : " + limit.note, 0);
    }
    s.CsvMaxRows = limit.rows;
    s.CsvMaxRowsEnabled = limit.enabled;
    s.CsvRowsWritten = 0;
    s.CsvFileSeq = 0;
}

void CommonFacilityWriterCSV::OpenOutputFile()
{
    CsvOutputState& s = csvOutputState();
    const CsvGlobals& settings = csvGlobals();
    m_fileName = ExpandDateTemplate(settings.CsvOutFileName, vb::Now());
    std::string path;
    if (s.CsvMaxRowsEnabled && s.CsvFileSeq > 0) {
        path = vb::joinPath(settings.CsvOutPath, AddFileSequence(m_fileName, s.CsvFileSeq));
        s.CsvRowsWritten = 1; // the line that rolled over is the new file's first
    } else {
        path = vb::joinPath(settings.CsvOutPath, m_fileName);
    }
    s.CsvCurrentPath = path;

    // A file this run has written already is continued, never replaced: two facilities (or follow-on
    // files) expanding to one name must not wipe each other's lines. The lines go to the file's side
    // file until the facility is committed (CsvCommit.h).
    // A device or pipe cannot be replaced by a file: it is written directly.
    std::error_code ec;
    const bool direct = std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec);
    if (direct) {
        // A pipe without a reader, or a device that is not ready, must not hold the run: it is tried
        // without waiting, and the reason is the run's error.
        const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            const int error = errno;
            m_file.reset();
            foundation::LogActivity(
                "Unable to open CSV output file '" + path + "': " +
                    (error == ENXIO ? std::string("no program reads from it") : std::string(std::strerror(error))),
                0);
            return;
        }
        ::close(probe);
    }
    const bool continued = !direct && s.PendingFiles.count(path) != 0;
    // An empty file (a commit whose lines never reached it, or one emptied by hand) gets its header as a
    // new one does.
    const bool holdsLines = vb::fileExists(path) && std::filesystem::file_size(path, ec) != 0;
    const bool append = s.hasWritten(path) || (!settings.CsvOutOverwrite && holdsLines);
    try {
        const bool appendTo = direct ? append : continued; // a new side file starts empty
        m_file =
            std::make_unique<vb::LineWriter>(direct ? path : csvSideFile(path),
                                             appendTo ? vb::LineWriter::Mode::Append : vb::LineWriter::Mode::Truncate);
        if (!append && !continued) {
            m_file->writeLine(HeaderLine);
            m_file->flush();
        }
        if (!direct && !continued) {
            s.PendingFiles[path] = !append;
        }
        s.addFile(path);
    } catch (const vb::VbError& e) {
        const int systemError = errno;
        m_file.reset();
        const std::string reason = systemError != 0 ? std::strerror(systemError) : e.description;
        foundation::LogActivity("Unable to open CSV output file '" + path + "': " + reason, 0);
    }
}

std::string CommonFacilityWriterCSV::AddFileSequence(const std::string& name, int16_t sequence)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return name;
    }
    return name.substr(0, dot) + "(" + std::to_string(sequence) + ")" + name.substr(dot);
}

std::string CommonFacilityWriterCSV::StripTagPrefix(const std::string& tag)
{
    const size_t at = tag.find("@@");
    return at == std::string::npos ? tag : tag.substr(at + 2);
}

std::string
CommonFacilityWriterCSV::dataLine(vb::VbDate start, vb::VbDate stop, const std::string& tag, const std::string& value)
{
    std::string line;
    appendQuoted(line, vb::FormatDate(start, DatePattern));
    line += ',';
    appendQuoted(line, vb::FormatDate(stop, DatePattern));
    line += ',';
    appendQuoted(line, tag);
    line += ',';
    appendQuoted(line, value);
    return line;
}

bool CommonFacilityWriterCSV::WriteToKestDRAV(const std::string& Vartype,
                                              int32_t /*VarId*/,
                                              vb::VbDate DateStamp,
                                              double CurValue,
                                              const std::string& TextValue,
                                              int32_t /*ApprovalLevel*/,
                                              const foundation::HashTable* /*AdditionalInfoHash*/,
                                              const std::string& strScadaTag,
                                              int32_t lngStopTimeMinutes,
                                              const std::string& strStatistic,
                                              vb::VbDate /*dtLimsCollectDate*/)
{
    clearOutcome();
    if (m_facilID.empty()) {
        return false;
    }
    const bool written = vb::trap(
        [&] {
            std::string tag = StripTagPrefix(strScadaTag);
            if (csvGlobals().CsvOutScadaStat) {
                tag += ":" + strStatistic;
            }
            const std::string value = writesText(Vartype) ? TextValue : vb::GeneralNumberText(CurValue);
            const vb::VbDate stop = vb::DateAdd("n", int64_t{lngStopTimeMinutes} - 1, DateStamp);
            writeValueLine(dataLine(DateStamp, stop, tag, value));
        },
        [](int32_t number, const std::string& description) {
            foundation::LogActivity(
                "Error in WriteToKestDRAV (Writing to Text File): " + std::to_string(number) + " - " + description, 0);
        });
    if (!written) {
        return false;
    }
    CsvOutputState& s = csvOutputState();
    if (s.PendingFiles.count(s.CsvCurrentPath) != 0) {
        const auto [slots, first] = s.PendingSlots.try_emplace(s.CsvCurrentPath, DateStamp, DateStamp);
        if (!first && vb::compareDates(DateStamp, slots->second.first) < 0) {
            slots->second.first = DateStamp;
        }
        if (!first && vb::compareDates(DateStamp, slots->second.second) > 0) {
            slots->second.second = DateStamp;
        }
    }
    PerfromedPhysicalWrite = true;
    PerfromedWriteDateStamp = DateStamp;
    PerfromedLogicalWrite = true;
    return true;
}

void CommonFacilityWriterCSV::writeValueLine(const std::string& line)
{
    CsvOutputState& s = csvOutputState();
    if (s.CsvMaxRowsEnabled) {
        s.CsvRowsWritten = vb::add32(s.CsvRowsWritten, 1);
        if (s.CsvRowsWritten > s.CsvMaxRows) {
            s.CsvFileSeq = vb::add16(s.CsvFileSeq, 1);
            std::unique_ptr<vb::LineWriter> done = std::move(m_file);
            if (done) {
                done->close();
            }
            OpenOutputFile();
        }
    }
    if (!m_file) {
        vb::raiseError(vb::err::BadFileNameOrNumber);
    }
    m_file->writeLine(line);
    // A line counts as written only once it reached the file: a full disk must fail this write (and
    // end the run before its last run is stored), not vanish when the file is closed.
    m_file->flush();
}

} // namespace importing
