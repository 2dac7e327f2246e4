/*
 * Gives the import engine the target's view of its variables and writes: the catalogue answers
 * from the gatherer's unread-facility list and its LookupLastRun object, and the writer forwards
 * each value to the facility writer and reports how the last write went. targetLastRunReached is
 * separate from both; it opens its own root connection to read the stored last run of one
 * facility. The writer's answers, refused, heldUp and lastError describe only the most recent
 * write, so they are meaningful only after a call to write.
 */
#include "import/TargetCatalogue.h"

#include <algorithm>

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CommonTypeVarRec.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/CommonFacilityWriter.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"

namespace importing {

void TargetCatalogue::ImportedFrom(const std::string& key, vb::VbDate from)
{
    m_gatherer->LookupLastRun->ImportedFrom(key, from);
}

bool TargetCatalogue::PersistLastRunDate(int32_t interfaceId, const std::string& key, vb::VbDate lastRun)
{
    return m_gatherer->LookupLastRun->PersistLastRunDate(interfaceId, key, lastRun);
}

bool TargetCatalogue::everyFacilityListed() const
{
    // A facility counts as listed unless an unread one still owes slots, so an empty unread list
    // gives true.
    return !m_gatherer->UnreadFacilityOwesSlots();
}

bool TargetCatalogue::VariablesUnlisted(const std::string& key) const
{
    const std::vector<std::string>& unread = m_gatherer->UnreadFacilities();
    // The key is upper-cased before the exact comparison, so "plant1" matches an entry "PLANT1";
    // an entry not stored in upper case would never match.
    return std::find(unread.begin(), unread.end(), vb::UCase(key)) != unread.end();
}

bool TargetCatalogue::LastRunUnread(const std::string& key) const
{
    return m_gatherer->LookupLastRun->LastRunUnread(key);
}

bool targetLastRunReached(int32_t collector, const std::string& facility, vb::VbDate date)
{
    target::ConnectionManager manager;
    // A connection manager that fails to initialise raises a VbError rather than returning false,
    // as the header promises.
    if (!target::InitTargetConnectionManager(manager)) {
        vb::raiseError(vb::err::InvalidProcedureCall, "Unable to init Kest DRAV Connection Manager");
    }
    platform::db::Connection cnn;
    // The connection is configured for the root database before it is opened; the facility table
    // of runs lives there.
    manager.ConfigCnn4NVXROOT(cnn);
    cnn.open();
    platform::db::Recordset rs;
    // Both values are bound as parameters, and the cursor is static and read-only because only the
    // first row is read.
    rs.open("Select LASTRUN from g2_server_run where interface_id = ? and filename = ?",
            cnn,
            {vb::Variant(collector), vb::Variant(facility)},
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    // No row means the facility has no stored run, so the answer is false. Dates compare in whole
    // seconds: LASTRUN 10:00:00 against date 10:00:00 gives true.
    return !rs.eof() && vb::toSeconds(vb::CDate(rs.value(0))) >= vb::toSeconds(date);
}

bool TargetValueWriter::write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text)
{
    // The record supplies the variable type, its ID and its data-approval flag; the date, value
    // and text come from the engine.
    return m_writer->WriteToKestDRAV(record.gVarType(), record.gID(), date, value, text, record.gDataApproval());
}

bool TargetValueWriter::answers()
{
    return m_writer->LastWriteReachedTarget();
}

bool TargetValueWriter::refused()
{
    return m_writer->LastWriteRefused();
}

bool TargetValueWriter::heldUp()
{
    return m_writer->LastWriteHeldUp();
}

std::string TargetValueWriter::lastError() const
{
    return m_writer->LastWriteError();
}

} // namespace importing
