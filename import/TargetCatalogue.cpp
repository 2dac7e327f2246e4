#include "import/TargetCatalogue.h"

#include "foundation/vb/Variant.h"
#include "import/CommonTypeVarRec.h"
#include "target/CommonFacilityWriter.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"

namespace importing {

TargetCatalogue::TargetCatalogue(std::shared_ptr<target::CommonVarGatherer> gatherer)
    : m_gatherer(std::move(gatherer))
{
}

void TargetCatalogue::MoveFirst()
{
    m_gatherer->MoveFirst();
}

bool TargetCatalogue::EOF_Facility() const
{
    return m_gatherer->EOF_Facility();
}

void TargetCatalogue::MoveNext_Facility()
{
    m_gatherer->MoveNext_Facility();
}

std::string TargetCatalogue::Current_Facility() const
{
    return m_gatherer->Current_Facility();
}

bool TargetCatalogue::EOF_Variable() const
{
    return m_gatherer->EOF_Variable();
}

void TargetCatalogue::MoveNext_Variable()
{
    m_gatherer->MoveNext_Variable();
}

std::string TargetCatalogue::currentVariableKey() const
{
    return std::to_string(m_gatherer->Current_Variable());
}

int32_t TargetCatalogue::TotalVariable() const
{
    return m_gatherer->TotalVariable();
}

std::string TargetCatalogue::facilityName(const std::string& key) const
{
    return vb::Concat(m_gatherer->FacilID2FacilNameHash->item(key));
}

int32_t TargetCatalogue::CollectorID() const
{
    return m_gatherer->CollectorID();
}

std::string TargetCatalogue::CollectorWriteAsUser() const
{
    return m_gatherer->CollectorWriteAsUser();
}

double TargetCatalogue::CollectorTimeZoneOffset() const
{
    return m_gatherer->CollectorTimeZoneOffset();
}

double TargetCatalogue::InterfaceTimezoneOffset() const
{
    return m_gatherer->InterfaceTimezoneOffset();
}

vb::VbDate TargetCatalogue::startdate(const std::string& key)
{
    return m_gatherer->LookupLastRun->startdate(key);
}

vb::VbDate TargetCatalogue::enddate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->enddate(key);
}

vb::VbDate TargetCatalogue::LockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDate(key);
}

bool TargetCatalogue::ViolatesLockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->ViolatesLockDate(key);
}

bool TargetCatalogue::LockDateUnreadable(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDateUnreadable(key);
}

bool TargetCatalogue::PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun)
{
    return m_gatherer->LookupLastRun->PersistLastRunDate(interfaceId, key, lastRun);
}

TargetValueWriter::TargetValueWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
    : m_writer(std::make_unique<target::CommonFacilityWriter>())
{
    m_writer->facilID(facility);
    m_writer->LockDate(lockDate);
    m_writer->TestMode(testMode);
}

TargetValueWriter::~TargetValueWriter() = default;

bool TargetValueWriter::write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text)
{
    return m_writer->WriteToKestDRAV(record.gVarType(), record.gID(), date, value, text, record.gDataApproval());
}

WriteOutcome TargetValueWriter::outcome() const
{
    WriteOutcome o;
    o.physical = m_writer->PerfromedPhysicalWrite;
    o.logical = m_writer->PerfromedLogicalWrite;
    o.refused = m_writer->ApprovalLevelDisabledWrite;
    o.dateStamp = m_writer->PerfromedWriteDateStamp;
    return o;
}

void TargetValueWriter::DestroyConnection()
{
    m_writer->DestroyConnection();
}

} // namespace importing
