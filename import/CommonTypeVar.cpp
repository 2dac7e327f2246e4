/*
 * Holds one run's variable records and loads them from each facility's vardesc table. ReadKestDRAV
 * walks the gatherer's facilities and opens one connection per facility through
 * OpenFacilityConnection. For each of that facility's variables, ReadFacilityVariable runs
 * VardescQuery and stores the record built by recordFromRow. Failures go into two maps: one for a
 * facility whose connection would not open, and one for a variable whose row failed to read.
 * missingReason and facilityUnread consult these maps after loading, and every map uses makeKey's
 * key format.
 */
#include "import/CommonTypeVar.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "import/CommonTypeVarRec.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/CommonVarGatherer.h"
#include "target/ConnectionManager.h"

namespace importing {

const char* const CommonTypeVar::VardescQuery =
    "select varid,varnum,name,vartype,units,decplaces,description,scadatag,statistic,scalefactor,"
    "SOURCE_CNN_APPROVAL,DEADBAND,FILTERTAG,FILTEROP,FILTERVAL,HIGHRANGE,INTERFACETYPE,LOWRANGE,STARTTIME,"
    "STOPTIME from vardesc where varid=?";

CommonTypeVar::CommonTypeVar() = default;
CommonTypeVar::~CommonTypeVar() = default;

// Only the facility is upper-cased: facility "plant1" with id 42 gives "PLANT1~42".
std::string CommonTypeVar::makeKey(const std::string& facilID, const std::string& key)
{
    // A CSV row keeps its case: rows that differ only in case are two variables.
    return vb::UCase(facilID) + "~" + key;
}

bool CommonTypeVar::add(const std::string& facilID, const std::string& key, std::shared_ptr<CommonTypeVarRec> record)
{
    // On a duplicate key, emplace keeps the record already stored and reports false.
    return m_records.emplace(makeKey(facilID, key), std::move(record)).second;
}

bool CommonTypeVar::contains(const std::string& facilID, const std::string& key) const
{
    return m_records.count(makeKey(facilID, key)) > 0;
}

// The failure maps are emptied together with the records, so reasons from an earlier load cannot
// describe this one.
void CommonTypeVar::clear(size_t expected)
{
    m_facilityFailures.clear();
    m_recordFailures.clear();
    m_records.clear();
    // Room is reserved for twice the expected count, and 0 reserves nothing.
    m_records.reserve(expected * 2);
}

std::shared_ptr<CommonTypeVarRec> CommonTypeVar::find(const std::string& facilID, const std::string& key) const
{
    const auto it = m_records.find(makeKey(facilID, key));
    // Null means no record; missingReason tells why.
    return it == m_records.end() ? nullptr : it->second;
}

std::string CommonTypeVar::missingReason(const std::string& facilID, const std::string& key) const
{
    // The facility's own line gave the driver's reason once; each of its variables only points to it.
    if (m_facilityFailures.count(vb::UCase(facilID)) > 0) {
        // A facility failure takes precedence over any failure of the variable itself.
        return "the variables of its facility could not be read";
    }
    if (const auto it = m_recordFailures.find(makeKey(facilID, key)); it != m_recordFailures.end()) {
        return "its record could not be read (" + it->second + ")";
    }
    // Neither map knows the key, so the query ran but found no row.
    return "it has no record in its facility's variable table";
}

bool CommonTypeVar::facilityUnread(const std::string& facilID) const
{
    return m_facilityFailures.count(vb::UCase(facilID)) > 0;
}

std::shared_ptr<CommonTypeVarRec> CommonTypeVar::GetVarRecord(const std::string& facilID, int32_t VarId) const
{
    // The id becomes decimal text, the same form ReadFacilityVariable stores it under.
    return find(facilID, std::to_string(VarId));
}

std::shared_ptr<CommonTypeVarRec> CommonTypeVar::GetVarRecordCSV(const std::string& facilID,
                                                                 const std::string& VarData) const
{
    return find(facilID, VarData);
}

bool CommonTypeVar::ReadKestDRAV(target::CommonVarGatherer& myVarGatgerer)
{
    // trap runs the body; if it raises, the handler logs the error and the load as a whole reports
    // failure.
    return vb::trap(
        [&] {
            // A negative total is treated as 0 before the conversion to size_t.
            clear(static_cast<size_t>(std::max(0, myVarGatgerer.TotalVariable())));
            for (myVarGatgerer.MoveFirst(); !myVarGatgerer.EOF_Facility(); myVarGatgerer.MoveNext_Facility()) {
                const std::string facility = myVarGatgerer.Current_Facility();
                platform::db::Connection cnn;
                // The reason is already recorded, so the facility's variables are skipped and get
                // no records.
                if (!OpenFacilityConnection(facility, cnn)) {
                    continue;
                }
                for (; !myVarGatgerer.EOF_Variable(); myVarGatgerer.MoveNext_Variable()) {
                    ReadFacilityVariable(facility, myVarGatgerer.Current_Variable(), cnn);
                }
                // One connection serves every variable of the facility and is closed only after
                // the last one.
                cnn.close();
            }
        },
        [](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog("ReadKestDRAV: Error " + std::to_string(number) + " - " + description, 0);
        });
}

bool CommonTypeVar::OpenFacilityConnection(const std::string& facility, platform::db::Connection& cnn)
{
    // Its variables get no record: the run names each of them as failed and keeps the last run back.
    const auto refused = [&](const std::string& reason) {
        // A later failure for the same facility replaces the earlier reason.
        m_facilityFailures[vb::UCase(facility)] = reason;
        foundation::LogActivity("Unable to read the variables of facility '" + facility + "' from Kest DRAV: " + reason,
                                0);
    };
    target::ConnectionManager manager;
    if (!target::InitTargetConnectionManager(manager)) {
        // The user sees a message box, and the same text is also recorded as the facility's
        // reason.
        foundation::AppMsgBox().NvxMsgBox(vb::Variant("Unable to init Kest DRAV Connection Manager"),
                                          foundation::NVXmsgBoxHandler::vbExclamation);
        refused("Unable to init Kest DRAV Connection Manager");
        return false;
    }
    manager.ConfigCnn4FACILITY(cnn, facility);
    try {
        // The connection string prepared for the facility is opened with empty user and password
        // arguments.
        cnn.open(cnn.connectionString(), "", "");
    } catch (const vb::VbError& e) {
        // The driver's error text becomes the facility's reason, and the connection's errors are
        // cleared before returning.
        refused(target::ConnectionErrorText(e, cnn));
        cnn.clearErrors();
        return false;
    }
    return true;
}

std::shared_ptr<CommonTypeVarRec>
CommonTypeVar::recordFromRow(platform::db::Recordset& rs, const std::string& facilID, int32_t VarId)
{
    auto rec = std::make_shared<CommonTypeVarRec>();
    // The type code is set first because StartTime and StopTime below read the slot length from
    // it.
    rec->Vartype(vb::Concat(rs.value("vartype")));
    rec->id(VarId);
    const vb::Variant approval = rs.value("SOURCE_CNN_APPROVAL");
    const std::string approvalText = vb::Concat(approval);
    // Null or non-numeric approval gives 0; otherwise the text becomes a whole number clamped to
    // 32 bits.
    rec->DataApproval(!approval.isNull() && vb::isNumericText(approvalText)
                          ? static_cast<int32_t>(vb::ToWholeClamped(approvalText, INT32_MIN, INT32_MAX, 0))
                          : 0);
    rec->DeadBand(rs.value("DEADBAND"));
    rec->DecPlaces(rs.value("decplaces"));
    rec->Desc(rs.value("description"));
    rec->facilID(facilID);
    rec->FilterOperand(rs.value("FILTEROP"));
    rec->FilterTag(rs.value("FILTERTAG"));
    rec->FilterValue(rs.value("FILTERVAL"));
    rec->HighRangeFilter(rs.value("HIGHRANGE"));
    // The interface type is set before StopTime, which adds a day for daily records of interface
    // type 1.
    rec->InterfaceType(rs.value("INTERFACETYPE"));
    rec->LowRangeFilter(rs.value("LOWRANGE"));
    rec->Name(rs.value("name"));
    rec->Number(rs.value("varnum"));
    rec->ScadaFactor(rs.value("scalefactor"));
    rec->ScadaStat(rs.value("statistic"));
    rec->ScadaTag(rs.value("scadatag"));
    rec->StartTime(rs.value("STARTTIME"));
    rec->StopTime(rs.value("STOPTIME"));
    rec->Units(rs.value("units"));
    return rec;
}

void CommonTypeVar::ReadFacilityVariable(const std::string& facility, int32_t varid, platform::db::Connection& cnn)
{
    const std::string key = std::to_string(varid);
    // A variable id listed twice for a facility is read only once.
    if (contains(facility, key)) {
        return;
    }
    vb::trap(
        [&] {
            platform::db::Recordset rs;
            // The id is bound as the query's only parameter, using a static, read-only cursor.
            rs.open(VardescQuery,
                    cnn,
                    {vb::Variant(varid)},
                    platform::db::CursorType::Static,
                    platform::db::LockType::ReadOnly);
            // No row leaves no record and no failure entry, so missingReason reports that the
            // record is missing.
            if (!rs.eof()) {
                add(facility, key, recordFromRow(rs, facility, varid));
            }
            rs.close();
        },
        [&](int32_t number, const std::string& description) {
            // The reason is keyed the same way as the record would have been, so missingReason can
            // find it.
            m_recordFailures[makeKey(facility, key)] = "Error " + std::to_string(number) + " - " + description;
            foundation::LogActivity("Error in Sub ExpandVaridToRecord(VarId = " + key + "): Error " +
                                        std::to_string(number) + "  " + description,
                                    0);
        });
}

} // namespace importing
