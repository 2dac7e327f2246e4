/*
 * Starts the built program as a child process under chosen display variables and checks how it
 * behaves. With no display it can open, it must exit normally with code 1 after one stderr line
 * that names "NTSERVICE" and "QT_QPA_PLATFORM=offscreen". On an X platform it must keep running
 * until its log shows the configuration loaded. A third test calls ui::StartInteractive in
 * process, checks the main window and the registered seams, and then clears them so later tests
 * start without this window behind them.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/RunWindows.h"
#include "target/CommonGlobals.h"
#include "ui/CommonUI.h"
#include "ui/FormOpener.h"
#include "ui/InteractiveProgram.h"
#include "ui/testing/GuiTesting.h"

// Without a display it can open, the program explains itself instead of letting Qt abort.
TEST(ProgramStart, WithoutADisplayItSaysHowToRunAndExitsWithOne)
{
    struct Case
    {
        const char* name;
        const char* display;  // nullptr: unset
        const char* platform; // nullptr: unset
        // Defaults to nullptr so that the four cases without Wayland can leave it out of their
        // initializers.
        const char* wayland = nullptr;
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr},
        {"a display nobody serves", ":1987", nullptr},
        {"the X platform without a display", nullptr, "xcb"},
        {"the X platform on a display nobody serves", ":1987", "xcb"},
        {"a Wayland display alone that cannot open", nullptr, nullptr, "wayland-1987"},
        {"the Wayland platform that cannot open", nullptr, "wayland", "wayland-1987"},
    };
    ui::guitest::AppFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three are removed first so nothing from the test's own session leaks into a case;
        // only the case's fields are then set.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        if (c.display) {
            env.insert("DISPLAY", c.display);
        }
        if (c.platform) {
            env.insert("QT_QPA_PLATFORM", c.platform);
        }
        if (c.wayland) {
            env.insert("WAYLAND_DISPLAY", c.wayland);
        }
        // The child keeps its files in the test's temporary folder.
        env.insert("V58237_HOME", QString::fromStdString(folder.path()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(V58237_PROGRAM, {});
        // A hang fails the test after 30 s instead of blocking the suite; ASSERT also ends the
        // remaining cases.
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_NE(err.find("NTSERVICE"), std::string::npos) << err;
        EXPECT_NE(err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << err;
        // Exactly one newline means a single line of explanation; any further line, such as a Qt
        // warning, makes the count 2.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// On a display that can be opened the program starts: the check before Qt leaves Qt its connection.
TEST(ProgramStart, OnARealDisplayTheProgramStarts)
{
    // This is the platform of the test process itself, so the child only gets xcb where an X
    // server is known to work.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X server (the real-display lane)";
    }
    ui::guitest::AppFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("V58237_HOME", QString::fromStdString(folder.path()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(V58237_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // The main window's load writes this line to the interactive log.
    bool loaded = false;
    // Up to 600 polls of 50 ms, about 30 s, stopping early once the line is found or the child has
    // exited.
    for (int i = 0; i < 600 && !loaded && program.state() == QProcess::Running; ++i) {
        QTest::qWait(50);
        // With the error_code overload the iterator yields nothing, instead of throwing, while the
        // log folder does not exist yet.
        std::error_code none; // no log folder yet
        for (const auto& file : std::filesystem::directory_iterator(folder.path() + "/log", none)) {
            std::ifstream in(file.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            loaded = loaded || text.find("Configuration loaded from") != std::string::npos;
        }
    }
    EXPECT_TRUE(loaded) << program.readAllStandardError().toStdString();
    // Still running after the load shows that the start did not end in an exit.
    EXPECT_EQ(program.state(), QProcess::Running);
    // Terminates and waits so no child outlives the test.
    program.terminate();
    program.waitForFinished(30000);
}

// The interactive start shows the main window and puts the windows behind every seam the runs use.
TEST(ProgramStart, InteractiveStartShowsTheMainWindowBehindTheSeams)
{
    ui::guitest::AppFolder folder;
    const std::unique_ptr<ui::CommonUI> window = ui::StartInteractive();
    EXPECT_TRUE(window->isVisible());
    const std::string caption = window->windowTitle().toStdString();
    // Compares the caption's last characters with the suffix.
    EXPECT_EQ(caption.substr(caption.size() - std::string(" - Interactive Mode").size()), " - Interactive Mode");
    EXPECT_TRUE(ui::formOpener().isRegistered("CommonHelpAbout"));
    const importing::RunWindowFactories& factories = importing::runWindowFactories();
    EXPECT_TRUE(factories.superUserLogin && factories.showHelp);
    // Resets the seams that StartInteractive installed so later tests in this process do not reach
    // its window.
    foundation::AppMsgBox().setPresenter(nullptr);
    importing::setRunWindowFactories({});
    target::setConnectionProgressFactory({});
}
