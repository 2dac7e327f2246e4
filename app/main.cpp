#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/EventLoop.h"
#include "import/CommonNTSERVICE.h"
#include "import/CsvRuns.h"
#include "import/ProgramEntryPoint.h"
#include "import/SourceEngines.h"
#include "setup/ConfigPassword.h"
#include "setup/SetupForms.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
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
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

// SIGTERM (what systemd sends) and SIGINT end the event loop; a tick in progress finishes first,
// because the loop only returns once the tick's handler has returned.
void stopOnSignals(QObject* owner)
{
    if (::pipe(g_stopPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_stopPipe[0], &byte, 1);
        notifier->setEnabled(false);
        // Before the loop runs (a stop during the first tick) quit() does nothing: main() checks the flag.
        g_stopRequested = true;
        g_stopSignal = byte;
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Loads the service window, captions it with the product number and runs its first tick; the window
// lives as long as the returned object.
std::unique_ptr<importing::CommonNTSERVICE> StartService()
{
    auto window = std::make_unique<importing::CommonNTSERVICE>(importing::serviceActions());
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
    const char* name = g_stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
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
    const std::unique_ptr<importing::CommonNTSERVICE> window = StartService();
    const int rc = g_stopRequested ? 0 : app->exec();
    vb::setDoEvents({});
    logStop(true);
    return rc;
}
