#include "foundation/vb/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/ScopeExit.h"
#include "foundation/vb/VbError.h"

namespace vb {

namespace {

std::function<void()>& doEventsCallback()
{
    static std::function<void()> fn;
    return fn;
}

std::function<void(int64_t)>& sleepCallback()
{
    static std::function<void(int64_t)> fn;
    return fn;
}

// The thread that installed the callback: only it may run the events.
std::thread::id& eventThread()
{
    static std::thread::id id;
    return id;
}

bool onEventThread()
{
    return doEventsCallback() && std::this_thread::get_id() == eventThread();
}

int g_waits = 0;
int g_abandonableWaits = 0;
std::atomic<int> g_calledOffWorkers = 0;

std::function<std::function<void()>()>& waitScope()
{
    static std::function<std::function<void()>()> fn;
    return fn;
}

} // namespace

void setDoEvents(std::function<void()> callback)
{
    doEventsCallback() = std::move(callback);
    eventThread() = std::this_thread::get_id();
}

void DoEvents()
{
    if (onEventThread()) {
        doEventsCallback()();
    }
}

void YieldEvents()
{
    // A window shows at most about 60 frames a second: passes closer together than that show nothing
    // more and cost a read loop a system call and the dispatcher's work each.
    // The coarse clock (steps of a few milliseconds) is the kernel's last tick, read without the
    // hardware clock the fine one reads on every call.
    constexpr int64_t IntervalNs = 20'000'000;
    static int64_t last = 0;
    if (!onEventThread()) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (ns - last < IntervalNs) {
        return;
    }
    last = ns;
    DoEvents();
}

bool WaitingOnAbandonableWorker()
{
    return g_waits > 0 && g_waits == g_abandonableWaits;
}

void setWaitScope(std::function<std::function<void()>()> begin)
{
    waitScope() = std::move(begin);
}

namespace {

// What the worker hands back. Shared with the worker, which may outlive a wait that was called off.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool calledOff = false; // set by the waiting thread under the mutex; the worker then counts itself out
    std::exception_ptr error;
};

// The waits of RunCancellable, innermost last; CancelWait sets the flag of the last one.
std::vector<bool*>& cancellableWaits()
{
    static std::vector<bool*> waits;
    return waits;
}

// A wait that CancelWait may call off, listed for as long as it lives.
class CancellableWait
{
  public:
    CancellableWait() { cancellableWaits().push_back(&m_cancelled); }
    ~CancellableWait()
    {
        cancellableWaits().erase(std::find(cancellableWaits().begin(), cancellableWaits().end(), &m_cancelled));
    }
    CancellableWait(const CancellableWait&) = delete;
    CancellableWait& operator=(const CancellableWait&) = delete;

    const bool* cancelled() const { return &m_cancelled; }

  private:
    bool m_cancelled = false;
};

// Waits for the worker in short steps with events between them. False when cancelled became true first.
bool waitForWorker(Outcome& outcome, OnExit onExit, const bool* cancelled)
{
    const int abandonable = onExit == OnExit::EndProcess ? 1 : 0;
    ++g_waits;
    g_abandonableWaits += abandonable;
    std::function<void()> endScope;
    // Also when an event handler run meanwhile throws: the wait counts itself out and the windows come back.
    const foundation::ScopeExit ended([&] {
        --g_waits;
        g_abandonableWaits -= abandonable;
        if (endScope) {
            endScope();
        }
    });
    bool finished = false;
    for (bool first = true; !(cancelled && *cancelled); first = false) {
        {
            std::unique_lock<std::mutex> lock(outcome.mutex);
            if (outcome.finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return outcome.done; })) {
                finished = true;
                break;
            }
        }
        // Only a wait that lasts: a quick call leaves the windows as they are.
        if (first && waitScope()) {
            endScope = waitScope()();
        }
        DoEvents();
    }
    return finished;
}

// Waits, without events, until the worker has finished: a wait left by an exception from the events still
// lets work that uses the caller's objects end first.
void waitUntilDone(Outcome& outcome)
{
    std::unique_lock<std::mutex> lock(outcome.mutex);
    outcome.finished.wait(lock, [&] { return outcome.done; });
}

void perform(Outcome& outcome, const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

void markDone(Outcome& outcome)
{
    const std::lock_guard<std::mutex> lock(outcome.mutex);
    outcome.done = true;
    if (outcome.calledOff) {
        --g_calledOffWorkers;
    }
    outcome.finished.notify_all();
}

void runOnWorker(std::shared_ptr<Outcome> outcome, std::function<void()> work)
{
    perform(*outcome, work);
    // What the work holds (a connection it opened) goes first: a called-off worker is finished only once
    // it has let go of it.
    work = nullptr;
    markDone(*outcome);
}

// One thread kept for RunWithEvents, whose waits always see their work end (or end the process): a
// statement per value of a run with windows would otherwise start a thread each. Never destroyed, since
// the process may end while it waits; a child made by fork() starts its own.
class KeptWorker
{
  public:
    static KeptWorker& instance()
    {
        static KeptWorker* const worker = new KeptWorker;
        return *worker;
    }

    // Hands the work over when the thread is idle; false when it is busy (a wait nested in another's
    // events). The work must outlive the outcome's end.
    bool take(const std::shared_ptr<Outcome>& outcome, const std::function<void()>& work)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_work) {
            return false;
        }
        if (m_pid != ::getpid()) {
            m_pid = ::getpid();
            std::thread([this] { run(); }).detach();
        }
        m_outcome = outcome;
        m_work = &work;
        m_ready.notify_one();
        return true;
    }

  private:
    void run()
    {
        const pid_t pid = ::getpid();
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [&] { return m_work != nullptr || m_pid != pid; });
            if (m_pid != pid) {
                return;
            }
            const std::shared_ptr<Outcome> outcome = std::move(m_outcome);
            const std::function<void()>& work = *m_work;
            lock.unlock();
            perform(*outcome, work);
            // Free before the wait ends: the waiter's next call finds the thread idle.
            lock.lock();
            m_work = nullptr;
            lock.unlock();
            markDone(*outcome);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::shared_ptr<Outcome> m_outcome;
    const std::function<void()>* m_work = nullptr; // set while the thread has work
    pid_t m_pid = 0;
};

} // namespace

void RunWithEvents(const std::function<void()>& work, OnExit onExit)
{
    // A worker's own opening (or a core test without events) has nothing to keep answering.
    if (!onEventThread()) {
        work();
        return;
    }
    auto outcome = std::make_shared<Outcome>();
    std::jthread worker; // joined however the wait is left
    if (!KeptWorker::instance().take(outcome, work)) {
        worker = std::jthread(runOnWorker, outcome, std::cref(work));
    }
    {
        const foundation::ScopeExit settled([&] { waitUntilDone(*outcome); });
        waitForWorker(*outcome, onExit, nullptr);
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
}

void RunCancellable(std::function<void()> work)
{
    if (!onEventThread()) {
        work();
        return;
    }
    auto outcome = std::make_shared<Outcome>();
    std::jthread worker(runOnWorker, outcome, std::move(work));
    bool finished = false;
    {
        const CancellableWait wait;
        finished = waitForWorker(*outcome, OnExit::EndProcess, wait.cancelled());
    }
    if (!finished) {
        // The worker owns what it touches; it ends when its call returns, and nobody reads its outcome.
        const std::lock_guard<std::mutex> lock(outcome->mutex);
        if (!outcome->done) {
            outcome->calledOff = true;
            ++g_calledOffWorkers;
        }
        worker.detach();
        raiseError(err::UserInterrupt, "Cancelled by the operator");
    }
    worker.join();
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
}

bool RunStoppable(const std::function<void(const std::atomic<bool>& stop)>& work)
{
    std::atomic<bool> stop = false;
    if (!onEventThread()) {
        work(stop);
        return false;
    }
    auto outcome = std::make_shared<Outcome>();
    std::jthread worker(runOnWorker, outcome, [&work, &stop] { work(stop); });
    bool finished = false;
    {
        const CancellableWait wait;
        try {
            finished = waitForWorker(*outcome, OnExit::Wait, wait.cancelled());
        } catch (...) {
            stop = true; // the worker is joined as the exception leaves: it is not to run on to its end
            throw;
        }
    }
    if (!finished) {
        stop = true;
        waitForWorker(*outcome, OnExit::Wait, nullptr);
    }
    worker.join();
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    return !finished;
}

bool RunStoppable(const std::function<void()>& work, const std::function<void()>& callOff, OnExit onExit)
{
    if (!onEventThread()) {
        work();
        return false;
    }
    auto outcome = std::make_shared<Outcome>();
    std::jthread worker(runOnWorker, outcome, std::cref(work));
    bool finished = false;
    {
        const CancellableWait wait;
        try {
            finished = waitForWorker(*outcome, onExit, wait.cancelled());
        } catch (...) {
            // The worker is joined as the exception leaves: its call is interrupted first.
            try {
                callOff();
            } catch (...) {
            }
            throw;
        }
    }
    if (!finished) {
        auto stopped = std::make_shared<Outcome>();
        std::jthread stopper(runOnWorker, stopped, std::cref(callOff));
        waitForWorker(*outcome, onExit, nullptr);
        waitForWorker(*stopped, onExit, nullptr);
        stopper.join();
    }
    worker.join();
    if (finished && outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    return !finished;
}

bool CancelWait()
{
    if (cancellableWaits().empty()) {
        return false;
    }
    *cancellableWaits().back() = true;
    return true;
}

bool CancellableWaitRunning()
{
    return !cancellableWaits().empty();
}

int CalledOffWorkersRunning()
{
    return g_calledOffWorkers;
}

void setSleep(std::function<void(int64_t)> callback)
{
    sleepCallback() = std::move(callback);
}

void SleepMs(int64_t ms)
{
    if (const auto& fn = sleepCallback()) {
        fn(ms);
        return;
    }
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool SleepWithEvents(int64_t ms, const std::function<bool()>& stop)
{
    constexpr int64_t Step = 50;
    if (sleepCallback()) {
        sleepCallback()(ms);
        DoEvents();
        return !stop();
    }
    if (ms <= 0) {
        DoEvents();
    }
    for (int64_t left = ms; left > 0 && !stop(); left -= Step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Step, left)));
        DoEvents();
    }
    return !stop();
}

double Timer()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace vb
