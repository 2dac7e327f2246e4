#pragma once

#include "import/GathererCatalogue.h"

namespace importing {

// The CSV variable list with its last-run object, as the engine walks it.
class CsvCatalogue : public GathererCatalogue<CommonVarGathererCSV>
{
  public:
    using GathererCatalogue::GathererCatalogue;
    // A list's end dates go to the configuration, never to the target: always false.
    bool PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun) override;
};

// The CSV writer behind the engine's writer interface: the variable's source tag, stop-time minutes
// and statistic travel with every value.
class CsvValueWriter : public FacilityValueWriter<CommonFacilityWriterCSV>
{
  public:
    using FacilityValueWriter::FacilityValueWriter;
    bool write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text) override;
    // A full disk or a refused folder is no lost connection: its level-0 line names the file and the
    // reason, and waiting changes nothing.
    bool retriesFailedWrites() const override { return false; }
};

} // namespace importing
