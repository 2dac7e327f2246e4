// Each exchange against the fake cloud: what is sent and how the answer is read.
#include "cloud/CRequestGetAccessTokenCSV.h"
#include "cloud/CRequestUploadFileCSV.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudLookupRequest.h"
#include "cloud/CloudLookups.h"
#include "cloud/CommonVarList.h"
#include "cloud/tests/CloudFixture.h"

#include "platform/http/HttpExchange.h"

#include <gtest/gtest.h>

using namespace cloud;
using cloud::testing::FakeCloud;
using cloud::testing::Reply;

namespace {

// Builds on the fixture's fake cloud and settings; reply makes a scripted answer with a status and
// a body.
class CloudExchange : public cloud::testing::CloudFixture
{
  protected:
    Reply reply(int status, std::string body)
    {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};

TEST_F(CloudExchange, TokenRequestSendsSixEncodedPairsInOrder)
{
    std::string token;
    GetCloudAccessToken(settings, token, false);
    EXPECT_EQ(token, FakeCloud::Token);
    EXPECT_TRUE(messages().empty());

    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    // The fixture's password shows the form encoding: the space becomes "+", while "&", "=", "+"
    // and the non-ASCII letter become percent escapes, so none of them can split a pair. The "@"
    // and "." of the user name are escaped too.
    EXPECT_EQ(seen[0].body,
              "client_id=JHYAFXBGtmtnezjz&client_secret=5D2A9C71%2D0B4E%2D4F38%2D9E16%2DA7C3D2B8F054"
              "&username=alice%40example%2Etest&password=pa+ss%26%3D%2B%C3%A9&grant_type=password"
              "&scope=VAZozeveZOR");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Content-Length must match the body and appear exactly once. No Expect header is sent, so the
    // body goes out without waiting for an interim answer.
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(seen[0].body.size()));
    EXPECT_EQ(seen[0].headerCount("Content-Length"), 1);
    EXPECT_EQ(seen[0].headerCount("Expect"), 0);
}

TEST_F(CloudExchange, TestConnectionConfirmsAGoodLogin)
{
    std::string token;
    GetCloudAccessToken(settings, token, true);
    // With the test flag set, a good login shows exactly one confirmation message.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Successfully connected and logged into Vey"}));
}

TEST_F(CloudExchange, FailedLoginsLeaveNoTokenAndSayWhy)
{
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        std::string message;
    };
    // Each case expects the token to be cleared and one message naming the status. JSON error
    // fields are listed as "name: value" lines, while an empty body, a 200 without access_token,
    // or a body that is not JSON adds nothing after the status.
    const Case cases[] = {
        {"rejected grant",
         400,
         "{\"error\":\"invalid_grant\",\"error_description\":\"bad\"}",
         "Login Failed\r\nReturn Status: 400: error: invalid_grant\r\nerror_description: bad\r\n"},
        {"unauthorised without entries", 401, "", "Login Failed\r\nReturn Status: 401: "},
        {"200 without access_token",
         200,
         "{\"token_type\":\"Bearer\",\"expires_in\":3600}",
         "Login Failed\r\nReturn Status: 200: "},
        {"200 that is not JSON", 200, "<html/>", "Login Failed\r\nReturn Status: 200: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->script("token", reply(c.status, c.body));
        // Starts non-empty to show that a refused login clears an earlier token.
        std::string token = "old";
        size_t before = messages().size();
        GetCloudAccessToken(settings, token, true);
        EXPECT_EQ(token, "");
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back(), c.message);
    }
}

TEST_F(CloudExchange, TokenRequestKeepsAnEarlierTokenWhenTheExchangeFails)
{
    CRequestGetAccessTokenCSV request;
    request.Url = "https://api-fake.test/connect/token";
    request.ClientId = CloudClientId;
    request.ClientSecret = CloudClientSecret;
    request.GrantType = CloudGrantType;
    request.Scope = CloudScope;
    request.username = settings.CsvExpUser;
    request.password = settings.CsvExpPassword;
    request.getAccessToken();
    ASSERT_TRUE(request.IsSuccessful);
    EXPECT_EQ(request.AccessToken, FakeCloud::Token);

    // Points the API host at a local port where nothing is expected to listen, so the second
    // request gets no answer at all.
    platform::http::httpSettings().connectTo = {"api-fake.test:443:127.0.0.1:1"};
    request.getAccessToken();
    EXPECT_FALSE(request.IsSuccessful);
    EXPECT_EQ(request.response, nullptr);
    EXPECT_TRUE(request.FFErrors.empty());
    // Unlike a refused login, an exchange that got no answer keeps the request's earlier token,
    // leaves no response object and records no FFErrors.
    EXPECT_EQ(request.AccessToken, FakeCloud::Token);
    ASSERT_EQ(messages().size(), 1u);
    // Only the start of the message, with its error number, is pinned; the rest depends on the
    // transfer's own detail.
    EXPECT_EQ(messages()[0].rfind("Error 7 occured!\r\n", 0), 0u) << messages()[0];
}

TEST_F(CloudExchange, AnImpostorServerIsRefusedAndNoCredentialsReachIt)
{
    fake.reset();
    // The test expects the connection to the impostor to fail: the token stays, one message is
    // shown, and the impostor records no request, so the credentials never reach it.
    const auto& certs = FakeCloud::certificates();
    platform::http::testing::FakeHttpsServer impostor(
        certs.impostorCertFile(), certs.impostorKeyFile(), [](const auto&) { return Reply{}; });
    platform::http::httpSettings().caFile = certs.caFile();
    platform::http::httpSettings().connectTo = {"api-fake.test:443:127.0.0.1:" + std::to_string(impostor.port())};
    std::string token = "kept";
    GetCloudAccessToken(settings, token, false);
    EXPECT_EQ(token, "kept");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Error 60 occured!\r\n", 0), 0u) << messages()[0];
    EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(CloudExchange, AnAddressWithoutHyphenIsACleanLoginFailure)
{
    // The test expects a portal address with no hyphen to yield no API host. The login then fails
    // before any request: the token is cleared, the login-failure message is shown, and the fake
    // sees nothing.
    settings.CsvExpUrl = "https://portal.test";
    std::string token = "old";
    GetCloudAccessToken(settings, token, false);
    EXPECT_EQ(token, "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Login Failed\r\n", 0), 0u);
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CloudExchange, LookupsSendTheBearerAndReadOnly200)
{
    // Each look-up returns the raw 200 body; the test only checks that a known id appears in it.
    EXPECT_NE(GetUsers(settings, FakeCloud::Token).find("T-ROOT"), std::string::npos);
    EXPECT_NE(GetOperationTypeIds(settings, FakeCloud::Token).find("TT-OP"), std::string::npos);
    EXPECT_NE(CommonVarList::GetTwinSubTypes(settings, FakeCloud::Token).find("ST-4H"), std::string::npos);
    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/enterprise/core/v1/user?expand=tenant");
    EXPECT_EQ(seen[1].target, "/enterprise/twin/v1/DigitalTwinType");
    EXPECT_EQ(seen[2].target, "/enterprise/twin/v1/DigitalTwinSubType");
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.body, "");
    }
    EXPECT_TRUE(messages().empty());

    struct Case
    {
        const char* name;
        std::function<std::string()> call;
        std::string result;
        std::string message;
    };
    // With a wrong token the fake answers 401. Each look-up then returns "Error in " plus its own
    // name and shows one message with the status. The form's variants use their own names, so a
    // message tells which caller failed.
    const Case cases[] = {
        {"users",
         [&] { return GetUsers(settings, "wrong"); },
         "Error in GetUsers",
         "GetUsers response returned error 401"},
        {"types",
         [&] { return GetOperationTypeIds(settings, "wrong"); },
         "Error in GetOperationTypeIDs",
         "GetOperationTypeIDs response returned error 401"},
        {"form's types",
         [&] { return GetOperationTypeIds(settings, "wrong", GetOpTypeIDsTexts); },
         "Error in GetOpTypeIDs",
         "GetOpTypeIDs response returned error 401"},
        {"tenants",
         [&] { return GetTenantList(settings, "wrong"); },
         "Error in GetTenantList",
         "GetTenantList response returned error 401"},
        {"operations",
         [&] { return GetOperationList(settings, "wrong"); },
         "Error in GetOperationList",
         "GetOperationList response returned error 401"},
        {"form's operations",
         [&] { return GetOperationList(settings, "wrong", GetOpListTexts); },
         "Error in GetOpList",
         "GetOpList response returned error 401"},
        {"sub-types",
         [&] { return CommonVarList::GetTwinSubTypes(settings, "wrong"); },
         "Error in GetTwinSubTypes",
         "GetTwinSubTypes response returned error 401"},
        {"parameters",
         [&] { return CommonVarList::GetParameters(settings, "wrong"); },
         "Error in GetParameters",
         "GetParameters response returned error 401"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = messages().size();
        EXPECT_EQ(c.call(), c.result);
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back(), c.message);
    }
}

TEST_F(CloudExchange, DescendantIdsArePercentEncodedIntoThePath)
{
    // The operations request takes the tenant from CurrentTenantId and ignores TenantID,
    // percent-encoding it so "T 1/x" becomes T%201%2Fx. The parameters request uses TenantID
    // instead, so an empty TenantID leaves an empty segment (ref//type), which the fake answers
    // with 404.
    lookupState().CurrentTenantId = "T 1/x";
    CRequestGetDescByRefByTypeCSV request;
    request.Url = "https://api-fake.test";
    request.AccessToken = FakeCloud::Token;
    request.TenantID = "ignored";
    request.TypeID = "TT-OP";
    request.GetOperations();
    ASSERT_NE(request.response, nullptr);
    request.TenantID = "";
    request.TypeID = "TT-COL";
    request.GetParametersFromVey();
    ASSERT_NE(request.response, nullptr);
    EXPECT_EQ(request.response->Status, 404);
    // A 404 leaves a response object but counts as unsuccessful and records no FFErrors.
    EXPECT_FALSE(request.IsSuccessful);
    EXPECT_TRUE(request.FFErrors.empty());

    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/enterprise/twin/v1/digitaltwin/ref/T%201%2Fx/type/TT-OP/Descendants");
    EXPECT_EQ(seen[1].target, "/enterprise/twin/v1/digitaltwin/ref//type/TT-COL/Descendants");
}

TEST_F(CloudExchange, LookupWithoutAnswerRaisesForItsCaller)
{
    // With no answer, the look-up shows one message and then raises a VbError for its caller to
    // trap; the test pins the number the caller sees.
    platform::http::httpSettings().connectTo = {"api-fake.test:443:127.0.0.1:1"};
    try {
        GetUsers(settings, FakeCloud::Token);
        ADD_FAILURE() << "no error raised";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, 91);
    }
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Error 7 occured!", 0), 0u);
}

class UploadExchange : public CloudExchange
{
  protected:
    CRequestUploadFileCSV upload(const std::string& url = "https://api-fake.test")
    {
        CRequestUploadFileCSV u;
        u.Url = url;
        // The space in the operation id checks that the id is percent-encoded into the upload
        // path.
        u.PlantID = "OP 1";
        u.AccessToken = FakeCloud::Token;
        return u;
    }
};

TEST_F(UploadExchange, SendsTheFileAsOneMultipartPartWithItsHeaders)
{
    std::string content = "Tag,Date,Value\r\nT1,01/01/2024,1.5\r\n";
    // The quotes check that the multipart filename is percent-encoded: run "1".csv is sent as run
    // %221%22.csv.
    std::string path = writeFile("run \"1\".csv", content);
    CRequestUploadFileCSV u = upload();
    u.filepath = path;
    ASSERT_TRUE(u.pvPostFileHTTP(path));
    EXPECT_EQ(UploadStatusCode(), "201");
    EXPECT_EQ(UploadResponseText(), "{\"importedRecords\":3,\"matchedTags\":2}");

    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.target, "/operations/spreadsheet/v1/OP%201/importfile");
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=8cda48c4-d5ae-1304-74c2-ddd4be76b621");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip, deflate, br");
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    EXPECT_EQ(r.header("User-Agent"), "Uploader");
    EXPECT_EQ(r.headerCount("Expect"), 0);
    // Content-Length is the frame built for the encoded name plus the file's bytes, so the body
    // holds nothing else.
    size_t frame =
        CRequestUploadFileCSV::framePrefix("run %221%22.csv").size() + CRequestUploadFileCSV::frameSuffix().size();
    EXPECT_EQ(r.header("Content-Length"), std::to_string(frame + content.size()));
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "file");
    EXPECT_EQ(r.parts[0].filename, "run %221%22.csv");
    EXPECT_EQ(r.parts[0].contentType, "text/csv");
    EXPECT_EQ(r.parts[0].content, content);
}

TEST_F(UploadExchange, OnlyCreatedCountsAsSuccess)
{
    std::string path = writeFile("a.csv", "x\r\n");
    // Only 201 returns true, but for every status the code and the body are still stored for the
    // caller.
    const std::pair<int, bool> cases[] = {{201, true}, {200, false}, {202, false}, {401, false}, {500, false}};
    for (const auto& [status, ok] : cases) {
        SCOPED_TRACE(status);
        fake->script("upload", reply(status, "answer " + std::to_string(status)));
        EXPECT_EQ(upload().pvPostFileHTTP(path), ok);
        EXPECT_EQ(UploadStatusCode(), std::to_string(status));
        EXPECT_EQ(UploadResponseText(), "answer " + std::to_string(status));
    }
}

TEST_F(UploadExchange, EmptyFileLargeCompressedAnswerAndExplicitPort)
{
    std::string path = writeFile("empty.csv", "");
    std::string big;
    // Builds an answer that the test asserts is longer than 4048 bytes, then checks that it comes
    // back whole.
    for (int i = 0; i < 800; ++i) {
        big += "{\"tag\":\"T" + std::to_string(i) + "\",\"matched\":true},";
    }
    ASSERT_GT(big.size(), 4048u);
    Reply large = reply(201, big);
    fake->script("upload", large);
    // An explicit port must survive into the Host header, and an empty file still sends one empty
    // part.
    ASSERT_TRUE(upload("https://api-fake.test:8443").pvPostFileHTTP(path));
    EXPECT_EQ(UploadResponseText(), big);
    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Host"), "api-fake.test:8443");
    ASSERT_EQ(seen[0].parts.size(), 1u);
    EXPECT_EQ(seen[0].parts[0].content, "");
}

TEST_F(UploadExchange, MissingFileOrDeadServerIsAFailureWithoutAMessage)
{
    // Preset to show that a missing file fails before any request and leaves the status untouched.
    // A dead server then also fails, and neither case shows a message.
    UploadStatusCode() = "201";
    EXPECT_FALSE(upload().pvPostFileHTTP((m_home / "missing.csv").string()));
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(UploadStatusCode(), "201");

    std::string path = writeFile("a.csv", "x");
    platform::http::httpSettings().connectTo = {"api-fake.test:443:127.0.0.1:1"};
    EXPECT_FALSE(upload().pvPostFileHTTP(path));
    EXPECT_TRUE(messages().empty());
}

} // namespace
