#include "foundation/vb/AppInfo.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vb;

TEST(AppInfo, IdentityOfTheProgram)
{
    EXPECT_EQ(AppInfo::productNumber(), 58237);
    EXPECT_EQ(AppInfo::productName(), "58237");
    EXPECT_EQ(AppInfo::productCode(), "V58237");
    EXPECT_EQ(AppInfo::exeName(), "v58237");
    EXPECT_EQ(std::string(AppInfo::TypeBuildNumber) + "/" + AppInfo::PlatformBuildNumber, "66/149");
    EXPECT_EQ(AppInfo::buildDate().size(), 8u);
    EXPECT_EQ(AppInfo::fileDescription(), "I" + AppInfo::buildDate());
    EXPECT_EQ(AppInfo::versionText(),
              std::to_string(AppInfo::versionMajor()) + "." + std::to_string(AppInfo::versionMinor()) + "." +
                  std::to_string(AppInfo::versionRevision()));
}

TEST(AppInfo, FolderIsTheHomeOverrideOrTheExecutablesFolder)
{
    const char* old = std::getenv("V58237_HOME");
    const std::string saved = old ? old : "";
    setenv("V58237_HOME", "/tmp/some/home/", 1);
    EXPECT_EQ(AppInfo::path(), "/tmp/some/home");
    // A relative folder is the one below where the program runs.
    setenv("V58237_HOME", "./some/../home/", 1);
    EXPECT_EQ(AppInfo::path(), (std::filesystem::current_path() / "home").string());
    unsetenv("V58237_HOME");
    const std::string exe = AppInfo::executablePath();
    EXPECT_EQ(AppInfo::path() + "/foundation_tests", exe);
    if (old) {
        setenv("V58237_HOME", saved.c_str(), 1);
    }
}

TEST(EventLoop, DoEventsAndSleepGoThroughInstalledCallbacks)
{
    DoEvents(); // no callback: nothing happens
    int calls = 0;
    setDoEvents([&] { ++calls; });
    DoEvents();
    DoEvents();
    setDoEvents({});
    DoEvents();
    EXPECT_EQ(calls, 2);

    std::vector<int64_t> waits;
    setSleep([&](int64_t ms) { waits.push_back(ms); });
    SleepMs(1500);
    setSleep({});
    SleepMs(0);
    EXPECT_EQ(waits, std::vector<int64_t>{1500});

    const double t0 = Timer();
    EXPECT_GE(Timer(), t0); // monotonic
}

TEST(EventLoop, YieldEventsRunsAPassButNotOneForEveryStepOfATightLoop)
{
    YieldEvents(); // no callback: nothing happens
    int calls = 0;
    setDoEvents([&] { ++calls; });
    for (int i = 0; i < 1000; ++i) {
        YieldEvents();
    }
    setDoEvents({});
    EXPECT_GE(calls, 1);
    EXPECT_LT(calls, 1000);
}

TEST(EventLoop, RunWithEventsRunsTheWorkOnAThreadOfItsOwnWhileEventsRun)
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id worker;
    RunWithEvents([&] { worker = std::this_thread::get_id(); });
    EXPECT_EQ(worker, self) << "no event loop: the work runs here";

    std::atomic<int> calls = 0;
    setDoEvents([&] { ++calls; });
    // The work ends only once events have run meanwhile (or gives up after a long while).
    RunWithEvents([&] {
        worker = std::this_thread::get_id();
        for (int i = 0; i < 5000 && calls < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_NE(worker, self);
    EXPECT_GE(calls.load(), 3);
    EXPECT_THROW(RunWithEvents([] { throw std::runtime_error("refused"); }), std::runtime_error);

    // Work that itself waits (an opening inside a source's opening) runs on the worker as it is: only
    // the thread that runs the events lets them run.
    std::vector<std::thread::id> eventThreads;
    std::atomic<int> passes = 0;
    setDoEvents([&] {
        eventThreads.push_back(std::this_thread::get_id());
        ++passes;
    });
    std::thread::id inner;
    RunWithEvents([&] {
        RunWithEvents([&] { inner = std::this_thread::get_id(); });
        DoEvents();
        for (int i = 0; i < 5000 && passes == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_NE(inner, self);
    for (const std::thread::id& id : eventThreads) {
        EXPECT_EQ(id, self);
    }

    // A wait started from the events of another, whose work waits for it, runs beside it: the thread
    // kept for the waits is busy with the first.
    std::atomic<bool> nestedDone = false;
    bool nestedStarted = false;
    setDoEvents([&] {
        if (!nestedStarted) {
            nestedStarted = true;
            RunWithEvents([&] { nestedDone = true; });
        }
    });
    RunWithEvents([&] {
        for (int i = 0; i < 5000 && !nestedDone; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(nestedDone);
    setDoEvents({});
}

// A program closed during a wait may end at once only when every wait it is in may be abandoned: an
// awaited call started from the events of an abandonable one must still finish.
TEST(EventLoop, AWaitMayBeAbandonedOnlyWhenEveryWaitItIsInMayBe)
{
    std::vector<bool> abandonable;
    std::atomic<int> passes = 0;
    const auto until = [&](int n) {
        for (int i = 0; i < 5000 && passes < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    setDoEvents([&] {
        abandonable.push_back(WaitingOnAbandonableWorker());
        if (++passes == 1) {
            RunWithEvents([&] { until(2); });
        }
    });
    EXPECT_FALSE(WaitingOnAbandonableWorker());
    RunWithEvents([&] { until(3); }, OnExit::EndProcess);
    EXPECT_FALSE(WaitingOnAbandonableWorker());
    ASSERT_GE(abandonable.size(), 3u);
    EXPECT_TRUE(abandonable.front());
    EXPECT_FALSE(abandonable[1]) << "inside an awaited call";
    EXPECT_TRUE(abandonable.back());
    setDoEvents({});
}

// Cancel in a progress window: the wait ends while the work is still under way, with error 18, and the
// work finishes later on its own, touching only what it owns.
TEST(EventLoop, ACancelledWaitEndsBeforeItsWorkAndDropsTheResult)
{
    EXPECT_FALSE(CancelWait()) << "nothing to call off";
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<int>(0);
    int passes = 0;
    bool runningInside = false;
    setDoEvents([&] {
        runningInside = CancellableWaitRunning();
        if (++passes == 3) {
            EXPECT_TRUE(CancelWait());
        }
    });
    int number = 0;
    try {
        RunCancellable([release, finished, result] {
            for (int i = 0; i < 10000 && !*release; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            *result = 42;
            *finished = true;
        });
    } catch (const VbError& e) {
        number = e.number;
    }
    EXPECT_EQ(number, err::UserInterrupt);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(CancellableWaitRunning());
    EXPECT_FALSE(*finished) << "the wait did not wait for the work";
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(CalledOffWorkersRunning(), 1);
    *release = true;
    for (int i = 0; i < 10000 && CalledOffWorkersRunning() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(*finished) << "the work ends by itself";
    EXPECT_EQ(CalledOffWorkersRunning(), 0);

    // Not called off, it is an ordinary wait: its result and its errors reach the caller.
    int value = 0;
    RunCancellable([&value] { value = 7; });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(RunCancellable([] { throw VbError(err::Provider, "refused"); }), VbError);
    setDoEvents({});
}

// A statement at the server: called off, the wait interrupts the work from a thread of its own, so an
// interruption that is slow (or never comes) leaves the events running, and ends once the work returns.
TEST(EventLoop, AnInterruptedWaitKeepsEventsRunningUntilItsWorkReturnsAndDropsItsError)
{
    std::atomic<bool> gate = false;
    std::atomic<bool> interrupted = false;
    int passes = 0;
    setDoEvents([&] {
        if (++passes == 3) {
            EXPECT_TRUE(CancelWait());
        }
        if (passes == 10) {
            gate = true; // the slow interruption gets through only now
        }
    });
    const auto work = [&] {
        while (!interrupted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw VbError(err::Provider, "the driver's answer to the interruption");
    };
    const auto callOff = [&] {
        while (!gate) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        interrupted = true;
    };
    EXPECT_TRUE(RunStoppable(work, callOff, OnExit::EndProcess));
    EXPECT_GE(passes, 10);
    EXPECT_FALSE(CancellableWaitRunning());

    // Not called off, its errors reach the caller.
    passes = -100; // no call-off this time
    EXPECT_THROW(RunStoppable([] { throw VbError(err::Provider, "refused"); }, [] {}, OnExit::EndProcess), VbError);
    setDoEvents({});
}

// An event handler that throws during a wait (where nothing catches it at its own boundary): the wait is left
// only once its work has ended, and nothing it set for its length stays set.
TEST(EventLoop, AWaitLeftByAnExceptionFromItsEventsLetsItsWorkEndAndLeavesNothingSet)
{
    using Work = std::function<void()>;
    struct Case
    {
        const char* name;
        std::function<void(const Work&)> wait;
    };
    const Case cases[] = {
        {"a wait with events", [](const Work& work) { RunWithEvents(work); }},
        {"a wait that may be abandoned", [](const Work& work) { RunWithEvents(work, OnExit::EndProcess); }},
        {"a wait that may be called off", [](const Work& work) { RunCancellable(work); }},
        {"a wait that stops its work",
         [](const Work& work) { RunStoppable([&](const std::atomic<bool>&) { work(); }); }},
        {"a wait that interrupts its work",
         [](const Work& work) {
             RunStoppable(
                 work, [] {}, OnExit::EndProcess);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        bool scopeEnded = false;
        setWaitScope([&] { return std::function<void()>([&] { scopeEnded = true; }); });
        setDoEvents([release] {
            *release = true;
            throw std::runtime_error("a handler failed");
        });
        EXPECT_THROW(c.wait([release, finished] {
            for (int i = 0; i < 10000 && !*release; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            *finished = true;
        }),
                     std::runtime_error);
        setDoEvents({});
        setWaitScope({});
        EXPECT_TRUE(*finished) << "the work ended before the wait was left";
        EXPECT_TRUE(scopeEnded) << "the windows came back";
        EXPECT_FALSE(CancellableWaitRunning());
        EXPECT_FALSE(CancelWait());
        EXPECT_FALSE(WaitingOnAbandonableWorker());
    }
    setDoEvents([] {});
    int value = 0;
    RunWithEvents([&] { value = 1; }, OnExit::EndProcess);
    EXPECT_EQ(value, 1) << "the next wait runs as usual";
    setDoEvents({});
}

// The same for work that can be stopped: it is stopped before the wait leaves, not waited for to its end.
TEST(EventLoop, AWaitLeftByAnExceptionFromItsEventsStopsItsWorkFirst)
{
    using Wait = std::function<void(std::atomic<bool> & stopped)>;
    // Work that runs until it is stopped, ten seconds at most.
    const auto untilStopped = [](const std::atomic<bool>& stop) {
        for (int i = 0; i < 10000 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const std::pair<const char*, Wait> waits[] = {
        {"a wait that stops its work",
         [&](std::atomic<bool>& stopped) {
             RunStoppable([&](const std::atomic<bool>& stop) {
                 untilStopped(stop);
                 stopped = stop.load();
             });
         }},
        {"a wait that interrupts its work",
         [&](std::atomic<bool>& stopped) {
             std::atomic<bool> interrupted = false;
             RunStoppable(
                 [&] {
                     untilStopped(interrupted);
                     stopped = interrupted.load();
                 },
                 [&] { interrupted = true; },
                 OnExit::Wait);
         }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        setDoEvents([] { throw std::runtime_error("a handler failed"); });
        std::atomic<bool> stopped = false;
        EXPECT_THROW(wait(stopped), std::runtime_error);
        setDoEvents({});
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(CancellableWaitRunning());
    }
}

TEST(EventLoop, SleepWithEventsEndsAtTheStepWhereItIsAskedToStop)
{
    int calls = 0;
    setDoEvents([&] { ++calls; });
    // A minute's wait, stopped after two steps.
    EXPECT_FALSE(SleepWithEvents(60000, [&] { return calls >= 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(SleepWithEvents(0, [] { return false; }));

    std::vector<int64_t> waits;
    setSleep([&](int64_t ms) { waits.push_back(ms); });
    EXPECT_TRUE(SleepWithEvents(1500, [] { return false; }));
    EXPECT_EQ(waits, std::vector<int64_t>{1500}) << "a test's sleep gets the whole wait";
    setSleep({});
    setDoEvents({});
}
