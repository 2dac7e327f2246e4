#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace vb {

// Lets pending events run during long work. The Qt application installs a callback that processes
// its events; without one (plain unit tests) DoEvents does nothing.
void setDoEvents(std::function<void()> callback); // empty restores the no-op
void DoEvents();
// A yield point of a loop that yields every few microseconds (a read per slot): DoEvents, unless a
// pass of this kind ran within the last few milliseconds, so the loop stays responsive without
// paying for a pass per step.
void YieldEvents();

// What a program that must end does about work in flight on a worker. The work cannot be called off and
// writes into objects on the waiting stack, so the wait never returns early: either the program waits
// for it, or, where the work writes nothing that matters (opening a connection, a read), ends the
// process at once.
enum class OnExit
{
    Wait,
    EndProcess
};

// Runs work on a thread of its own while this thread lets events run in short steps, so windows stay
// painted and answering during a call that can block (a connection being opened). Without a DoEvents
// callback (core tests), or when called off the thread that runs the events, the work runs here. What
// work throws reaches the caller. Each opening of a database connection and each HTTP exchange goes
// through here, so a silent server never freezes a window.
void RunWithEvents(const std::function<void()>& work, OnExit onExit = OnExit::Wait);
// The same wait for work that the operator may call off (the opening of a connection, with Cancel in
// its progress window). The work must own everything it touches: once called off, the wait ends at once
// with VbError 18, and the worker finishes on its own, its result dropped. At exit it is abandoned as
// OnExit::EndProcess is.
void RunCancellable(std::function<void()> work);
// The same for work that holds objects of the caller and so cannot be left behind (an HTTP exchange): called
// off, stop becomes true and the wait goes on until the work has seen it and returned. True when it was
// called off.
bool RunStoppable(const std::function<void(const std::atomic<bool>& stop)>& work);
// The same for work blocked in a call that another thread can interrupt (a statement at the server): called
// off, callOff runs on a thread of its own, so a slow interruption never holds this thread, and the wait goes
// on until the work has returned. True when it was called off; what the work then threw is dropped.
bool RunStoppable(const std::function<void()>& work, const std::function<void()>& callOff, OnExit onExit);
// Calls off the innermost wait of RunCancellable or RunStoppable (from the window that shows it); false when
// none runs.
bool CancelWait();
bool CancellableWaitRunning();
// Workers of called-off waits that have not finished yet: a program that ends meanwhile ends at once,
// so that no worker returns into a process tearing itself down.
int CalledOffWorkersRunning();
// True while the event thread waits in RunWithEvents and every wait it is in may be abandoned.
bool WaitingOnAbandonableWorker();
// Called as the event thread starts waiting on a worker; what it returns is called once the wait ends.
// The windows use it to keep a form that started a call from starting a second one under it.
void setWaitScope(std::function<std::function<void()>()> begin); // empty: nothing around the waits

// Waits ms milliseconds. Tests install a callback that records the wait and returns at once.
void setSleep(std::function<void(int64_t)> callback); // empty restores the real wait
void SleepMs(int64_t ms);
// A wait that keeps the window answering: sleeps in short steps with DoEvents between them and ends
// early once stop() is true. False when it ended because of stop. With a test's sleep callback the
// whole wait goes to the callback in one call.
bool SleepWithEvents(int64_t ms, const std::function<bool()>& stop);

// Seconds from a monotonic clock, for elapsed times (stands in for VB's Timer, which counted from
// midnight and jumped back there).
double Timer();

} // namespace vb
