/*
 * Lists every run-control key of the configuration with its default and meaning, and declares
 * them. runControlKeys derives the three date-dependent defaults from the moment it is given,
 * formats them with configDateText and returns the table in a fixed order. defineRunControlKeys
 * walks that table and hands each path and default to the configuration. defaultLastRunDate and
 * protectionSwitchOn are the shared readers, so every caller parses the last-run date and a YES
 * switch the same way.
 */
#include "import/ConfigKeys.h"

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"

namespace importing {

// Used for every date default in the table, so a freshly defined date key holds text in the layout
// that defaultLastRunDate later parses month-first.
std::string configDateText(vb::VbDate d)
{
    return vb::FormatDate(d, "MM-dd-yyyy HH:mm:ss");
}

vb::VbDate defaultLastRunDate(const std::string& text)
{
    // The text goes through a Variant so that CDate applies its own string rules; nothing is
    // caught here, so a bad text reaches the caller as the raised VbError.
    return vb::CDate(vb::Variant(text));
}

bool protectionSwitchOn(const char* key)
{
    // Reads the application-wide configuration, not a passed object. Example: " yes " trims to
    // "yes", upper-cases to "YES" and gives true; "TRUE" or "Y" gives false, since only that exact
    // word counts.
    return vb::UCase(vb::Trim(foundation::AppConfig().item(key))) == "YES";
}

std::vector<ConfigKey> runControlKeys(vb::VbDate now)
{
    // dateOnly drops the time of day, so the last-run default starts at midnight while the fixed
    // range keeps the time of now. Example: with now at 15:30:00, DEFAULT_LAST_RUN is the day
    // before at 00:00:00, FIX_STARTDATE the day before at 15:30:00 and FIX_ENDDATE today at
    // 15:30:00.
    const vb::VbDate today = vb::dateOnly(now);
    // DateAdd with "d" moves by one calendar day; the result is turned into text because every
    // default in the table is a string.
    const std::string defaultLastRun = configDateText(vb::DateAdd("d", -1, today));
    const std::string fixStart = configDateText(vb::DateAdd("d", -1, now));
    const std::string fixEnd = configDateText(now);
    // Entries described as "node" are section entries with an empty default; PERFORMANCE, NOIU and
    // ASKFORDATES have no such entry of their own. Defaults are text throughout, and switches are
    // spelled YES/NO or TRUE/FALSE depending on the key, so a reader must compare with the
    // spelling its key uses. The service-name default comes from vb::AppInfo::exeName() at the
    // moment of the call.
    return {
        {"OPTIONS", "", "node"},
        // The packaged systemd unit is named after the program (v58237.service); unit names are
        // case-sensitive, so the default must be the program's name, not its title.
        {"OPTIONS\\INSTANCE_SERVICE_NAME", vb::AppInfo::exeName(), "the systemd unit that runs this instance"},
        {"OPTIONS\\REFRESH_STATUS_SECONDS", "1", "seconds between service-status refreshes"},
        {"OPTIONS\\REFRESH_LOG_SECONDS", "2", "seconds between log-view refreshes"},
        {"OPTIONS\\REFRESH_LOGSIZE", "4096", "bytes of the log's end shown by the log view"},
        {"OPTIONS\\LOG_VERBOSITY", "0", "0 to 9, clamped at start-up"},
        {"OPTIONS\\KEEP_LOGS_FOR", "30", "days of logs kept, 7 to 1000, clamped at start-up"},
        {"OPTIONS\\ENCRYPT_PROTECT_CONFIG", "NO", "YES (any case): the data element is saved encrypted"},
        {"OPTIONS\\PASSWORD_PROTECT_CONFIG", "NO", "YES: saving the configuration asks for the password"},
        {"OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "60728", "the configuration-protection password"},
        {"OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", "NO", "YES: interactive imports ask for a super user"},
        {"OPTIONS\\DONT_OVERWRITE_DRAV", "NO", "YES: a value already stored is not written again"},
        {"OPTIONS\\UPDATE_LABCAL", "NO", "kept in the file; nothing acts on it"},
        {"OPTIONS\\APP_PATH_TO_CAPTION", "NO", "YES (trimmed, any case): the caption ends with the folder"},
        {"OPTIONS\\AUTOMATED_IMPORT", "", "node"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE", "", "node"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", "YES", "edited by the schedule form; daily is the fallback"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "0", "hour of the daily run"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE", "1", "minute of the daily run"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY", "NO", "YES: run every hour"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE", "1", "minute past the hour of the hourly run"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY", "NO", "YES: run every MINUTELY_MINUTE minutes"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "10", "minutes between runs"},
        {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "YES", "YES: a stored last run also queues a calculation"},
        {"OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE", "YES", "edited by the schedule form; no run reads it"},
        {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", defaultLastRun, "start of a service run without a last run"},
        {"OPTIONS\\AUTOMATED_IMPORT\\CSV_LINE_RETRY", "", "CSV list lines whose reads failed, each with its next slot"},
        {"OPTIONS\\AUTOMATED_IMPORT\\VARIABLE_RETRY",
         "",
         "Variables of the target's catalogue that failed, each with the first slot it still owes"},
        {"OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "0", "minutes by which each facility's start moves"},
        {"OPTIONS\\PERFORMANCE\\THROTTLE", "FALSE", "TRUE: pause after each slot"},
        {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "500", "length of the pause in milliseconds, 1 to 9999"},
        {"OPTIONS\\PERFORMANCE\\MSG_BEFORE", "TRUE", "TRUE: let events run before the pause"},
        {"OPTIONS\\PERFORMANCE\\MSG_AFTER", "TRUE", "TRUE: let events run after the pause"},
        {"OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI", "FALSE", "TRUE: interactive runs take the fixed range"},
        {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE", fixStart, "start of the fixed range"},
        {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE", fixEnd, "end of the fixed range"},
        {"OPTIONS\\NOIU\\LIMITFACILITY", "", "when set, only this facility is gathered"},
        {"SOURCE", "", "node"},
        {"SOURCE\\RECOVERY", "", "node"},
        {"SOURCE\\RECOVERY\\ATTEMPTS", "6", "read attempts against the source"},
        {"SOURCE\\RECOVERY\\SECONDS", "10", "wait in seconds after a failed source read"},
        {"SOURCE\\STATICCOMMONIMPORT", "FALSE", "TRUE: one source engine and connection across runs"},
        {"SOURCE\\CACHE", "", "node"},
        {"SOURCE\\CACHE\\ENABLED", "FALSE", "source cache switch; the engines keep no cache"},
        {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS", "TRUE", "source cache: apply the points limit"},
        {"SOURCE\\CACHE\\LIMIT_BY_DAYS", "TRUE", "source cache: apply the days limit"},
        {"SOURCE\\CACHE\\LIMIT_BY_BYTES", "TRUE", "source cache: apply the size limit"},
        {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT", "60480", "source cache: points limit"},
        {"SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT", "14", "source cache: days limit"},
        {"SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT", "483840", "source cache: size limit in bytes"},
        {"TARGET", "", "node"},
        {"TARGET\\RECOVERY", "", "node"},
        {"TARGET\\RECOVERY\\ATTEMPTS", "6", "write attempts against the target"},
        {"TARGET\\RECOVERY\\SECONDS", "10", "wait in seconds after a failed target write"},
        {"KESTDRAV", "", "node"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "2", "target database type: 1 Oracle, 2 SQL Server"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", "SQLNCLI11", "OLE DB provider of the target"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE", "localhost\\SQLEXPRESS", "server and instance of the target"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS", "", "text added to the target connection string"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "15", "connection time-out in seconds"},
        {"KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT", "30", "command time-out in seconds"},
        {"KESTDRAV\\G2_SERVER_INTERFACE_ID", "0", "collector (g2_server) this installation imports for"},
        {"KESTDRAV\\G2_INDIRECT_TYPE", "FALSE", "Boolean text: date ranges are chosen and shifted as UTC"},
        {"KESTDRAV\\STOREONSTOPDATE", "NO", "kept in the file; nothing acts on it"},
        {"CSV", "", "node"},
        {"CSV\\CSV_OUTPUT", "NO", "YES: runs write CSV files instead of the target"},
        {"CSV\\CSV_OUT_PATH", "", "folder of the CSV output files"},
        {"CSV\\CSV_OUT_FILENAME", "", "file-name template with date tokens"},
        {"CSV\\CSV_OUT_OVERWRITE", "NO", "YES: an existing output file is overwritten"},
        {"CSV\\CSV_OUT_SCADA_STAT", "NO", "YES: the statistic follows the tag in the output"},
        {"CSV\\CSV_OUT_MAXROWS", "", "rows per output file; empty means no limit"},
        {"CSV\\CSV_INPUT", "NO", "YES: the variables come from the CSV variable list"},
        {"CSV\\CSV_IN_PATH", "", "folder of the CSV variable list"},
        {"CSV\\CSV_IN_FILENAME", "", "file name of the CSV variable list"},
        {"CSV\\CSV_IN_VARLIST_FROM_VEY", "FALSE", "TRUE: the list is rebuilt from the cloud before each run"},
        {"CSV\\CSV_EXPORT", "NO", "YES: written files are uploaded after a successful run"},
        {"CSV\\CSV_EXPORT_SUBTENANTS", "NO", "YES: upload to every operation of every sub-tenant"},
        {"CSV\\CSV_EXP_URL", "", "address of the cloud platform"},
        {"CSV\\CSV_EXP_USER", "", "cloud user"},
        {"CSV\\CSV_EXP_PWD", "", "cloud password, stored scrambled"},
        {"CSV\\CSV_EXP_PROXY", "", "edited by the advanced form; nothing acts on it"},
        {"CSV\\CSV_EXP_PLANT", "", "name of the operation to upload to"},
        {"CSV\\CSV_EXP_PLANT_ID", "", "twin id of that operation"},
    };
}

void defineRunControlKeys(foundation::NVXConfiguration& config, vb::VbDate now)
{
    // The table is rebuilt on each call, so the three date defaults follow the now given to this
    // call rather than any earlier moment.
    for (const ConfigKey& k : runControlKeys(now)) {
        // Keys are declared in table order; only the path and the default are passed, and the
        // description is not passed on.
        config.DefineTree(k.path, k.defaultValue);
    }
}

} // namespace importing
