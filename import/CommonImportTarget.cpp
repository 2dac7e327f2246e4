// The target run's hooks of the import engine.
#include "import/CommonImport.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/NumberText.h"
#include "import/CommonTypeVarRec.h"
#include "import/TargetCatalogue.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/VarTypeFunctions.h"

namespace importing {

using namespace target::VarTypeFunctions;

bool CommonImport::loadRecords(ImportCatalogue& catalogue)
{
    // Any catalogue that is not a TargetCatalogue makes loading fail.
    auto* targetCatalogue = dynamic_cast<TargetCatalogue*>(&catalogue);
    return targetCatalogue && m_records.ReadKestDRAV(targetCatalogue->gatherer());
}

// The key text is turned into a whole number clamped to the int32 range before the lookup.
std::shared_ptr<CommonTypeVarRec> CommonImport::recordFor(const std::string& facility, const std::string& variableKey)
{
    // Target catalogues key their variables by id in decimal.
    return m_records.GetVarRecord(facility,
                                  static_cast<int32_t>(vb::ToWholeClamped(variableKey, INT32_MIN, INT32_MAX, 0)));
}

std::unique_ptr<ValueWriter> CommonImport::createWriter(const std::string& facility, vb::VbDate lockDate, bool testMode)
{
    return std::make_unique<TargetValueWriter>(facility, lockDate, testMode);
}

bool CommonImport::storeLastRun(ImportCatalogue& catalogue, const std::string& facility, vb::VbDate end)
{
    // An interactive run stores no last-run date and reports success.
    if (!foundation::ServiceMode()) {
        return true;
    }
    if (!catalogue.PersistLastRunDate(catalogue.CollectorID(), facility, end)) {
        foundation::LogActivity("WARNING : Unable to persist Last Run Date " + vb::LogDateText(end), 0);
        return false;
    }
    return true;
}

bool CommonImport::WasPreviouslyWritten(const CommonTypeVarRec& record, vb::VbDate& date)
{
    // The date is normalised in place: whole days for daily types, otherwise truncated to the
    // type's time increment. The caller sees the value that was checked.
    date = VT_IsDaily(record.gVarType()) ? vb::dateOnly(date) : VT_TruncateToTimeIncrement(date, record.gVarType());
    bool written = false;
    vb::trap(
        [&] {
            // One connection is kept per facility and reopened only when the facility changes or
            // an error has dropped it.
            if (!m_checkConnection || m_checkFacility != record.gFacilID()) {
                m_checkConnection.reset();
                target::ConnectionManager manager;
                // If the manager cannot start, the lambda returns early and the check reports the
                // slot as not written.
                if (!target::InitTargetConnectionManager(manager)) {
                    return;
                }
                auto cnn = std::make_unique<platform::db::Connection>();
                manager.ConfigCnn4FACILITY(*cnn, record.gFacilID());
                cnn->open(cnn->connectionString(), "", "");
                m_checkConnection = std::move(cnn);
                m_checkFacility = record.gFacilID();
            }
            // Prepared once on this connection and re-executed for every slot.
            platform::db::Recordset rs;
            rs.open("Select VARID from " + VT_GetDataTableName(record.gVarType()) + " WHERE VARID = ? AND DATESTAMP= ?",
                    *m_checkConnection,
                    {vb::Variant(record.gID()), vb::Variant(date)},
                    platform::db::CursorType::Static,
                    platform::db::LockType::ReadOnly);
            written = !rs.eof();
            rs.close();
        },
        [&](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog("IsDataWritten: " + std::to_string(number) + "-" + description, 9);
            // The connection is dropped on error, so the next check opens a fresh one, and written
            // stays false.
            m_checkConnection.reset();
        });
    return written;
}

void CommonImport::facilityFinished()
{
    // Dropping the cache at the end of a facility means the next facility's first check opens its
    // own connection.
    m_checkConnection.reset();
    m_checkFacility.clear();
}

} // namespace importing
