#pragma once

#include <string>

namespace foundation {

// Where the host facts come from; tests replace it.
class HostProbe
{
  public:
    virtual ~HostProbe() = default;
    virtual bool osRelease(std::string& sysname, std::string& release) = 0; // uname
    virtual std::string systemFolder() = 0;
    virtual bool hostName(std::string& name) = 0;
    virtual std::string userName() = 0;
    virtual std::string firstIPv4(const std::string& host) = 0; // "" when the name does not resolve
};

// The host's own facts through POSIX calls.
class PosixHostProbe : public HostProbe
{
  public:
    bool osRelease(std::string& sysname, std::string& release) override;
    std::string systemFolder() override;
    bool hostName(std::string& name) override;
    std::string userName() override;
    std::string firstIPv4(const std::string& host) override;
};

} // namespace foundation
