/*
 * Gathers OS, host, user and address facts through a HostProbe, by default the POSIX one, and
 * stores them as texts. GetNetInfo overwrites every field on each call and then builds AllTextDump
 * from them.
 */
#include "foundation/NetInfo.h"

#include "foundation/vb/Text.h"

#include <cctype>

namespace foundation {

NetInfo::NetInfo()
    : m_probe(std::make_shared<PosixHostProbe>())
{
}

NetInfo::NetInfo(std::shared_ptr<HostProbe> probe)
    : m_probe(std::move(probe))
{
}

std::string NetInfo::buildFromRelease(const std::string& release)
{
    long parts[3] = {0, 0, 0};
    size_t pos = 0;
    // Reads up to three dot-separated digit runs and stops at the first non-digit. For example,
    // "6.1.0-18-amd64" gives "6.1.0", "5.15" gives "5.15.0", and text starting with a letter gives
    // "0.0.0".
    for (int i = 0; i < 3; ++i) {
        if (pos >= release.size() || !std::isdigit(static_cast<unsigned char>(release[pos]))) {
            break;
        }
        long value = 0;
        while (pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos]))) {
            value = value * 10 + (release[pos] - '0');
            // Each part is capped at 999999999 while the remaining digits are still consumed, so
            // long runs cannot overflow.
            if (value > 999999999) {
                value = 999999999;
            }
            ++pos;
        }
        parts[i] = value;
        if (pos >= release.size() || release[pos] != '.') {
            break;
        }
        ++pos;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

void NetInfo::GetNetInfo()
{
    std::string sysname;
    std::string release;
    if (m_probe->osRelease(sysname, release)) {
        // An empty system name is reported as "Unknown", the same as a failed query.
        m_winVersion = sysname.empty() ? "Unknown" : sysname;
        m_winBuild = buildFromRelease(release);
    } else {
        m_winVersion = "Unknown";
        m_winBuild = "0.0.0";
    }
    m_winDirectory = m_probe->systemFolder();

    std::string host;
    const bool named = m_probe->hostName(host);
    // A failed or empty host name is shown as "?".
    m_workStation = named && !host.empty() ? host : "?";
    m_netUser = m_probe->userName();

    // The address of the host's own name, as the name resolution lists it first.
    m_ipAddrs.clear();
    // An address is looked up only when the host name was read and is not blank after trimming;
    // otherwise IPAddrs stays "".
    const std::string trimmed = named ? vb::Trim(host) : std::string();
    if (!trimmed.empty()) {
        m_ipAddrs = m_probe->firstIPv4(trimmed);
    }

    m_allTextDump = m_winVersion + " " + m_winBuild + ", " + "IP Address = " + m_ipAddrs + ", " +
                    "Workstation = " + m_workStation + ", " + "Network User = " + m_netUser;
}

} // namespace foundation
