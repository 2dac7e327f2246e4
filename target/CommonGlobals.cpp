/*
 * Reads the target connection settings and opens target connections with the matching activity
 * lines. InitTargetConnectionManager fills a ConnectionManager from the KESTDRAV keys and records
 * the database type in TargetDbType, which FormatSqlDate later reads. OpenTargetConnection opens
 * directly in service mode, else through OpenConnectionLogged or OpenConnectionModal, which take
 * their progress window from the factory installed by setConnectionProgressFactory. Errors caught
 * here become "number - description" through ConnectionErrorText, with the password masked.
 */
#include "target/CommonGlobals.h"

#include "foundation/SettingValue.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "target/ConnectionManager.h"
#include "target/Services.h"

namespace target {

// Zero until InitTargetConnectionManager runs; FormatSqlDate gives empty text for it.
int16_t TargetDbType = 0;
std::string LastAuditUserDetected;

namespace {

ConnectionProgressFactory& progressFactory()
{
    // A function-local static, built on first use, so it exists whichever of
    // setConnectionProgressFactory or an opening reaches it first. It starts empty.
    static ConnectionProgressFactory factory;
    return factory;
}

// Opens with the configured string; false with errText on any error.
bool openDirect(platform::db::Connection& cnn, std::string& errText)
{
    try {
        cnn.open();
        return true;
    } catch (const vb::VbError& e) {
        // Only VbError is caught; its text is masked before it reaches errText.
        errText = ConnectionErrorText(e, cnn);
    }
    return false;
}

// Hides and releases the window on every path.
struct ProgressGuard
{
    std::unique_ptr<ConnectionProgress> window;
    ~ProgressGuard()
    {
        // No window when no factory is installed or the factory returned none.
        if (window) {
            window->hide();
        }
    }
};

} // namespace

void setConnectionProgressFactory(ConnectionProgressFactory factory)
{
    progressFactory() = std::move(factory);
}

bool InitTargetConnectionManager(ConnectionManager& cm)
{
    // Whole-number keys go through settingLong with their configured text; the type goes through
    // CInt, so non-numeric text raises the conversion error.
    auto whole = [](const std::string& key) { return foundation::settingLong(key, configText(key)); };
    const int16_t type = foundation::settingValue("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE",
                                                  configText("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE"),
                                                  [](const std::string& t) { return vb::CInt(vb::Variant(t)); });
    const std::string provider = configText("KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER");
    const std::string dataSource = configText("KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE");
    const std::string customizations = configText("KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS");
    const int32_t connectionTimeout = whole("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT");
    const int32_t commandTimeout = whole("KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT");
    const bool ok = cm.Init(type, provider, dataSource, customizations, false, connectionTimeout, commandTimeout);
    // Kept even when Init fails, so FormatSqlDate follows the configured type either way.
    TargetDbType = type;
    return ok;
}

bool OpenTargetConnection(platform::db::Connection& cnn, std::string& errText, bool modal, void* owner)
{
    try {
        if (serviceMode()) {
            return openDirect(cnn, errText);
        }
        return modal ? OpenConnectionModal(cnn, errText, owner) : OpenConnectionLogged(cnn, errText);
    } catch (const vb::VbError& e) {
        errText = ConnectionErrorText(e, cnn);
    }
    return false;
}

std::string TargetConnectionFailureText(const std::string& errText, const ConnectionManager& manager)
{
    return "Error :\n" + errText + "\n\n" + manager.passwordSourceText();
}

std::string ConnectionFailureLine(const std::string& errText)
{
    return "Error : " + errText;
}

std::string ConnectionErrorText(const vb::VbError& e, const platform::db::Connection& cnn)
{
    // Both key spellings are looked up in the connection string, and an empty value is skipped.
    // For example, with PWD=abc, "... with password abc" becomes "... with password ****".
    std::string description = vb::RedactConnectionString(e.description);
    // An echo in free text ("... with password x") has no key to mask by: mask the value itself.
    for (const char* key : {"Password", "PWD"}) {
        const std::string secret = platform::db::oleDbValue(cnn.connectionString(), key);
        if (!secret.empty()) {
            description = vb::Replace(description, secret, "****");
        }
    }
    return std::to_string(e.number) + " - " + description;
}

bool OpenConnectionLogged(platform::db::Connection& cnn, std::string& errText)
{
    logActivity("Connecting to Kest DRAV server '" + cnn.dataSource() + "' ...", 0);
    bool ok = false;
    {
        // The guard's scope ends before the result is logged, so the window is hidden and released
        // first.
        ProgressGuard progress;
        if (progressFactory()) {
            progress.window = progressFactory()();
        }
        if (progress.window) {
            progress.window->showModeless();
        }
        // Lets the window show before the blocking open begins.
        vb::DoEvents();
        // The opening runs off the window thread: the notice paints while the server is silent.
        ok = openDirect(cnn, errText);
    }
    if (ok) {
        logActivity("Connection to Kest DRAV was established.", 0);
    } else if (ConnectionCancelled(errText)) {
        logActivity(CancelledLine, 0);
    } else {
        logActivity("Failed to Connect to Kest DRAV.", 0);
        logActivity(ConnectionFailureLine(errText), 0);
    }
    return ok;
}

bool ConnectionCancelled(const std::string& errText)
{
    // A starts-with test: rfind at position 0 matches only a prefix. The trailing " - " keeps a
    // longer number that shares the leading digits of UserInterrupt from matching.
    return errText.rfind(std::to_string(vb::err::UserInterrupt) + " - ", 0) == 0;
}

bool OpenConnectionModal(platform::db::Connection& cnn, std::string& errText, void* owner)
{
    // Without a factory, or when it gives no window, the modal request falls back to the modeless
    // logged path.
    std::unique_ptr<ConnectionProgress> window = progressFactory() ? progressFactory()() : nullptr;
    if (!window) {
        return OpenConnectionLogged(cnn, errText);
    }
    return window->openModal(cnn, errText, owner);
}

std::string GetAuditUser()
{
    // The detected write-as user takes precedence; it is read on every call, so a change during
    // the run applies to later writes.
    if (!LastAuditUserDetected.empty()) {
        return LastAuditUserDetected;
    }
    // Built once, from the program's product code.
    static const std::string byProgram = "VIA_" + vb::AppInfo::productCode();
    return byProgram;
}

std::string FormatSqlDate(vb::VbDate d)
{
    switch (TargetDbType) {
    // Type 1 gives TO_DATE with a 12-hour clock and an AM/PM marker, in both the text and its
    // format mask; type 2 gives a quoted "yyyy-mm-dd hh:mm:ss" literal.
    case 1:
        return "TO_DATE('" + vb::FormatDate(d, "dd-mmm-yyyy hh:mm:ss AMPM") + "','dd-Mon-yyyy HH:MI:SS AM')";
    case 2:
        return "'" + vb::FormatDate(d, "yyyy-mm-dd hh:mm:ss") + "'";
    default:
        return {};
    }
}

} // namespace target
