#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonGlobals.h"
#include "import/CommonNTSERVICE.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "platform/db/Connection.h"
#include "setup/ConfigPassword.h"
#include "setup/SetupForms.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
#include "ui/Guarded.h"
#include "ui/GuardedApplication.h"
#include "ui/InteractiveProgram.h"

namespace {

int g_stopPipe[2] = {-1, -1};
bool g_stopRequested = false;
int g_stopSignal = 0;

void onStopSignal(int signal)
{
    // A second stop ends the process at once.
    std::signal(signal, SIG_DFL);
    // A run in progress sees this at its next slot or wait step, without waiting for the event loop.
    importing::requestProcessStop();
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

// Takes a stop that a signal handler has sent, if any; true once a stop was requested.
bool takeStop()
{
    char byte = 0;
    if (!g_stopRequested && g_stopPipe[0] >= 0 && ::read(g_stopPipe[0], &byte, 1) == 1) {
        g_stopRequested = true;
        g_stopSignal = byte;
    }
    return g_stopRequested;
}

// SIGTERM (what systemd sends), SIGINT and SIGHUP (the end of the terminal that started the program)
// end the event loop. A run in progress stops first at its next slot or wait step, where a kill would
// leave nothing lost or doubled either; the loop returns once the tick's handler has.
void stopOnSignals(QObject* owner)
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, owner);
    ui::connectGuarded(notifier, &QSocketNotifier::activated, owner, [notifier] {
        if (!takeStop()) {
            return;
        }
        notifier->setEnabled(false);
        // Before the loop runs (a stop during the first tick) quit() does nothing: main() checks the flag.
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Started under nohup, the program keeps running when its terminal ends, as asked.
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }
}

// Loads the service window, captions it with the product number and runs its first tick; the window
// lives as long as the returned object.
std::unique_ptr<importing::CommonNTSERVICE> StartService(QCoreApplication& app)
{
    importing::guardServiceFolder();
    auto window = std::make_unique<importing::CommonNTSERVICE>(importing::serviceActions());
    // The service ends as any start-up failure does, so that the manager may start it again.
    ui::connectGuarded(
        window.get(), &importing::CommonNTSERVICE::serviceEnded, &app, [] { QCoreApplication::exit(1); });
    window->Form_Load();
    window->setCaption(importing::serviceCaption());
    window->RunNTService();
    return window;
}

// The log's last line after a stop by signal, so that it does not end as if the process had vanished.
void logStop(bool service)
{
    if (!g_stopRequested) {
        return;
    }
    const char* name = g_stopSignal == SIGINT ? "SIGINT" : g_stopSignal == SIGHUP ? "SIGHUP" : "SIGTERM";
    foundation::NVXLoggerTXT& log = foundation::AppLog();
    log.WriteLog(std::string(service ? "Service" : "Program") + " stopped by " + name + ".", 0);
    log.closeLog();
}

} // namespace

int main(int argc, char** argv)
{
    // The mode is decided before any Qt object exists: the service needs no display.
    const std::string commandLine = importing::commandLineOf(argc, argv);
    const bool service = importing::isServiceCommandLine(commandLine);
    if (const std::string problem = service ? std::string() : ui::displayProblem(); !problem.empty()) {
        // Qt would abort without a display: say how to run instead.
        std::fprintf(stderr,
                     "%s: no display to open the main window on (%s); "
                     "run \"%s NTSERVICE\" for unattended imports, or set QT_QPA_PLATFORM=offscreen.\n",
                     argc > 0 ? argv[0] : "v58237",
                     problem.c_str(),
                     argc > 0 ? argv[0] : "v58237");
        return 1;
    }
    std::unique_ptr<QCoreApplication> app;
    if (service) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<ui::GuardedApplication>(argc, argv);
    }
    vb::setDoEvents([] { QCoreApplication::processEvents(); });
    stopOnSignals(app.get());
    importing::installSourceEngine();
    importing::installCsvRuns();

    if (!service) {
        ui::installMessagePresenter();
        platform::db::letEventsRunDuringCalls(true);
    }
    if (!importing::startUp(commandLine)) {
        return 1;
    }
    if (!service) {
        setup::registerForms(ui::formOpener());
        setup::installConfigPasswordForm();
        const std::unique_ptr<ui::CommonUI> window = ui::StartInteractive();
        const int rc = app->exec();
        vb::setDoEvents({});
        logStop(false);
        return ui::endInteractive(rc);
    }
    // A stop that came during the start-up is served before any run begins.
    if (takeStop()) {
        logStop(true);
        return 0;
    }
    const std::unique_ptr<importing::CommonNTSERVICE> window = StartService(*app);
    // The first tick ran before the loop: a stop or an end during it is served here.
    const int rc = window->ended() ? 1 : takeStop() ? 0 : app->exec();
    vb::setDoEvents({});
    logStop(true);
    return rc;
}
