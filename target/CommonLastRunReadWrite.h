#pragma once

#include <cstdint>
#include <string>

#include "foundation/vb/VbDate.h"

namespace platform::db {
class Connection;
}

namespace target {

// One row of the root table g2_server_run: the last run of one facility for one collector.
class CommonLastRunReadWrite
{
  public:
    int32_t InterfaceID() const { return m_interfaceID; }
    void setInterfaceID(int32_t id) { m_interfaceID = id; }

    // The collector is interface_id when not 0, else InterfaceID; with neither both operations return
    // false without touching the database. Errors give false.
    bool ReadLastRunInfo(const std::string& facilID,
                         platform::db::Connection& aCnn,
                         vb::VbDate* l = nullptr,
                         int32_t interface_id = 0);
    bool
    SetLastRunDate(const std::string& facilID, vb::VbDate l, platform::db::Connection& aCnn, int32_t interface_id = 0);

    std::string LastRun() const; // default date-and-time text; "" until read
    const std::string& AuditUser() const { return m_auditUser; }
    const std::string& FacilityID() const { return m_facilityID; }
    const std::string& WorkStation() const { return m_workStation; }
    const std::string& NetUser() const { return m_netUser; }
    const std::string& IP() const { return m_ip; }
    const std::string& LocalPath() const { return m_localPath; }

  private:
    int32_t collector(int32_t interface_id) const { return interface_id != 0 ? interface_id : m_interfaceID; }

    int32_t m_interfaceID = 0;
    bool m_hasLastRun = false;
    vb::VbDate m_lastRun;
    std::string m_auditUser;
    std::string m_facilityID;
    std::string m_workStation;
    std::string m_netUser;
    std::string m_ip;
    std::string m_localPath;
};

} // namespace target
