/*
 * Turns a ServiceBackend's status queries and control requests into texts for the service monitor.
 * ServiceStatus maps each query outcome to a state name or an "ERROR: ..." line. The four control
 * methods all go through send, which records only the refusal of the latest request in
 * m_lastRefusal.
 */
#include "foundation/NVXntSvcCM.h"

namespace foundation {

NVXntSvcCM::NVXntSvcCM(std::shared_ptr<ServiceBackend> backend)
    : m_backend(std::move(backend))
{
}

std::string NVXntSvcCM::stateText(int32_t state)
{
    // Any code outside the seven ServiceState values gives an empty string.
    switch (state) {
    case ServiceState::Stopped:
        return "Stopped";
    case ServiceState::StartPending:
        return "Start Pending";
    case ServiceState::StopPending:
        return "Stop Pending";
    case ServiceState::Running:
        return "Running";
    case ServiceState::ContinuePending:
        return "Continue Pending";
    case ServiceState::PausePending:
        return "Pause Pending";
    case ServiceState::Paused:
        return "Paused";
    default:
        return {};
    }
}

std::string NVXntSvcCM::ServiceStatus(const std::string& Computer, const std::string& Service)
{
    // A backend that is missing reports the same text as a service manager that cannot be reached.
    if (!m_backend) {
        return "ERROR: Unable to connect to service manager!";
    }
    const ServiceQuery query = m_backend->queryStatus(Computer, Service);
    switch (query.outcome) {
    case ServiceQuery::Outcome::Ok:
        // An Ok outcome with an unknown state code gives "", not an error text.
        return stateText(query.state);
    case ServiceQuery::Outcome::ManagerUnavailable:
        return "ERROR: Unable to connect to service manager!";
    case ServiceQuery::Outcome::NotFound:
        return "ERROR: Service not found!";
    case ServiceQuery::Outcome::QueryFailed:
        // QueryFailed, and any other outcome, falls through to the generic status error below.
        break;
    }
    return "ERROR: Unable to get status!";
}

void NVXntSvcCM::send(const std::string& computer, const std::string& service, ServiceControl action)
{
    // Cleared first, so an accepted request leaves LastRefusal empty even after an earlier
    // refusal.
    m_lastRefusal.clear();
    if (!m_backend) {
        m_lastRefusal = "Unable to connect to service manager";
        return;
    }
    if (!m_backend->control(computer, service, action)) {
        m_lastRefusal = m_backend->lastRefusal();
        // When the backend gives no reason, a fixed text is stored, so a refusal never leaves
        // LastRefusal empty.
        if (m_lastRefusal.empty()) {
            m_lastRefusal = "The service manager refused the request";
        }
    }
}

void NVXntSvcCM::vbStartService(const std::string& Computer, const std::string& Service)
{
    send(Computer, Service, ServiceControl::Start);
}

void NVXntSvcCM::vbStopService(const std::string& Computer, const std::string& Service)
{
    send(Computer, Service, ServiceControl::Stop);
}

void NVXntSvcCM::vbPauseService(const std::string& Computer, const std::string& Service)
{
    send(Computer, Service, ServiceControl::Pause);
}

void NVXntSvcCM::vbContinueService(const std::string& Computer, const std::string& Service)
{
    send(Computer, Service, ServiceControl::Continue);
}

} // namespace foundation
