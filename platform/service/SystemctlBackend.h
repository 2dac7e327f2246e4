#pragma once

#include "foundation/ServiceBackend.h"

#include <string>

namespace platform::service {

// The local systemd manager through the systemctl command (found on PATH), run without a shell.
// Querying needs no privilege; start and stop never ask for a password, so without the right
// to act they simply fail.
class SystemctlBackend : public foundation::ServiceBackend
{
  public:
    // Each systemctl run is cut off after timeoutMs, so a hung manager cannot freeze a window.
    explicit SystemctlBackend(int timeoutMs = 15000);

    foundation::ServiceQuery queryStatus(const std::string& computer, const std::string& service) override;
    bool control(const std::string& computer, const std::string& service, foundation::ServiceControl action) override;
    std::string lastRefusal() const override { return m_lastRefusal; }

    // Letters, digits, "-", "_", ".", "@"; not empty.
    static bool isValidServiceName(const std::string& service);
    // The unit name systemctl is given: the service name with ".service" appended unless it has it.
    static std::string unitName(const std::string& service);
    // Empty, ".", "localhost" or this host's own name (leading "\\" ignored).
    static bool isLocalComputer(const std::string& computer);
    // State code from the output of "systemctl show --property=LoadState,ActiveState,SubState".
    static foundation::ServiceQuery parseShowOutput(const std::string& output);

  private:
    int m_timeoutMs;
    std::string m_lastRefusal;
};

} // namespace platform::service
