#include "ui/InteractiveProgram.h"

#include <cstdlib>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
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
#include "ui/RunWindowForms.h"
#include "ui/ServiceWindows.h"

namespace ui {
namespace {

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void installRunWindows()
{
    importing::RunWindowFactories factories = importing::runWindowFactories();
    factories.showHelp = [](const std::string&, const std::string& topic) { ShowHelpTopicHtml(topic); };
    factories.superUserLogin = makeSuperUserLogin;
    addPickerWindows(factories);
    importing::setRunWindowFactories(std::move(factories));
}

bool displayAvailable()
{
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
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

} // namespace ui
