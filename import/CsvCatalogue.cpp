#include "import/CsvCatalogue.h"

#include "foundation/vb/Variant.h"
#include "import/CommonFacilityWriterCSV.h"
#include "import/CommonTypeVarRec.h"
#include "import/CommonVarGathererCSV.h"

namespace importing {

CsvCatalogue::CsvCatalogue(std::shared_ptr<CommonVarGathererCSV> gatherer)
    : m_gatherer(std::move(gatherer))
{
}

void CsvCatalogue::MoveFirst()
{
    m_gatherer->MoveFirst();
}

bool CsvCatalogue::EOF_Facility() const
{
    return m_gatherer->EOF_Facility();
}

void CsvCatalogue::MoveNext_Facility()
{
    m_gatherer->MoveNext_Facility();
}

std::string CsvCatalogue::Current_Facility() const
{
    return m_gatherer->Current_Facility();
}

bool CsvCatalogue::EOF_Variable() const
{
    return m_gatherer->EOF_Variable();
}

void CsvCatalogue::MoveNext_Variable()
{
    m_gatherer->MoveNext_Variable();
}

std::string CsvCatalogue::currentVariableKey() const
{
    return m_gatherer->Current_Variable();
}

int32_t CsvCatalogue::TotalVariable() const
{
    return m_gatherer->TotalVariable();
}

std::string CsvCatalogue::facilityName(const std::string& key) const
{
    return m_gatherer->FacilID2FacilNameHash ? vb::Concat(m_gatherer->FacilID2FacilNameHash->item(key)) : std::string();
}

int32_t CsvCatalogue::CollectorID() const
{
    return m_gatherer->CollectorID();
}

std::string CsvCatalogue::CollectorWriteAsUser() const
{
    return m_gatherer->CollectorWriteAsUser();
}

double CsvCatalogue::CollectorTimeZoneOffset() const
{
    return m_gatherer->CollectorTimeZoneOffset();
}

double CsvCatalogue::InterfaceTimezoneOffset() const
{
    return m_gatherer->InterfaceTimezoneOffset();
}

vb::VbDate CsvCatalogue::startdate(const std::string& key)
{
    return m_gatherer->LookupLastRun->startdate(key);
}

vb::VbDate CsvCatalogue::enddate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->enddate(key);
}

vb::VbDate CsvCatalogue::LockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDate(key);
}

bool CsvCatalogue::ViolatesLockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->ViolatesLockDate(key);
}

bool CsvCatalogue::LockDateUnreadable(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDateUnreadable(key);
}

bool CsvCatalogue::PersistLastRunDate(int32_t, const std::string&, vb::VbDate)
{
    return false;
}

CsvValueWriter::CsvValueWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
    : m_writer(std::make_unique<CommonFacilityWriterCSV>())
{
    m_writer->facilID(facility);
    m_writer->LockDate(lockDate);
    m_writer->TestMode(testMode);
}

CsvValueWriter::~CsvValueWriter() = default;

bool CsvValueWriter::write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text)
{
    return m_writer->WriteToKestDRAV(record.gVarType(),
                                     record.gID(),
                                     date,
                                     value,
                                     text,
                                     record.gDataApproval(),
                                     nullptr,
                                     record.gScadaTag(),
                                     record.gStopTimeMinutes(),
                                     record.gScadaStat(),
                                     vb::VbDate());
}

WriteOutcome CsvValueWriter::outcome() const
{
    return {m_writer->PerfromedPhysicalWrite,
            m_writer->PerfromedLogicalWrite,
            m_writer->ApprovalLevelDisabledWrite,
            m_writer->PerfromedWriteDateStamp};
}

void CsvValueWriter::DestroyConnection()
{
    m_writer->DestroyConnection();
}

} // namespace importing
