/*
 * Reads from the target what the interactive pickers show: a collector time zone's name, on a
 * short-lived root connection, and variable rows, through one facility connection at a time.
 * VariableDetailsReader creates its connection manager on the first openFacility and keeps it for
 * every later facility. openFacility must succeed before ReadVarRec returns anything. close, which
 * the destructor and each openFacility also run, drops the facility connection. Read failures come
 * back as an empty name or as no details, not as raised errors.
 */
#include "import/PickerLookups.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "import/CommonGlobals.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/ServerTime.h"
#include "target/VarTypeFunctions.h"

namespace importing {
namespace {

using platform::db::CursorType;
using platform::db::LockType;

std::string text(const vb::Variant& v)
{
    return vb::Concat(v);
}

} // namespace

std::string CollectorTimeZoneName(int32_t collectorTimeZoneId)
{
    std::string name;
    // vb::trap runs the body and passes any raised error's number and description to the second
    // lambda, which logs them at level 0 instead of raising; name then holds whatever was read
    // before the error.
    vb::trap(
        [&] {
            platform::db::Connection root;
            if (!OpenRootConnection(root)) {
                return;
            }
            platform::db::Recordset rs;
            rs.open("SELECT TIMEZONENAME FROM NVXTIMEZONE WHERE  (NVXTIMEZONEID = ?)",
                    root,
                    {vb::Variant(collectorTimeZoneId)},
                    CursorType::Static,
                    LockType::ReadOnly);
            if (!rs.eof()) {
                name = vb::Trim(text(rs.value(0)));
            }
            rs.close();
            // SyncServerTime uses this connection while it is still open, so it must come before
            // root.close().
            target::SyncServerTime(root);
            root.close();
        },
        [](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog(
                "CollectorTimeZoneName: Error " + std::to_string(number) + " - " + description, 0);
        });
    return name;
}

VariableDetailsReader::VariableDetailsReader() = default;

VariableDetailsReader::~VariableDetailsReader()
{
    close();
}

bool VariableDetailsReader::openFacility(const std::string& facilityKey)
{
    // The previous facility's connection is dropped first, so after a failed open no earlier
    // facility stays readable.
    close();
    // Once the manager has failed to initialise, every later call returns false at once, so the
    // operator sees the message only once per reader.
    if (m_managerFailed) {
        return false;
    }
    if (!m_manager) {
        auto manager = std::make_unique<target::ConnectionManager>();
        bool ready = false;
        // Errors raised by the initialisation are swallowed and ready stays false; the manager is
        // kept only when it succeeded.
        vb::trap([&] { ready = target::InitTargetConnectionManager(*manager); }, [](int32_t, const std::string&) {});
        if (!ready) {
            m_managerFailed = true;
            foundation::AppMsgBox().NvxMsgBox(vb::Variant("Unable to init Kest DRAV Connection Manager"),
                                              foundation::NVXmsgBoxHandler::vbExclamation);
            return false;
        }
        m_manager = std::move(manager);
    }
    auto cnn = std::make_unique<platform::db::Connection>();
    m_manager->ConfigCnn4FACILITY(*cnn, facilityKey);
    try {
        // The user and password are passed empty, so the connection string set by
        // ConfigCnn4FACILITY is all that is given. A failed open leaves m_cnn null, and ReadVarRec
        // then returns nothing.
        cnn->open(cnn->connectionString(), "", "");
    } catch (const vb::VbError&) {
        return false;
    }
    m_cnn = std::move(cnn);
    return true;
}

std::optional<VariableDetails> VariableDetailsReader::ReadVarRec(int32_t varid)
{
    if (!m_cnn) {
        return std::nullopt;
    }
    try {
        platform::db::Recordset rs;
        // Prepared once per connection and re-executed with each id.
        rs.open("select varnum,name,vartype,units,decplaces,description,scadatag,statistic,scalefactor,LOCID "
                "FROM VarDesc where varid=?",
                *m_cnn,
                {vb::Variant(varid)},
                CursorType::Static,
                LockType::ReadOnly);
        if (rs.eof()) {
            return std::nullopt;
        }
        foundation::LogActivity("In ReadVarRec", 9);
        VariableDetails d;
        d.number = vb::CLng(rs.value("varnum"));
        d.name = text(rs.value("name"));
        d.units = text(rs.value("units"));
        const std::string vartype = text(rs.value("vartype"));
        d.intervalName = target::VarTypeFunctions::VT_GetIntervalName(vartype);
        d.typeName = target::VarTypeFunctions::VT_GetTypeName(vartype);
        const vb::Variant& decplaces = rs.value("decplaces");
        // A non-numeric decplaces, such as Null, shows as "0"; a stored 2 shows as "2", and 9999
        // shows as "Not Fixed".
        d.decPlaces = vb::IsNumeric(decplaces) ? text(decplaces) : "0";
        if (d.decPlaces == "9999") {
            d.decPlaces = "Not Fixed";
        }
        d.description = text(rs.value("description"));
        d.scadaTag = text(rs.value("scadatag"));
        d.statistic = text(rs.value("statistic"));
        const vb::Variant& factor = rs.value("scalefactor");
        // Without a numeric scalefactor the factor is 1, the same as the struct's default.
        d.scaleFactor = vb::IsNumeric(factor) ? vb::CDbl(factor) : 1;
        foundation::LogActivity("About to set LocPath", 9);
        d.location = text(rs.value("LOCID"));
        return d;
    } catch (const vb::VbError&) {
        return std::nullopt;
    }
}

void VariableDetailsReader::close()
{
    if (m_cnn) {
        try {
            m_cnn->close();
        } catch (const vb::VbError&) {
            // A connection that fails to close is dropped all the same.
        }
        m_cnn.reset();
    }
}

} // namespace importing
