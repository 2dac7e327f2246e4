/*
 * Tests NVXntSvcCM over a fake ServiceBackend that records each call as "verb computer/service".
 * The tests show how query outcomes and states become status texts, that every control request
 * reaches the backend with its computer and service names, and how LastRefusal reports the reason
 * from the last control call. A NVXntSvcCM built with a null backend reports that it cannot
 * connect, instead of calling anything.
 */
#include "foundation/NVXntSvcCM.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using foundation::NVXntSvcCM;
using foundation::ServiceControl;
using foundation::ServiceQuery;

namespace {

class FakeBackend : public foundation::ServiceBackend
{
  public:
    ServiceQuery answer;
    std::vector<std::string> calls;

    ServiceQuery queryStatus(const std::string& computer, const std::string& service) override
    {
        calls.push_back("query " + computer + "/" + service);
        return answer;
    }
    bool control(const std::string& computer, const std::string& service, ServiceControl action) override
    {
        // The name is looked up by the action's enum value. The expected call list below confirms
        // the order start, stop, pause, continue.
        static const char* names[] = {"start", "stop", "pause", "continue"};
        calls.push_back(std::string(names[static_cast<int>(action)]) + " " + computer + "/" + service);
        return accept;
    }
    std::string lastRefusal() const override { return refusal; }

    // Control requests are refused until a test sets accept.
    bool accept = false;
    std::string refusal;
};

} // namespace

TEST(NVXntSvcCM, StatusTextsFollowTheManagersAnswer)
{
    using Outcome = ServiceQuery::Outcome;
    struct Case
    {
        const char* name;
        ServiceQuery answer;
        const char* expected;
    };
    // With an Ok outcome, states 1 to 7 have texts, while 0 and 8 give an empty string. Any other
    // outcome gives its error text, whatever the state.
    const Case cases[] = {
        {"stopped", {Outcome::Ok, 1}, "Stopped"},
        {"start pending", {Outcome::Ok, 2}, "Start Pending"},
        {"stop pending", {Outcome::Ok, 3}, "Stop Pending"},
        {"running", {Outcome::Ok, 4}, "Running"},
        {"continue pending", {Outcome::Ok, 5}, "Continue Pending"},
        {"pause pending", {Outcome::Ok, 6}, "Pause Pending"},
        {"paused", {Outcome::Ok, 7}, "Paused"},
        {"state 0 has no text", {Outcome::Ok, 0}, ""},
        {"state 8 has no text", {Outcome::Ok, 8}, ""},
        {"no manager", {Outcome::ManagerUnavailable, 0}, "ERROR: Unable to connect to service manager!"},
        {"no service", {Outcome::NotFound, 0}, "ERROR: Service not found!"},
        {"query failed", {Outcome::QueryFailed, 0}, "ERROR: Unable to get status!"},
    };
    auto backend = std::make_shared<FakeBackend>();
    NVXntSvcCM manager(backend);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->answer = c.answer;
        // An empty computer name is passed on as it is, which shows as "/v58237" in the calls.
        EXPECT_EQ(manager.ServiceStatus("", "v58237"), c.expected);
    }
}

TEST(NVXntSvcCM, ControlsReachTheBackendAndReportNothing)
{
    auto backend = std::make_shared<FakeBackend>();
    NVXntSvcCM manager(backend);
    manager.vbStartService("", "v58237");
    manager.vbStopService("PLANT01", "v58237");
    manager.vbPauseService("", "v58237");
    manager.vbContinueService("", "v58237");
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"start /v58237", "stop PLANT01/v58237", "pause /v58237", "continue /v58237"}));

    NVXntSvcCM without(nullptr);
    EXPECT_EQ(without.ServiceStatus("", "v58237"), "ERROR: Unable to connect to service manager!");
    // Called only to show that a control request returns without a backend.
    without.vbStartService("", "v58237");
}

TEST(NVXntSvcCM, ARefusedRequestKeepsTheManagersReason)
{
    auto backend = std::make_shared<FakeBackend>();
    NVXntSvcCM manager(backend);
    // A refusal that carries a reason passes that reason on unchanged.
    backend->refusal = "Failed to start v58237.service: Access denied";
    manager.vbStartService("", "v58237");
    EXPECT_EQ(manager.LastRefusal(), "Failed to start v58237.service: Access denied");

    backend->refusal.clear();
    manager.vbStopService("", "v58237");
    // An empty reason is replaced by a generic text.
    EXPECT_EQ(manager.LastRefusal(), "The service manager refused the request") << "a refusal without a reason";

    backend->accept = true;
    manager.vbStartService("", "v58237");
    // An accepted request clears the refusal.
    EXPECT_EQ(manager.LastRefusal(), "");

    NVXntSvcCM without(nullptr);
    without.vbStopService("", "v58237");
    // This text has no "ERROR:" prefix and no "!", unlike the status text for the same case.
    EXPECT_EQ(without.LastRefusal(), "Unable to connect to service manager");
}
