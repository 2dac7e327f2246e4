#pragma once

#include <memory>
#include <string>

#include "import/ImportInterfaces.h"

namespace target {
class CommonVarGatherer;
class CommonFacilityWriter;
} // namespace target

namespace importing {

class CommonVarGathererCSV;
class CommonFacilityWriterCSV;

// The engine's view of a gatherer: the target's catalogue and the CSV list name their walk, collector
// record and last-run object alike, so one adapter serves both. Each catalogue adds how its facilities'
// last runs are stored.
template <class Gatherer> class GathererCatalogue : public ImportCatalogue
{
  public:
    explicit GathererCatalogue(std::shared_ptr<Gatherer> gatherer);
    Gatherer& gatherer() const { return *m_gatherer; }

    void MoveFirst() override;
    bool EOF_Facility() const override;
    void MoveNext_Facility() override;
    std::string Current_Facility() const override;
    bool EOF_Variable() const override;
    void MoveNext_Variable() override;
    std::string currentVariableKey() const override;
    int32_t TotalVariable() const override;
    std::string facilityName(const std::string& key) const override;
    int32_t CollectorID() const override;
    std::string CollectorWriteAsUser() const override;
    double CollectorTimeZoneOffset() const override;
    double InterfaceTimezoneOffset() const override;
    vb::VbDate startdate(const std::string& key) override;
    std::string startOrigin(const std::string& key) const override;
    vb::VbDate enddate(const std::string& key) const override;
    vb::VbDate LockDate(const std::string& key) const override;
    bool ViolatesLockDate(const std::string& key) const override;
    bool LockDateUnreadable(const std::string& key) const override;

  protected:
    std::shared_ptr<Gatherer> m_gatherer;
};

// A facility writer (the target's or the CSV file's) behind the engine's writer interface: opened
// for one facility, its outcome flags read after each write. Each kind passes its own arguments.
template <class Writer> class FacilityValueWriter : public ValueWriter
{
  public:
    FacilityValueWriter(const std::string& facility, vb::VbDate lockDate, bool testMode);
    ~FacilityValueWriter() override;
    WriteOutcome outcome() const override;
    void DestroyConnection() override;

  protected:
    std::unique_ptr<Writer> m_writer;
};

extern template class GathererCatalogue<target::CommonVarGatherer>;
extern template class GathererCatalogue<CommonVarGathererCSV>;
extern template class FacilityValueWriter<target::CommonFacilityWriter>;
extern template class FacilityValueWriter<CommonFacilityWriterCSV>;

} // namespace importing
