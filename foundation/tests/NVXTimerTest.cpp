/*
 * Tests NVXTimer and NVXguid against one shared QCoreApplication, since timer ticks are only
 * delivered by its event loop. The GUID test checks the text form and that values are unique. The
 * timer tests show that a timer is armed only while it is enabled with a positive interval, that a
 * new interval restarts the countdown, and that timers tick separately and stop when disabled or
 * destroyed. The last test reads the application log to check the entries written around each
 * tick.
 */
#include "foundation/NVXTimer.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXguid.h"
#include "foundation/tests/TempFolder.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using foundation::NVXguid;
using foundation::NVXTimer;

namespace {

// Timers need an event loop; one application serves every test of this executable.
void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the
    // application object.
    static int argc = 1;
    static char name[] = "foundation_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The instance is kept for the rest of the process, so later tests find it through
        // instance() and do not create a second one.
        new QCoreApplication(argc, argv);
    }
}

constexpr int Generous = 10000; // ms a tick may take on a loaded machine before the test gives up

} // namespace

TEST(NVXguid, NewGuidTextsAreUpperCaseAndUnique)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = NVXguid::GetNewGUID();
        // 36 characters are 32 hex digits and 4 dashes. Dashes at 8, 13, 18 and 23 give groups of
        // 8-4-4-4-12.
        ASSERT_EQ(guid.size(), 36u);
        EXPECT_EQ(std::count(guid.begin(), guid.end(), '-'), 4);
        for (size_t pos : {8u, 13u, 18u, 23u}) {
            EXPECT_EQ(guid[pos], '-');
        }
        EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << guid;
        seen.insert(guid);
    }
    // The set drops duplicates, so a size of 100 means all 100 texts were different.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(NVXTimer, ArmsOnlyWhenEnabledWithAPositiveInterval)
{
    ensureApplication();
    NVXTimer timer;
    EXPECT_EQ(timer.id().size(), 36u); // named by a new GUID
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.isArmed());

    timer.setEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.isArmed()); // interval 0 arms nothing

    // A negative interval is ignored rather than clamped. Here it keeps 0, and further down it
    // keeps 1000.
    timer.setInterval(-5);
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.isArmed());

    timer.setInterval(1000);
    EXPECT_TRUE(timer.isArmed());
    timer.setInterval(-5);
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_TRUE(timer.isArmed());

    // An interval of 0 disarms the timer but leaves Enabled as it was.
    timer.setInterval(0);
    EXPECT_FALSE(timer.isArmed());
    EXPECT_TRUE(timer.Enabled());

    timer.setInterval(1000);
    timer.setEnabled(false);
    EXPECT_FALSE(timer.isArmed());
}

TEST(NVXTimer, ANewIntervalRestartsTheCountdown)
{
    ensureApplication();
    NVXTimer timer;
    timer.setInterval(3600000);
    timer.setEnabled(true);
    ASSERT_TRUE(timer.isArmed());
    timer.setInterval(7200000);
    // A timer that kept its old deadline would be due within the first hour.
    EXPECT_GT(timer.remainingTime(), 3600000);
}

TEST(NVXTimer, TimersTickIndependently)
{
    ensureApplication();
    QObject window;
    NVXTimer a;
    NVXTimer b;
    // Both timers share one window object and must still tick on their own.
    a.setHWnd(&window);
    b.setHWnd(&window);
    QSignalSpy aTicks(&a, &NVXTimer::Timer);
    QSignalSpy bTicks(&b, &NVXTimer::Timer);

    a.setInterval(1);
    b.setInterval(1);
    a.setEnabled(true);
    b.setEnabled(true);
    // b is disabled before the event loop ever runs, so it must never tick.
    b.setEnabled(false);
    ASSERT_TRUE(aTicks.wait(Generous));
    // If two ticks were already counted, the wait is skipped. Otherwise a second tick must arrive,
    // which shows the timer repeats.
    ASSERT_TRUE(aTicks.count() >= 2 || aTicks.wait(Generous));
    EXPECT_EQ(bTicks.count(), 0);

    a.setEnabled(false);
    // The count is taken after a is disabled. The wait for b runs the loop, and a's count must not
    // move.
    const auto aCount = aTicks.count();
    b.setEnabled(true);
    ASSERT_TRUE(bTicks.wait(Generous));
    EXPECT_EQ(aTicks.count(), aCount);
}

TEST(NVXTimer, ReleasingAnEnabledTimerStopsIt)
{
    ensureApplication();
    int ticks = 0;
    auto timer = std::make_unique<NVXTimer>();
    QObject::connect(timer.get(), &NVXTimer::Timer, [&] { ++ticks; });
    timer->setInterval(1);
    timer->setEnabled(true);
    // The timer is destroyed while it is still armed. processEvents then delivers anything
    // pending, and ticks must stay 0.
    timer.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
}

TEST(NVXTimer, EachTickIsLoggedAroundTheEvent)
{
    ensureApplication();
    TempFolder home;
    setenv("V58237_HOME", home.path().c_str(), 1);
    foundation::resetAppServices();
    foundation::NVXLoggerTXT& log = foundation::AppLog();
    log.setLogPath(home.file("log"));
    log.setEnabled(true);
    log.setVerbosity(2);
    // A buffer of one entry lets the test read the log file before the log is closed.
    log.setBufferLength(1);

    NVXTimer timer;
    // The id names the timer in the entered and exited log entries looked for below.
    timer.setId("NTService_Scheduler");
    bool disarmedInHandler = false;
    QObject::connect(&timer, &NVXTimer::Timer, [&] {
        foundation::AppLog().WriteLog("tick handled", 0);
        timer.setEnabled(false); // a handler may stop its own timer
        disarmedInHandler = !timer.isArmed();
    });
    QSignalSpy ticks(&timer, &NVXTimer::Timer);
    timer.setInterval(1);
    timer.setEnabled(true);
    ASSERT_TRUE(ticks.wait(Generous));
    EXPECT_TRUE(disarmedInHandler);

    const std::string text = readWholeFile(log.currentFile());
    const auto entered = text.find(" : NTService_Scheduler callback entered.\n");
    const auto handled = text.find(" : tick handled\n");
    const auto exited = text.find(" : NTService_Scheduler callback exited.\n");
    ASSERT_NE(entered, std::string::npos) << text;
    ASSERT_NE(handled, std::string::npos) << text;
    ASSERT_NE(exited, std::string::npos) << text;
    // The positions in the log prove the order entered, then the handler's own entry, then exited.
    EXPECT_LT(entered, handled);
    EXPECT_LT(handled, exited);
    log.closeLog();
    // Services are reset again so that later tests do not keep this test's log.
    foundation::resetAppServices();
}
