#include "ui/InteractiveProgram.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/ConfigKeys.h"
#include "import/ProgramEntryPoint.h"
#include "import/RunWindows.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/FormOpener.h"
#include "ui/HelpPages.h"
#include "ui/IconManager.h"
#include "ui/MessagePresenter.h"
#include "ui/ProgramEnd.h"
#include "ui/RunWindowForms.h"
#include "ui/ServiceCalls.h"
#include "ui/ServiceWindows.h"

namespace ui {
namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether try() succeeds in a child process: the program itself keeps no trace of the attempt, and
// needs the display libraries only when it shows windows.
bool succeedsInAChild(bool (*attempt)())
{
    const pid_t child = ::fork();
    if (child < 0) {
        return true; // cannot tell: let Qt try
    }
    if (child == 0) {
        ::_exit(attempt() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Connects to the X display through the library Qt's own X platform uses.
bool xDisplayOpens()
{
    return succeedsInAChild([] {
        void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
        using Connect = void* (*)(const char*, int*);
        using HasError = int (*)(void*);
        auto connect = xcb ? reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect")) : nullptr;
        auto hasError = xcb ? reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error")) : nullptr;
        void* connection = connect && hasError ? connect(nullptr, nullptr) : nullptr;
        return connection && hasError(connection) == 0;
    });
}

// Connects to the Wayland compositor (WAYLAND_DISPLAY) through the library Qt's Wayland platform uses.
bool waylandDisplayOpens()
{
    return succeedsInAChild([] {
        void* client = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
        using Connect = void* (*)(const char*);
        auto connect = client ? reinterpret_cast<Connect>(::dlsym(client, "wl_display_connect")) : nullptr;
        return connect && connect(nullptr) != nullptr;
    });
}

// Qt's Wayland platform plugin, where Qt looks for its plugins.
bool waylandPluginInstalled()
{
    QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    folders += QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts);
    return std::any_of(folders.begin(), folders.end(), [](const QString& folder) {
        return !QDir(folder + "/platforms").entryList({"libqwayland*"}, QDir::Files).isEmpty();
    });
}

// Why the Wayland display cannot be used; empty when it can.
std::string waylandProblem(const std::string& display)
{
    if (!waylandPluginInstalled()) {
        return "WAYLAND_DISPLAY is set, but Qt's Wayland platform plugin is not installed";
    }
    if (!waylandDisplayOpens()) {
        return "the Wayland display \"" + display + "\" cannot be opened";
    }
    return {};
}

} // namespace

void installRunWindows()
{
    importing::RunWindowFactories factories = importing::runWindowFactories();
    factories.showHelp = [](const std::string&, const std::string& topic) { showHelpOrSay(topic); };
    factories.superUserLogin = makeSuperUserLogin;
    addPickerWindows(factories);
    importing::setRunWindowFactories(std::move(factories));
}

std::string displayProblem()
{
    const std::string platform = env("QT_QPA_PLATFORM");
    const std::string wayland = env("WAYLAND_DISPLAY");
    if (platform.rfind("wayland", 0) == 0) {
        return waylandProblem(wayland.empty() ? "wayland-0" : wayland);
    }
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
        return {};
    }
    const std::string display = env("DISPLAY");
    if (platform.empty() && display.empty() && !wayland.empty()) {
        if (std::string problem = waylandProblem(wayland); !problem.empty()) {
            return problem + " and DISPLAY is not set";
        }
        // Qt picks X unless the session says Wayland; without an X display, Wayland is the one that opens.
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return {};
    }
    if (display.empty()) {
        return platform.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : "DISPLAY is not set";
    }
    if (!xDisplayOpens()) {
        return "the display \"" + display + "\" cannot be opened";
    }
    return {};
}

void installMessagePresenter()
{
    static MessagePresenter presenter;
    foundation::AppMsgBox().setPresenter(&presenter);
}

std::unique_ptr<CommonUI> StartInteractive()
{
    installMessagePresenter();
    AppIcons();
    installConnectionProgress();
    installBusyForms();
    formOpener().registerForm("CommonHelpAbout", [](QWidget* owner) {
        showAbout(owner);
        return true;
    });
    installRunWindows();
    registerServiceWindows(formOpener());
    auto window = std::make_unique<CommonUI>(ImportCommands::engine(), formOpener());
    window->setWindowTitle(QString::fromStdString(
        importing::interactiveCaption(foundation::AppConfig().item(importing::key::AppPathToCaption))));
    window->Form_Load();
    window->show();
    return window;
}

int endInteractive(int exitCode)
{
    // A worker still inside a driver must not return into a process that is tearing itself down.
    if (serviceManagerCallRunning() || vb::CalledOffWorkersRunning() > 0) {
        endProgramNow(exitCode);
    }
    return exitCode;
}

} // namespace ui
