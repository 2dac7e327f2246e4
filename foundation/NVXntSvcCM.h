#pragma once

#include "foundation/ServiceBackend.h"

#include <memory>
#include <string>

namespace foundation {

// Status, start and stop of an installed service, for the service monitor. Computer empty means this machine.
class NVXntSvcCM
{
  public:
    explicit NVXntSvcCM(std::shared_ptr<ServiceBackend> backend);

    // "Running", "Stopped", ... or one of the "ERROR: ..." texts; never throws.
    std::string ServiceStatus(const std::string& Computer, const std::string& Service);
    // These report nothing: the next status query shows what happened.
    void vbStartService(const std::string& Computer, const std::string& Service);
    void vbStopService(const std::string& Computer, const std::string& Service);
    void vbPauseService(const std::string& Computer, const std::string& Service);
    void vbContinueService(const std::string& Computer, const std::string& Service);

    // Why the last start, stop, pause or continue was refused; "" when it was accepted.
    const std::string& LastRefusal() const { return m_lastRefusal; }

    static std::string stateText(int32_t state);

  private:
    void send(const std::string& computer, const std::string& service, ServiceControl action);

    std::shared_ptr<ServiceBackend> m_backend;
    std::string m_lastRefusal;
};

} // namespace foundation
