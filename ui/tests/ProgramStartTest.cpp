#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/RunWindows.h"
#include "target/CommonGlobals.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
#include "ui/testing/GuiTesting.h"

// Without a display the program explains itself instead of letting Qt abort.
TEST(ProgramStart, WithoutADisplayItSaysHowToRunAndExitsWithOne)
{
    ui::guitest::AppFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    env.insert("V58237_HOME", QString::fromStdString(folder.path()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(V58237_PROGRAM, {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("NTSERVICE"), std::string::npos) << err;
    EXPECT_NE(err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The interactive start shows the main window and puts the windows behind every seam the runs use.
TEST(ProgramStart, InteractiveStartShowsTheMainWindowBehindTheSeams)
{
    ui::guitest::AppFolder folder;
    const std::unique_ptr<ui::CommonUI> window = ui::StartInteractive();
    EXPECT_TRUE(window->isVisible());
    const std::string caption = window->windowTitle().toStdString();
    EXPECT_EQ(caption.substr(caption.size() - std::string(" - Interactive Mode").size()), " - Interactive Mode");
    EXPECT_TRUE(ui::formOpener().isRegistered("CommonHelpAbout"));
    const importing::RunWindowFactories& factories = importing::runWindowFactories();
    EXPECT_TRUE(factories.superUserLogin && factories.showHelp);
    foundation::AppMsgBox().setPresenter(nullptr);
    importing::setRunWindowFactories({});
    target::setConnectionProgressFactory({});
}
