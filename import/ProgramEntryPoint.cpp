/*
 * Runs start-up in a fixed order: it decides the mode from the command line, sets up the log,
 * takes the service lock, writes the banner, and wires the message box and the configuration to
 * the log. It then reads the configuration, clamps and applies the log settings, writes level-2
 * facts and loads the CSV settings. For service mode it also installs a run guard on the locked
 * folder and builds the actions that the service window's tick performs. The smaller helpers turn
 * the command line, captions and stored numbers into values without side effects.
 */
#include "import/ProgramEntryPoint.h"

#include <cstdio>
#include <unistd.h>
#include <sys/syscall.h>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/NetInfo.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "import/CommonAINFOnavigator.h"
#include "import/CommonGlobals.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "import/ProcessSettings.h"
#include "import/RunGuard.h"
#include "platform/service/InstanceLock.h"
#include "platform/xml/XmlDocumentElement.h"
#include "source/CustomConfiguration.h"
#include "target/ConnectionManager.h"

namespace importing {

std::string commandLineOf(int argc, char** argv)
{
    std::string line;
    // argv[0] is skipped and the arguments are joined with one blank and no quoting, so `prog
    // NTSERVICE` gives "NTSERVICE" and no arguments give "".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

bool isServiceCommandLine(const std::string& commandLine)
{
    // The line is upper-cased but not trimmed: "ntservice" is service mode, while "NTSERVICE now"
    // or " NTSERVICE" is not.
    return vb::UCase(commandLine) == "NTSERVICE";
}

int16_t clampedVerbosity(const std::string& text)
{
    // The bounds and the default fit inside int16_t, so the narrowing cast does not change the
    // value.
    return static_cast<int16_t>(vb::ToWholeClamped(text, 0, 9, 0, 16));
}

int16_t clampedKeepLogs(const std::string& text)
{
    return static_cast<int16_t>(vb::ToWholeClamped(text, 7, 1000, 30, 16));
}

std::vector<std::string> bannerLines(const std::string& hostDump)
{
    using vb::AppInfo;
    return {
        AppInfo::comments(),
        AppInfo::title() + " version " + AppInfo::versionText() + " (Build " + AppInfo::fileDescription() + ")",
        "Build Numbers : " + AppInfo::fileDescription() + " (Application)  " + AppInfo::TypeBuildNumber + " (Type) " +
            AppInfo::PlatformBuildNumber + " (Platform)",
        "ID: " + AppInfo::productName(),
        "Running on " + hostDump,
    };
}

std::string interactiveCaption(const std::string& appPathToCaption)
{
    std::string caption = vb::AppInfo::productCode() + " " + vb::AppInfo::comments() + " v" +
                          vb::AppInfo::versionText() + " - Interactive Mode";
    // The setting is trimmed and upper-cased before the comparison, so " yes " also appends the
    // application path.
    if (vb::UCase(vb::Trim(appPathToCaption)) == "YES") {
        caption += " - " + vb::AppInfo::path();
    }
    return caption;
}

std::string serviceCaption()
{
    return vb::AppInfo::productName();
}

namespace {

// Service mode: takes the lock that lets one service run per application folder, for the rest of
// the process. False, after a level-0 line (also on standard error: the log may be what failed), when
// another service holds it or it cannot be taken at all.
bool holdServiceLock(foundation::NVXLoggerTXT& log)
{
    using platform::service::InstanceLock;
    const std::string folder = vb::AppInfo::path();
    std::string holder;
    std::string line;
    // The lock file is the executable's name plus ".lock" in the application folder; holder comes
    // back filled with who holds the lock or why it could not be taken.
    switch (InstanceLock::acquire(folder, vb::joinPath(folder, vb::AppInfo::exeName() + ".lock"), holder)) {
    case InstanceLock::Outcome::Held:
        return true;
    case InstanceLock::Outcome::Unusable:
        line = "The service lock in " + folder + " could not be taken (" + holder + "); this one ends.";
        break;
    case InstanceLock::Outcome::Busy:
        // An empty holder is shown as "unknown", so the line still reads as a whole.
        line = "Another " + vb::AppInfo::exeName() + " NTSERVICE (process " +
               (holder.empty() ? std::string("unknown") : holder) + ") is running on the application folder " + folder +
               "; this one ends.";
        break;
    }
    log.WriteLog(line, 0);
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

} // namespace

bool startUp(const std::string& commandLine)
{
    foundation::NVXLoggerTXT& log = foundation::AppLog();
    foundation::NVXmsgBoxHandler& msgBox = foundation::AppMsgBox();
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // The XML component is installed before anything reads the configuration, which is an XML file
    // named after the executable.
    platform::xml::installXmlComponent();
    const bool service = isServiceCommandLine(commandLine);
    foundation::setServiceMode(service);

    log.setLogPath(vb::joinPath(vb::AppInfo::path(), "log"));
    log.setEnabled(true);
    log.setBufferLength(1);
    // The postfix keeps the service's log files and the interactive run's log files apart.
    log.setPostfix(service ? "_ntservice" : "_interactive");
    // Before the handle file is touched: a second service must leave the running one's handle alone.
    if (service && !holdServiceLock(log)) {
        return false;
    }
    log.setLogHandleAssertion(service);

    foundation::NetInfo host;
    host.GetNetInfo();
    // The banner is written before the configuration is read, so it appears even when that read
    // fails.
    for (const std::string& line : bannerLines(host.AllTextDump())) {
        log.WriteLog(line, 0);
    }

    msgBox.setLogHandler(&log);
    // The message box is silent in service mode; for that mode, the configuration failure below is
    // also printed to standard error.
    msgBox.setSilentOperation(service);
    config.setLogHandler(&log);
    config.setPath(vb::joinPath(vb::AppInfo::path(), vb::AppInfo::exeName() + ".xml"));
    // A pipe or a device at the log's name was refused, not waited on: the program does not run blind.
    if (!log.refusal().empty()) {
        msgBox.NvxMsgBox(vb::Variant(log.refusal()),
                         foundation::NVXmsgBoxHandler::vbExclamation,
                         "Unable to start " + vb::AppInfo::title());
        std::fprintf(stderr, "%s\n", log.refusal().c_str());
        return false;
    }

    // The run-control keys, the navigator and the source defaults are set up before ReadConfig.
    defineRunControlKeys(config, vb::Now());
    AInfoNavigator();
    source::DefineSourceConfigDefaults(config);

    if (!config.ReadConfig()) {
        const std::string reason = "Unable to read configuration at " + config.Path();
        msgBox.NvxMsgBox(vb::Variant(reason),
                         foundation::NVXmsgBoxHandler::vbExclamation,
                         "Unable to start " + vb::AppInfo::title());
        if (service) {
            // The log itself may be what failed (a missing application folder): the service manager's
            // journal is then the only place an administrator can read why the service ended.
            std::fprintf(stderr, "%s\n", reason.c_str());
        }
        return false;
    }

    const int16_t verbosity = clampedVerbosity(config.item(key::LogVerbosity));
    // The clamped value is written back, so the configuration and its dump below show the level
    // actually in use; a stored "15" would become 9.
    config.setItem(key::LogVerbosity, std::to_string(verbosity));
    log.setVerbosity(verbosity);
    log.AssertVerbosity();
    const int16_t keepDays = clampedKeepLogs(config.item(key::KeepLogsFor));
    config.setItem(key::KeepLogsFor, std::to_string(keepDays));
    log.LSM_Init(keepDays);
    log.LSM_Run();

    // Encryption of the configuration data follows the protection switch in the file just read.
    config.setEncryptData(protectionSwitchOn(key::EncryptProtectConfig));
    log.WriteLog("PATH=" + vb::AppInfo::path(), 2);
    log.WriteLog("EXENAME=" + vb::AppInfo::exeName(), 2);
    log.WriteLog("COMMAND=" + commandLine, 2);
    log.WriteLog("THREAD_ID=" + std::to_string(static_cast<long>(::syscall(SYS_gettid))), 2);
    log.WriteLog(std::string("TASK_VISIBLE=") + (service ? "False" : "True"), 2);
    log.WriteLog(std::string("TASK_UNATTENTED_APP=") + (service ? "True" : "False"), 2);
    log.WriteLog("HINSTANCE=" + std::to_string(static_cast<long>(::getpid())), 2);
    SetHelpFilePath();
    log.WriteLog("HELPFILE=" + HelpFilePath(), 2);
    // The dump comes after the write-backs above, so it shows the clamped values.
    config.dumpConfiguration();

    target::ConnectionManager::CheckPasswordFile(vb::AppInfo::path());
    // The CSV settings load last, from the configuration just read; serviceActions later takes
    // CsvInput from them.
    loadCsvGlobals(config);
    return true;
}

void guardServiceFolder()
{
    // folder is captured once, at install time, and refused is a flag that the mutable lambda
    // keeps across calls.
    setRunGuard([folder = vb::AppInfo::path(), refused = false]() mutable {
        if (!refused && platform::service::InstanceLock::stillNamesLocked(folder)) {
            return true;
        }
        // After the first refusal the lock is not checked again and every call returns false; the
        // line goes to the log and to standard error only once.
        if (!refused) {
            refused = true;
            const std::string line = "The application folder " + folder +
                                     " is no longer the folder this service locked (moved or replaced while it "
                                     "ran); this one ends.";
            foundation::AppLog().WriteLog(line, 0);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return false;
    });
}

CommonNTSERVICE::Actions serviceActions()
{
    CommonNTSERVICE::Actions a;
    // Each tick re-reads the whole configuration file.
    a.readConfig = [] { return foundation::AppConfig().ReadConfig(); };
    // Unlike startUp, this applies the clamped verbosity but does not write it back into the
    // configuration.
    a.applyVerbosity = [] {
        foundation::NVXLoggerTXT& log = foundation::AppLog();
        log.setVerbosity(clampedVerbosity(foundation::AppConfig().item(key::LogVerbosity)));
        log.AssertVerbosity();
    };
    // The CSV-input switch is the one read at start-up; a re-read does not change it.
    const bool csvInput = csvGlobals().CsvInput;
    a.runImport = [csvInput] {
        if (csvInput) {
            ImportAllVariablesFromCsv(false);
        } else {
            ImportAllVariables(false);
        }
    };
    a.item = [](const std::string& k) { return foundation::AppConfig().item(k); };
    a.logSleep = [](const std::string& line) { foundation::AppLog().WriteLog(line, 0); };
    // The run guard and the stop request are handed over as functions, so each tick asks them
    // afresh.
    a.mayGoOn = runMayGoOn;
    a.stopping = processStopRequested;
    return a;
}

} // namespace importing
