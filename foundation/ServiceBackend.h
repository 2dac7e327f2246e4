#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// Current state codes of a service, as the monitor names them.
namespace ServiceState {
constexpr int32_t Stopped = 1;
constexpr int32_t StartPending = 2;
constexpr int32_t StopPending = 3;
constexpr int32_t Running = 4;
constexpr int32_t ContinuePending = 5;
constexpr int32_t PausePending = 6;
constexpr int32_t Paused = 7;
} // namespace ServiceState

enum class ServiceControl
{
    Start,
    Stop,
    Pause,
    Continue
};

struct ServiceQuery
{
    enum class Outcome
    {
        Ok,
        ManagerUnavailable, // the machine's service manager cannot be reached
        NotFound,           // no such service, or a name that cannot be one
        QueryFailed
    };
    Outcome outcome = Outcome::QueryFailed;
    int32_t state = 0; // a ServiceState code when outcome is Ok
};

// The machine's service manager, as the service monitor uses it. Implementations must not throw.
class ServiceBackend
{
  public:
    virtual ~ServiceBackend() = default;
    virtual ServiceQuery queryStatus(const std::string& computer, const std::string& service) = 0;
    // True when the manager accepted the request.
    virtual bool control(const std::string& computer, const std::string& service, ServiceControl action) = 0;
    // What the manager said when it refused the last control request; "" when it gave no reason.
    virtual std::string lastRefusal() const { return {}; }
};

} // namespace foundation
