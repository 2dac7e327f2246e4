/*
 * Reads the CSV list file into per-facility variable rows and walks them with a facility cursor
 * and a variable cursor. readListFile loads the file and decodes it as Windows-1252 when it is not
 * valid UTF-8. It skips the header line and blank lines, turns each line into ";"-separated data
 * with dataText, and adds it under Facility through ADHOCAddVariable, which drops duplicate rows.
 * MoveFirst, the facility calls and the variable calls form a nested walk, in which a cursor of -1
 * means there is nothing to walk.
 */
#include "import/CommonVarGathererCSV.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Cp1252.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/ProcessSettings.h"

namespace importing {
namespace {

// A file with more lines than this is rejected.
constexpr int32_t MaxLines = 32767;
// A row that splits into more fields than this ends the read.
constexpr size_t MaxFields = 14;

} // namespace

CommonVarGathererCSV::CommonVarGathererCSV()
    : FacilID2FacilNameHash(std::make_shared<foundation::HashTable>())
    , LookupLastRun(std::make_shared<target::CommonLastRun>())
{
}

// Quotes are dropped and commas become ";", so "A",00:00 gives A;00:00. A comma inside quotes also
// becomes a separator.
std::string CommonVarGathererCSV::dataText(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '"') {
            continue;
        }
        out += c == ',' ? ';' : c;
    }
    return out;
}

bool CommonVarGathererCSV::ReadKestDRAV()
{
    const CsvGlobals& settings = csvGlobals();
    return readListFile(vb::joinPath(settings.CsvInPath, settings.CsvInFileName));
}

bool CommonVarGathererCSV::readListFile(const std::string& path)
{
    // The facility table is replaced on every read, including reads that fail below.
    FacilID2FacilNameHash = std::make_shared<foundation::HashTable>();
    if (!vb::fileExists(path)) {
        foundation::LogActivity("Importfile '" + path + "' Does not exist!", 0);
        return false;
    }
    std::vector<std::string> lines;
    if (!vb::trap(
            [&] {
                std::string bytes = vb::readFile(path);
                // Lists written by this program are UTF-8; lists saved by hand in the Windows code page
                // are not, and read as Windows-1252.
                if (!vb::isValidUtf8(bytes)) {
                    bytes = vb::fromCp1252(bytes);
                }
                lines = vb::splitLines(bytes);
            },
            [&path](int32_t number, const std::string& description) {
                foundation::AppLog().WriteLog("ReadKestDRAV: Error " + std::to_string(number) + " - " + description +
                                                  " reading '" + path + "'",
                                              0);
            })) {
        return false;
    }
    // A valid list needs the header line plus at least one more line.
    if (lines.size() < 2) {
        foundation::LogActivity("Importfile '" + path + "' does not contain any variables!", 0);
        return false;
    }
    // An over-long file is rejected without a log entry.
    if (lines.size() > static_cast<size_t>(MaxLines)) {
        return false;
    }
    FacilID2FacilNameHash->Add(Facility, vb::Variant(std::string(Facility)));
    // The loop starts at index 1, which skips the header line.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        std::string data = dataText(lines[i]);
        // Each row is added before its fields are counted. A row of more than 14 fields ends the
        // read with false, keeping the rows added up to and including it.
        ADHOCAddVariable(Facility, data);
        if (vb::Split(data, ";").size() > MaxFields) {
            return false;
        }
    }
    return true;
}

bool CommonVarGathererCSV::ADHOCAddVariable(const std::string& FacilityID, std::string& VarData)
{
    if (FacilityID.empty()) {
        // An empty facility raises instead of creating a list with an empty key.
        vb::raiseError(vb::err::InvalidKey);
    }
    const std::string key = vb::UCase(FacilityID);
    FacilityList* list = nullptr;
    // Facilities are found by a linear search on the upper-cased key and stay in the order they
    // were first seen.
    for (FacilityList& l : m_lists) {
        if (l.key == key) {
            list = &l;
            break;
        }
    }
    if (list == nullptr) {
        m_lists.push_back({key, {}, {}});
        list = &m_lists.back();
    }
    // listed holds each row text once; a repeat is neither stored nor counted.
    if (!list->listed.insert(VarData).second) {
        return false;
    }
    list->rows.push_back(VarData);
    // This count decides whether MoveFirst has anything to walk.
    ++m_variableCount;
    return true;
}

void CommonVarGathererCSV::Clear()
{
    m_lists.clear();
    m_variableCount = 0;
    m_facilityCursor = -1;
    m_variableCursor = -1;
}

void CommonVarGathererCSV::MoveFirst()
{
    const bool any = m_variableCount > 0;
    // Without variables both cursors become -1, so EOF_Facility is true at once.
    m_facilityCursor = any ? 0 : -1;
    m_variableCursor = any ? 0 : -1;
}

bool CommonVarGathererCSV::EOF_Facility() const
{
    return m_facilityCursor == -1 || m_facilityCursor >= static_cast<int32_t>(m_lists.size());
}

void CommonVarGathererCSV::MoveNext_Facility()
{
    if (m_facilityCursor != -1) {
        ++m_facilityCursor;
        // The variable cursor goes back to 0 for the next facility, so a reader's inner loop
        // starts at that facility's first row.
        m_variableCursor = 0;
    }
}

const CommonVarGathererCSV::FacilityList* CommonVarGathererCSV::currentList() const
{
    // Past the last facility this gives null, which the facility and variable readers check.
    return EOF_Facility() ? nullptr : &m_lists[static_cast<size_t>(m_facilityCursor)];
}

std::string CommonVarGathererCSV::Current_Facility() const
{
    const FacilityList* list = currentList();
    if (list == nullptr) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    return list->key;
}

bool CommonVarGathererCSV::EOF_Variable() const
{
    const FacilityList* list = currentList();
    // The walk is at its end when there is no current facility, the cursor is -1, or every row of
    // the facility has been read.
    return list == nullptr || m_variableCursor < 0 || m_variableCursor >= static_cast<int32_t>(list->rows.size());
}

void CommonVarGathererCSV::MoveNext_Variable()
{
    if (m_variableCursor != -1) {
        ++m_variableCursor;
    }
}

std::string CommonVarGathererCSV::Current_Variable() const
{
    if (EOF_Variable()) {
        // Reading past the end raises error 9 rather than indexing out of bounds.
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    return currentList()->rows[static_cast<size_t>(m_variableCursor)];
}

} // namespace importing
