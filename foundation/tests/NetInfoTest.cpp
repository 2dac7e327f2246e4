/*
 * Tests NetInfo, which gathers host facts through a HostProbe and joins them in AllTextDump. A
 * fake probe shows that the host name is trimmed only for resolving its address, that each
 * GetNetInfo gathers the facts afresh, and which fallbacks are used when the probe fails. A
 * separate test checks how a kernel release becomes a build number, and a last test runs against
 * the real host.
 */
#include "foundation/NetInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using foundation::HostProbe;
using foundation::NetInfo;
using foundation::PosixHostProbe;

namespace {

class FakeProbe : public HostProbe
{
  public:
    bool haveRelease = true;
    bool haveHost = true;
    // The spaces show that the name is trimmed for resolving but kept as it is in the dump.
    std::string host = " PLANT01 ";
    std::string resolved;

    bool osRelease(std::string& sysname, std::string& release) override
    {
        sysname = "Linux";
        release = "6.1.0-18-amd64";
        return haveRelease;
    }
    std::string systemFolder() override { return "/etc"; }
    bool hostName(std::string& name) override
    {
        name = host;
        return haveHost;
    }
    std::string userName() override { return "svc_import"; }
    std::string firstIPv4(const std::string& name) override
    {
        // Keeps the name that was asked for, so the test can see whether it was trimmed.
        resolved = name;
        return name == "PLANT01" ? "10.0.0.5" : "";
    }
};

} // namespace

TEST(NetInfo, AllTextDumpJoinsTheFacts)
{
    auto probe = std::make_shared<FakeProbe>();
    NetInfo info(probe);
    EXPECT_EQ(info.AllTextDump(), ""); // empty until gathered
    info.GetNetInfo();
    EXPECT_EQ(info.WinVersion(), "Linux");
    EXPECT_EQ(info.WinBuild(), "6.1.0");
    EXPECT_EQ(info.WinDirectory(), "/etc");
    EXPECT_EQ(probe->resolved, "PLANT01"); // the host name is trimmed before it is resolved
    // The build is cut from the release, and the Workstation keeps the untrimmed name with its
    // spaces.
    EXPECT_EQ(info.AllTextDump(),
              "Linux 6.1.0, IP Address = 10.0.0.5, Workstation =  PLANT01 , Network User = svc_import");

    probe->host = "ISOLATED";
    info.GetNetInfo(); // facts are gathered afresh
    EXPECT_EQ(info.IPAddrs(), "");
    EXPECT_EQ(info.AllTextDump(), "Linux 6.1.0, IP Address = , Workstation = ISOLATED, Network User = svc_import");

    // When the probe fails, the workstation falls back to "?" and the version to "Unknown", and no
    // address is resolved.
    probe->haveHost = false;
    probe->haveRelease = false;
    info.GetNetInfo();
    EXPECT_EQ(info.WorkStation(), "?");
    EXPECT_EQ(info.IPAddrs(), "");
    EXPECT_EQ(info.WinVersion(), "Unknown");
}

TEST(NetInfo, BuildNumberFromKernelRelease)
{
    // Keeps up to three leading dot-separated numbers and pads missing ones with 0. A part after
    // "-" or "+" is dropped, and text with no leading number gives 0.0.0.
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.133.1-microsoft-standard-WSL2", "5.15.133"},
        {"4.19", "4.19.0"},
        {"6.8.0+rt", "6.8.0"},
        {"", "0.0.0"},
        {"custom", "0.0.0"},
    };
    for (const auto& [release, expected] : cases) {
        SCOPED_TRACE(release);
        EXPECT_EQ(NetInfo::buildFromRelease(release), expected);
    }
}

TEST(NetInfo, RealHostGivesItsFacts)
{
    NetInfo info;
    info.GetNetInfo();
    EXPECT_FALSE(info.WinVersion().empty());
    EXPECT_NE(info.WorkStation(), "");
    EXPECT_FALSE(info.NetUser().empty());

    PosixHostProbe probe;
    // localhost resolves to the loopback address, and an empty name resolves to nothing.
    EXPECT_EQ(probe.firstIPv4("localhost"), "127.0.0.1");
    EXPECT_EQ(probe.firstIPv4(""), "");
}
