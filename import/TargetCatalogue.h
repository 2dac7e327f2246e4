#pragma once

#include "import/GathererCatalogue.h"

namespace importing {

// The target's variable catalogue with its last-run object, as the engine walks it.
class TargetCatalogue : public GathererCatalogue<target::CommonVarGatherer>
{
  public:
    using GathererCatalogue::GathererCatalogue;
    bool PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun) override;
};

// The target's facility writer behind the engine's writer interface.
class TargetValueWriter : public FacilityValueWriter<target::CommonFacilityWriter>
{
  public:
    using FacilityValueWriter::FacilityValueWriter;
    bool write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text) override;
};

} // namespace importing
