#pragma once

#include <filesystem>
#include <string>

namespace platform::http::testing {

// A certificate authority and server certificates made for one test process, in a temporary folder that is
// removed again. Nothing here is committed: every key is new.
class TestCertificates
{
  public:
    // The server certificate names dnsName; a second, unrelated authority signs an impostor certificate
    // for the same name.
    explicit TestCertificates(const std::string& dnsName);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string caFile() const { return (m_dir / "ca.pem").string(); }
    std::string certFile() const { return (m_dir / "server.pem").string(); }
    std::string keyFile() const { return (m_dir / "server.key").string(); }
    // Signed by another authority: a client trusting caFile() must refuse it.
    std::string impostorCertFile() const { return (m_dir / "impostor.pem").string(); }
    std::string impostorKeyFile() const { return (m_dir / "impostor.key").string(); }
    // Signed by the trusted authority, but for another host name.
    std::string otherNameCertFile() const { return (m_dir / "othername.pem").string(); }
    std::string otherNameKeyFile() const { return (m_dir / "othername.key").string(); }

  private:
    std::filesystem::path m_dir;
};

} // namespace platform::http::testing
