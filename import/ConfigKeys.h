#pragma once

#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace foundation {
class NVXConfiguration;
}

namespace importing {

// One key of the run-control sections: path, default and what it means.
struct ConfigKey
{
    std::string path;
    std::string defaultValue;
    std::string description;
};

// Every key of the OPTIONS, SOURCE, TARGET, KESTDRAV and CSV sections in declaration order. Three
// defaults depend on the moment of start-up: DEFAULT_LAST_RUN (yesterday 00:00:00), FIX_STARTDATE
// (now minus one day) and FIX_ENDDATE (now), all "MM-dd-yyyy HH:mm:ss".
std::vector<ConfigKey> runControlKeys(vb::VbDate now);

// Declares the keys above with their defaults.
void defineRunControlKeys(foundation::NVXConfiguration& config, vb::VbDate now);

// The date text of the configuration ("MM-dd-yyyy HH:mm:ss").
std::string configDateText(vb::VbDate d);
// OPTIONS\AUTOMATED_IMPORT\DEFAULT_LAST_RUN as the service reads it (vb::CDate: month-first and ISO
// dates, a serial number); raises 13 for a text that is none of these. The schedule form reads it
// the same way, so it shows every date the service runs with.
vb::VbDate defaultLastRunDate(const std::string& text);

// A protection switch (configuration password, encryption, interactive login) is on when its text,
// trimmed, reads "YES" in any case. Every reader uses this, so a form never shows protection that a
// save or a run ignores.
bool protectionSwitchOn(const char* key);

// Key paths read in more than one place.
namespace key {
inline constexpr const char* LogVerbosity = "OPTIONS\\LOG_VERBOSITY";
inline constexpr const char* KeepLogsFor = "OPTIONS\\KEEP_LOGS_FOR";
inline constexpr const char* EncryptProtectConfig = "OPTIONS\\ENCRYPT_PROTECT_CONFIG";
inline constexpr const char* PasswordProtectConfig = "OPTIONS\\PASSWORD_PROTECT_CONFIG";
inline constexpr const char* PasswordProtectConfigPassword = "OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD";
inline constexpr const char* PasswordProtectInteractiveImport = "OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT";
inline constexpr const char* DontOverwriteDrav = "OPTIONS\\DONT_OVERWRITE_DRAV";
inline constexpr const char* AppPathToCaption = "OPTIONS\\APP_PATH_TO_CAPTION";
inline constexpr const char* InstanceServiceName = "OPTIONS\\INSTANCE_SERVICE_NAME";
inline constexpr const char* RefreshStatusSeconds = "OPTIONS\\REFRESH_STATUS_SECONDS";
inline constexpr const char* RefreshLogSeconds = "OPTIONS\\REFRESH_LOG_SECONDS";
inline constexpr const char* RefreshLogSize = "OPTIONS\\REFRESH_LOGSIZE";
inline constexpr const char* Hourly = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY";
inline constexpr const char* HourlyMinute = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE";
inline constexpr const char* Minutely = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY";
inline constexpr const char* MinutelyMinute = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE";
inline constexpr const char* Daily = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY";
inline constexpr const char* DailyHour = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR";
inline constexpr const char* DailyMinute = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE";
inline constexpr const char* DefaultLastRun = "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN";
inline constexpr const char* CsvLineRetry = "OPTIONS\\AUTOMATED_IMPORT\\CSV_LINE_RETRY";
inline constexpr const char* VariableRetry = "OPTIONS\\AUTOMATED_IMPORT\\VARIABLE_RETRY";
inline constexpr const char* SubmitCalcRequest = "OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST";
inline constexpr const char* RealOperationMode = "OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE";
inline constexpr const char* StartDateShiftMinute = "OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE";
inline constexpr const char* Throttle = "OPTIONS\\PERFORMANCE\\THROTTLE";
inline constexpr const char* PollWait = "OPTIONS\\PERFORMANCE\\POLL_WAIT";
inline constexpr const char* MsgBefore = "OPTIONS\\PERFORMANCE\\MSG_BEFORE";
inline constexpr const char* MsgAfter = "OPTIONS\\PERFORMANCE\\MSG_AFTER";
inline constexpr const char* HideUi = "OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI";
inline constexpr const char* FixStartDate = "OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE";
inline constexpr const char* FixEndDate = "OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE";
inline constexpr const char* SourceAttempts = "SOURCE\\RECOVERY\\ATTEMPTS";
inline constexpr const char* SourceSeconds = "SOURCE\\RECOVERY\\SECONDS";
inline constexpr const char* StaticCommonImport = "SOURCE\\STATICCOMMONIMPORT";
inline constexpr const char* TargetAttempts = "TARGET\\RECOVERY\\ATTEMPTS";
inline constexpr const char* TargetSeconds = "TARGET\\RECOVERY\\SECONDS";
inline constexpr const char* TargetDbType = "KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE";
inline constexpr const char* TargetProvider = "KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER";
inline constexpr const char* TargetDataSource = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
inline constexpr const char* TargetCustomizations = "KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS";
inline constexpr const char* TargetTimeout = "KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT";
inline constexpr const char* TargetCommandTimeout = "KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT";
inline constexpr const char* InterfaceId = "KESTDRAV\\G2_SERVER_INTERFACE_ID";
inline constexpr const char* IndirectType = "KESTDRAV\\G2_INDIRECT_TYPE";
} // namespace key

} // namespace importing
