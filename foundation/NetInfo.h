#pragma once

#include "foundation/HostProbe.h"

#include <memory>
#include <string>

namespace foundation {

// Facts about the machine and the user, gathered afresh by each GetNetInfo.
class NetInfo
{
  public:
    NetInfo();
    explicit NetInfo(std::shared_ptr<HostProbe> probe);

    void GetNetInfo();

    const std::string& WinVersion() const { return m_winVersion; }
    const std::string& WinBuild() const { return m_winBuild; }
    const std::string& WinDirectory() const { return m_winDirectory; }
    const std::string& WorkStation() const { return m_workStation; }
    const std::string& NetUser() const { return m_netUser; }
    const std::string& IPAddrs() const { return m_ipAddrs; }
    const std::string& AllTextDump() const { return m_allTextDump; }

    // "major.minor.build" from a kernel release text such as "6.1.0-18-amd64"; missing parts are 0.
    static std::string buildFromRelease(const std::string& release);

  private:
    std::shared_ptr<HostProbe> m_probe;
    std::string m_winVersion;
    std::string m_winBuild;
    std::string m_winDirectory;
    std::string m_workStation;
    std::string m_netUser;
    std::string m_ipAddrs;
    std::string m_allTextDump;
};

} // namespace foundation
