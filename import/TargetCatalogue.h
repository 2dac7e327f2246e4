#pragma once

#include "import/GathererCatalogue.h"

namespace importing {

// The target's variable catalogue with its last-run object, as the engine walks it.
class TargetCatalogue : public GathererCatalogue<target::CommonVarGatherer>
{
  public:
    using GathererCatalogue::GathererCatalogue;
    bool everyFacilityListed() const override;
    bool VariablesUnlisted(const std::string& key) const override;
    bool LastRunUnread(const std::string& key) const override;
    void ImportedFrom(const std::string& key, vb::VbDate from) override;
    bool PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun) override;
};

// Whether the facility's last run stored in the target has reached `date`; throws VbError when the
// target cannot be asked.
bool targetLastRunReached(int32_t collector, const std::string& facility, vb::VbDate date);

// The target's facility writer behind the engine's writer interface.
class TargetValueWriter : public FacilityValueWriter<target::CommonFacilityWriter>
{
  public:
    using FacilityValueWriter::FacilityValueWriter;
    bool write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text) override;
    bool answers() override;
    bool refused() override;
    bool heldUp() override;
    std::string lastError() const override;
};

} // namespace importing
