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

    static std::string stateText(int32_t state);

  private:
    void send(const std::string& computer, const std::string& service, ServiceControl action);

    std::shared_ptr<ServiceBackend> m_backend;
};

} // namespace foundation
