#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/CommonNTSERVICE.h"

namespace foundation {
class NetInfo;
}

// Start-up of both modes up to the first window: mode, log, banner, keys, configuration, checks,
// process settings. The program's main() creates the Qt application and the windows around it.
namespace importing {

// The arguments joined by blanks, as the whole command line.
std::string commandLineOf(int argc, char** argv);
// Service mode: the whole command line, upper-cased, is exactly "NTSERVICE".
bool isServiceCommandLine(const std::string& commandLine);

// OPTIONS\LOG_VERBOSITY: a number clamped to 0..9, else 0.
int16_t clampedVerbosity(const std::string& text);
// OPTIONS\KEEP_LOGS_FOR: a number clamped to 7..1000, else 30.
int16_t clampedKeepLogs(const std::string& text);

// The five lines written at level 0 before anything else.
std::vector<std::string> bannerLines(const std::string& hostDump);

// The main window's caption; appPathToCaption is OPTIONS\APP_PATH_TO_CAPTION as stored.
std::string interactiveCaption(const std::string& appPathToCaption);
// The service window's caption: the product number.
std::string serviceCaption();

// Runs the start-up steps for the mode of the command line. False when the configuration file could
// not be read, when something other than a regular file is at the log's name, or in service mode when
// another service runs on the same application folder: the reason has been given and the program must end.
bool startUp(const std::string& commandLine);

// What the service window's tick does in the running program: re-read the file, apply the log
// verbosity, run the automatic import of the mode fixed at start-up, log the sleep line.
CommonNTSERVICE::Actions serviceActions();

// Service mode, once started: installs the run guard that ends the service when its folder's path names
// another folder than the one it locked (moved away, perhaps copied back for another service to take):
// every file is used by name, so both would write the same lines.
void guardServiceFolder();

} // namespace importing
