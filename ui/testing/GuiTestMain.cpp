// main() of the window test executables: an offscreen QApplication around GoogleTest, so the tests
// need no display (CTest's discovery runs the binary without the tests' environment). A platform
// chosen in the environment is kept: the real-display lane runs the same tests on an X server.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/GuardedApplication.h"
#include "ui/HelpPages.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::GuardedApplication app(argc, argv); // as the program runs
    // Help pages go to Qt's desktop services, where a test records them; nothing opens on the desktop.
    ui::setPageLauncher({});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
