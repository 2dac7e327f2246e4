#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/VbDate.h"

namespace vb {
struct VbError;
}

namespace platform::db {
class Connection;
}

namespace target {

class ConnectionManager;

// The configured target database type (1 Oracle, 2 SQL Server), kept by every InitTargetConnectionManager.
extern int16_t TargetDbType;
// The collector's write-as user of the current run; set by the import engines, empty when none.
extern std::string LastAuditUserDetected;

// The window shown while a target connection opens. The interactive program installs a factory;
// without one (service mode, tests) connections open directly.
class ConnectionProgress
{
  public:
    virtual ~ConnectionProgress() = default;
    // Shown without owner while the caller opens the connection; only displays.
    virtual void showModeless() = 0;
    virtual void hide() = 0;
    // Shown modally over the owner; opens the connection itself on activation. Returns its success flag
    // and sets errText to "number - description" on failure.
    virtual bool openModal(platform::db::Connection& cnn, std::string& errText, void* owner) = 0;
};
using ConnectionProgressFactory = std::function<std::unique_ptr<ConnectionProgress>()>;
void setConnectionProgressFactory(ConnectionProgressFactory factory);

// Fills the manager from the KESTDRAV connection keys; the result of its Init. A non-numeric type or
// time-out raises the conversion error.
bool InitTargetConnectionManager(ConnectionManager& cm);

// Opens a configured connection: directly in service mode, else with activity lines and the progress
// window. Never throws; on failure errText is "number - description".
bool OpenTargetConnection(platform::db::Connection& cnn,
                          std::string& errText,
                          bool modal = false,
                          void* owner = nullptr);
// The operator's message for a connection of manager that could not be opened: the driver's reason,
// then where the password came from (a missing password file is the usual cause of a refused login).
std::string TargetConnectionFailureText(const std::string& errText, const ConnectionManager& manager);
// "number - description" of a failed opening, with the connection's password masked: some drivers
// echo the connection string in their messages.
std::string ConnectionErrorText(const vb::VbError& e, const platform::db::Connection& cnn);
// The activity line that follows "Failed to Connect to Kest DRAV.": the driver's reason, already masked.
std::string ConnectionFailureLine(const std::string& errText);

// The activity line of an opening the operator called off (Cancel in the progress window), said in place
// of "Failed to Connect to Kest DRAV.".
inline const std::string CancelledLine = foundation::NVXmsgBoxHandler::calledOffText("Connecting to Kest DRAV");
// Whether errText of a failed opening says the operator called it off: nothing failed, nothing to report.
bool ConnectionCancelled(const std::string& errText);

bool OpenConnectionLogged(platform::db::Connection& cnn, std::string& errText);
bool OpenConnectionModal(platform::db::Connection& cnn, std::string& errText, void* owner);

// The user every target write records: the collector's write-as user, else "VIA_V58237".
std::string GetAuditUser();

// The date as an SQL literal of the target database type; empty for an unknown type.
std::string FormatSqlDate(vb::VbDate d);

} // namespace target
