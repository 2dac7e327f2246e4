#pragma once

#include "platform/http/tests/support/FakeHttpsServer.h"
#include "platform/http/tests/support/TestCertificates.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cloud::testing {

using platform::http::testing::RecordedRequest;
using platform::http::testing::Reply;

// The cloud platform as the client sees it, on 127.0.0.1 over HTTPS. It answers per route with the compact
// layouts the scanners expect, issues one token for the expected account and refuses every other bearer.
// A scripted reply for a route is used once, before the defaults.
class FakeCloud
{
  public:
    static constexpr const char* Host = "api-fake.test";
    static constexpr const char* PortalUrl = "https://portal-fake.test";
    static constexpr const char* Token = "tok-1";

    FakeCloud();
    ~FakeCloud();

    // Routes: "token", "users", "types", "subtypes", "descendants", "upload".
    void script(const std::string& route, Reply reply);
    // Every request of the route gets this reply (after the scripted ones) until it is given none.
    void answerAlways(const std::string& route, std::optional<Reply> reply);
    // The answer of GET .../ref/{ref}/type/{type}/Descendants (decoded ids).
    void setDescendants(const std::string& ref, const std::string& type, std::string body);
    void setAccount(std::string user, std::string password);
    // Unreachable: the cloud's host names lead to a loopback port where nothing listens, so every
    // exchange fails without an answer, as in a network outage.
    void setReachable(bool reachable);
    // Requests of the route wait unanswered until release() (or the end of the fake), as a cloud that has
    // gone silent; the client's call-off is what ends them.
    void hold(const std::string& route);
    void release();

    std::vector<RecordedRequest> requests() const { return m_server->requests(); }
    // The route of each request, in order.
    std::vector<std::string> routes() const;
    void clear() { m_server->clear(); }
    int port() const { return m_server->port(); }

    static std::string routeOf(const RecordedRequest& r);
    // Form-decodes one field of a urlencoded body.
    static std::string formField(const std::string& body, const std::string& name);
    static std::string list(const std::vector<std::pair<std::string, std::string>>& twins); // id, name
    // One parameter twin of a Descendants answer, its twinData a JSON string.
    static std::string parameterTwin(const std::string& subTypeId,
                                     const std::string& decimalPlaces,
                                     bool isNumeric,
                                     const std::string& bindingId,
                                     const std::string& dataSource);
    static std::string twinsAnswer(const std::vector<std::string>& twins);

    static const platform::http::testing::TestCertificates& certificates();

  private:
    Reply answer(const RecordedRequest& r);

    std::unique_ptr<platform::http::testing::FakeHttpsServer> m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_held;
    std::map<std::string, std::deque<Reply>> m_scripts;
    std::map<std::string, Reply> m_always;
    std::map<std::pair<std::string, std::string>, std::string> m_descendants;
    std::string m_user = "alice@example.test";
    std::string m_password = "pa ss&=+é";
};

} // namespace cloud::testing
