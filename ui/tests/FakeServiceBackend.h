#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ServiceBackend.h"

namespace ui::guitest {

// A service manager in memory: the state it answers, scripted steps after a start or stop (a start
// answers "Start Pending" once, then "Running"), an optional refusal, and every call it received.
class FakeServiceBackend : public foundation::ServiceBackend
{
  public:
    using Outcome = foundation::ServiceQuery::Outcome;

    foundation::ServiceQuery answer{Outcome::Ok, foundation::ServiceState::Stopped};
    std::string refusal; // when set, start and stop are refused with it
    std::vector<std::string> calls;
    int queries = 0;
    std::string failNext; // when set, the next query throws it

    void state(int32_t code) { answer = {Outcome::Ok, code}; }

    foundation::ServiceQuery queryStatus(const std::string&, const std::string& service) override
    {
        ++queries;
        m_service = service;
        if (!failNext.empty()) {
            throw std::runtime_error(std::exchange(failNext, {}));
        }
        if (!m_next.empty()) {
            answer = m_next.front();
            m_next.pop_front();
        }
        return answer;
    }
    bool control(const std::string&, const std::string& service, foundation::ServiceControl action) override
    {
        using foundation::ServiceControl;
        using namespace foundation::ServiceState;
        calls.push_back(std::string(action == ServiceControl::Start ? "start " : "stop ") + service);
        if (!refusal.empty()) {
            return false;
        }
        if (action == ServiceControl::Start) {
            m_next = {{Outcome::Ok, StartPending}, {Outcome::Ok, Running}};
        } else {
            m_next = {{Outcome::Ok, StopPending}, {Outcome::Ok, Stopped}};
        }
        return true;
    }
    std::string lastRefusal() const override { return refusal; }

  private:
    std::deque<foundation::ServiceQuery> m_next;
    std::string m_service;
};

} // namespace ui::guitest
