#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vb/VbDate.h"

namespace foundation {
class HashTable;
}
namespace vb {
class LineWriter;
}

namespace importing {

// Writes the values of one facility as lines of a CSV file instead of the target database, with the
// target writer's operations so the CSV engines drive it the same way. The file opens with the writer
// and closes with it; at the row limit the writer rolls over to numbered follow-on files. None of the
// target writer's rules (test mode, lock date, approval level) apply.
class CommonFacilityWriterCSV
{
  public:
    // Reads the row limit and opens the output file. Throws VbError when CSV\CSV_OUT_MAXROWS is not a
    // whole number of 32 bits; a file that cannot be opened is logged and leaves the writer without one.
    CommonFacilityWriterCSV();
    ~CommonFacilityWriterCSV();
    CommonFacilityWriterCSV(const CommonFacilityWriterCSV&) = delete;
    CommonFacilityWriterCSV& operator=(const CommonFacilityWriterCSV&) = delete;

    bool PerfromedPhysicalWrite = false;
    bool PerfromedLogicalWrite = false;
    bool ApprovalLevelDisabledWrite = false; // never set: nothing is refused
    vb::VbDate PerfromedWriteDateStamp;      // as passed, not truncated to a slot

    void TestMode(bool on) { m_testMode = on; }
    void facilID(const std::string& id) { m_facilID = id; }
    void LockDate(vb::VbDate d) { m_lockDate = d; }

    // The writer never holds a target connection: nothing to drop.
    void DestroyConnection() {}

    // One data line. False (after a level-0 activity line) when the file cannot be written; false
    // without a line when no facility is set.
    bool WriteToKestDRAV(const std::string& Vartype,
                         int32_t VarId,
                         vb::VbDate DateStamp,
                         double CurValue,
                         const std::string& TextValue,
                         int32_t ApprovalLevel,
                         const foundation::HashTable* AdditionalInfoHash,
                         const std::string& strScadaTag,
                         int32_t lngStopTimeMinutes,
                         const std::string& strStatistic,
                         vb::VbDate dtLimsCollectDate = vb::VbDate());

    // The quoted data line of a value (also used by tests and tools).
    static std::string dataLine(vb::VbDate start, vb::VbDate stop, const std::string& tag, const std::string& value);
    static std::string StripTagPrefix(const std::string& tag);
    static std::string AddFileSequence(const std::string& name, int16_t sequence);
    static const char* const HeaderLine;

  private:
    void clearOutcome();
    void ReadMaxRows();
    void OpenOutputFile();
    void writeValueLine(const std::string& line);

    std::string m_facilID = "0";
    vb::VbDate m_lockDate;
    bool m_testMode = false;
    std::unique_ptr<vb::LineWriter> m_file;
    std::string m_fileName; // expanded, without folder and sequence
};

} // namespace importing
