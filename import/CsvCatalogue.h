#pragma once

#include <memory>

#include "import/ImportInterfaces.h"

namespace importing {

class CommonVarGathererCSV;
class CommonFacilityWriterCSV;

// The CSV variable list with its last-run object, as the engine walks it.
class CsvCatalogue : public ImportCatalogue
{
  public:
    explicit CsvCatalogue(std::shared_ptr<CommonVarGathererCSV> gatherer);
    CommonVarGathererCSV& gatherer() const { return *m_gatherer; }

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
    vb::VbDate enddate(const std::string& key) const override;
    vb::VbDate LockDate(const std::string& key) const override;
    bool ViolatesLockDate(const std::string& key) const override;
    bool LockDateUnreadable(const std::string& key) const override;
    // A list's end dates go to the configuration, never to the target: always false.
    bool PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun) override;

  private:
    std::shared_ptr<CommonVarGathererCSV> m_gatherer;
};

// The CSV writer behind the engine's writer interface: the variable's source tag, stop-time minutes
// and statistic travel with every value.
class CsvValueWriter : public ValueWriter
{
  public:
    CsvValueWriter(const std::string& facility, vb::VbDate lockDate, bool testMode);
    ~CsvValueWriter() override;
    bool write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text) override;
    WriteOutcome outcome() const override;
    void DestroyConnection() override;

  private:
    std::unique_ptr<CommonFacilityWriterCSV> m_writer;
};

} // namespace importing
