#include "foundation/HostProbe.h"

#include "foundation/vb/EventLoop.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace foundation {

bool PosixHostProbe::osRelease(std::string& sysname, std::string& release)
{
    utsname u{};
    if (uname(&u) != 0) {
        return false;
    }
    sysname = u.sysname;
    release = u.release;
    return true;
}

std::string PosixHostProbe::systemFolder()
{
    // The folder of the system's own configuration is the closest thing to the Windows folder.
    return "/etc";
}

bool PosixHostProbe::hostName(std::string& name)
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return false;
    }
    name = buffer;
    return true;
}

std::string PosixHostProbe::userName()
{
    // The effective user is who the process runs as; the login name only when there is no passwd entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        return found->pw_name;
    }
    char login[256] = {};
    if (getlogin_r(login, sizeof login - 1) == 0) {
        return login;
    }
    return {};
}

std::string PosixHostProbe::firstIPv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = EAI_NONAME;
    if (!host.empty()) {
        // A resolver that does not answer must not freeze the windows.
        vb::RunWithEvents([&] { rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); }, vb::OnExit::EndProcess);
    }
    if (rc != 0 || !list) {
        return {};
    }
    std::string text;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            char buffer[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) {
                text = buffer;
            }
            break;
        }
    }
    freeaddrinfo(list);
    return text;
}

} // namespace foundation
