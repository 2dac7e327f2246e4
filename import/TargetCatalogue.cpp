#include "import/TargetCatalogue.h"

#include "import/CommonTypeVarRec.h"
#include "target/CommonFacilityWriter.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"

namespace importing {

bool TargetCatalogue::PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun)
{
    return m_gatherer->LookupLastRun->PersistLastRunDate(interfaceId, key, lastRun);
}

bool TargetValueWriter::write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text)
{
    return m_writer->WriteToKestDRAV(record.gVarType(), record.gID(), date, value, text, record.gDataApproval());
}

} // namespace importing
