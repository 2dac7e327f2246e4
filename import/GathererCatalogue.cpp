/*
 * Adapts two gatherer kinds and two facility writer kinds to the engine's ImportCatalogue and
 * ValueWriter interfaces by forwarding each call to the wrapped object. The catalogue's walk and
 * collector fields go to the gatherer itself. Last-run dates and lock checks go to the gatherer's
 * LookupLastRun object, and variable keys become text through keyText. The writer is created and
 * configured in the constructor, and its flags are read back through outcome. The explicit
 * instantiations at the end supply the four types that the header declares extern, so the template
 * bodies are compiled only here.
 */
#include "import/GathererCatalogue.h"

#include "foundation/vb/Variant.h"
#include "import/CommonFacilityWriterCSV.h"
#include "import/CommonVarGathererCSV.h"
#include "target/CommonFacilityWriter.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"

namespace importing {
namespace {

// Target catalogues key their variables by id in decimal, the CSV list by its row.
std::string keyText(int32_t id)
{
    // The overload is picked by the type that Current_Variable returns; an id of 42 becomes "42".
    return std::to_string(id);
}

std::string keyText(const std::string& row)
{
    return row;
}

} // namespace

template <class Gatherer>
GathererCatalogue<Gatherer>::GathererCatalogue(std::shared_ptr<Gatherer> gatherer)
    : m_gatherer(std::move(gatherer))
{
}

template <class Gatherer> void GathererCatalogue<Gatherer>::MoveFirst()
{
    m_gatherer->MoveFirst();
}

template <class Gatherer> bool GathererCatalogue<Gatherer>::EOF_Facility() const
{
    return m_gatherer->EOF_Facility();
}

template <class Gatherer> void GathererCatalogue<Gatherer>::MoveNext_Facility()
{
    m_gatherer->MoveNext_Facility();
}

template <class Gatherer> std::string GathererCatalogue<Gatherer>::Current_Facility() const
{
    return m_gatherer->Current_Facility();
}

template <class Gatherer> bool GathererCatalogue<Gatherer>::EOF_Variable() const
{
    return m_gatherer->EOF_Variable();
}

template <class Gatherer> void GathererCatalogue<Gatherer>::MoveNext_Variable()
{
    m_gatherer->MoveNext_Variable();
}

template <class Gatherer> std::string GathererCatalogue<Gatherer>::currentVariableKey() const
{
    return keyText(m_gatherer->Current_Variable());
}

template <class Gatherer> int32_t GathererCatalogue<Gatherer>::TotalVariable() const
{
    return m_gatherer->TotalVariable();
}

template <class Gatherer> std::string GathererCatalogue<Gatherer>::facilityName(const std::string& key) const
{
    // Gives empty text when the gatherer has no FacilID2FacilNameHash; otherwise the item stored
    // for the key, made into text by Concat.
    return m_gatherer->FacilID2FacilNameHash ? vb::Concat(m_gatherer->FacilID2FacilNameHash->item(key)) : std::string();
}

template <class Gatherer> int32_t GathererCatalogue<Gatherer>::CollectorID() const
{
    return m_gatherer->CollectorID();
}

template <class Gatherer> std::string GathererCatalogue<Gatherer>::CollectorWriteAsUser() const
{
    return m_gatherer->CollectorWriteAsUser();
}

template <class Gatherer> double GathererCatalogue<Gatherer>::CollectorTimeZoneOffset() const
{
    return m_gatherer->CollectorTimeZoneOffset();
}

template <class Gatherer> double GathererCatalogue<Gatherer>::InterfaceTimezoneOffset() const
{
    return m_gatherer->InterfaceTimezoneOffset();
}

template <class Gatherer> vb::VbDate GathererCatalogue<Gatherer>::startdate(const std::string& key)
{
    // Not const, unlike the other last-run reads, because the interface declares it that way.
    return m_gatherer->LookupLastRun->startdate(key);
}

template <class Gatherer> std::string GathererCatalogue<Gatherer>::startOrigin(const std::string& key) const
{
    return m_gatherer->LookupLastRun->startOrigin(key);
}

template <class Gatherer> vb::VbDate GathererCatalogue<Gatherer>::enddate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->enddate(key);
}

template <class Gatherer> vb::VbDate GathererCatalogue<Gatherer>::LockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDate(key);
}

template <class Gatherer> bool GathererCatalogue<Gatherer>::ViolatesLockDate(const std::string& key) const
{
    return m_gatherer->LookupLastRun->ViolatesLockDate(key);
}

template <class Gatherer> bool GathererCatalogue<Gatherer>::LockDateUnreadable(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LockDateUnreadable(key);
}

template <class Writer>
FacilityValueWriter<Writer>::FacilityValueWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
    : m_writer(std::make_unique<Writer>())
{
    // The facility, lock date and test mode are set before the engine can write through this
    // object.
    m_writer->facilID(facility);
    m_writer->LockDate(lockDate);
    m_writer->TestMode(testMode);
}

// Defaulted here rather than in the header, because the header only forward-declares the writer
// classes and the unique_ptr needs a complete Writer to delete it.
template <class Writer> FacilityValueWriter<Writer>::~FacilityValueWriter() = default;

template <class Writer> WriteOutcome FacilityValueWriter<Writer>::outcome() const
{
    // The four flags are copied in the order of WriteOutcome's fields, so that order must match.
    return {m_writer->PerfromedPhysicalWrite,
            m_writer->PerfromedLogicalWrite,
            m_writer->ApprovalLevelDisabledWrite,
            m_writer->PerfromedWriteDateStamp};
}

template <class Writer> void FacilityValueWriter<Writer>::DestroyConnection()
{
    m_writer->DestroyConnection();
}

// These definitions let files that include only the header use the four types without the template
// bodies.
template class GathererCatalogue<target::CommonVarGatherer>;
template class GathererCatalogue<CommonVarGathererCSV>;
template class FacilityValueWriter<target::CommonFacilityWriter>;
template class FacilityValueWriter<CommonFacilityWriterCSV>;

} // namespace importing
