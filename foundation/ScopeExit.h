#pragma once

#include <utility>

namespace foundation {

// Runs its action when the scope ends, however it ends: what a wait or a run set for its length (a busy
// flag, a count of waits, a disabled command) is put back even when the work inside throws. The action
// must not throw.
template <class Action> class ScopeExit
{
  public:
    explicit ScopeExit(Action action)
        : m_action(std::move(action))
    {
    }
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    Action m_action;
};

} // namespace foundation
