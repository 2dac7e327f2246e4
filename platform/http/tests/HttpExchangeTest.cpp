/*
 * Tests perform() against a FakeHttpsServer on loopback that presents certificates from a
 * TestCertificates authority made once for the suite. Each test calls start(), which launches the
 * fake and rewrites the process-wide httpSettings() so the name api-fake.test connects to the
 * fake's port and trusts the test authority. The test then builds an HttpRequest, calls perform on
 * the test thread while the fake answers on its own threads, and checks both the HttpResponse and
 * what the fake recorded through requests(). TearDown resets the settings so no test inherits
 * another's mapping or timeouts.
 */
#include "platform/http/HttpExchange.h"
#include "foundation/tests/TempFolder.h"
#include "platform/http/tests/support/FakeHttpsServer.h"
#include "platform/http/tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace platform::http;
using namespace platform::http::testing;

namespace {

const char* const Host = "api-fake.test";

class HttpExchangeTest : public ::testing::Test
{
  protected:
    // Created once and shared by every test. Deleting it in TearDownTestSuite runs the destructor,
    // which removes the certificate folder.
    static void SetUpTestSuite() { s_certs = new TestCertificates(Host); }
    static void TearDownTestSuite()
    {
        delete s_certs;
        s_certs = nullptr;
    }

    // httpSettings() is process-wide and start() overwrites only caFile and connectTo, so a
    // changed stallSeconds or a cleared caFile would otherwise carry into the next test.
    void TearDown() override { httpSettings() = HttpSettings{}; }

    // Starts a fake with the given certificate and points the transport at it.
    std::unique_ptr<FakeHttpsServer>
    start(FakeHttpsServer::Handler handler, const std::string& cert = {}, const std::string& key = {})
    {
        // An empty cert or key selects the suite's valid server pair. The refusal cases pass the
        // impostor or other-name pair instead.
        auto server = std::make_unique<FakeHttpsServer>(
            cert.empty() ? s_certs->certFile() : cert, key.empty() ? s_certs->keyFile() : key, std::move(handler));
        HttpSettings& settings = httpSettings();
        settings.caFile = s_certs->caFile();
        settings.connectTo = {std::string(Host) + ":443:127.0.0.1:" + std::to_string(server->port())};
        // The fake stops when this pointer is destroyed, so callers keep it alive until perform
        // returns.
        return server;
    }

    static TestCertificates* s_certs;
};

TestCertificates* HttpExchangeTest::s_certs = nullptr;

// Builds a 200 reply with the default JSON content type. Tests change the status or headers on the
// returned copy.
Reply ok(std::string body = "{}")
{
    Reply r;
    r.body = std::move(body);
    return r;
}

TEST_F(HttpExchangeTest, GetSendsOrderedHeadersOverHttp11AndKeepsTheReasonOfAnErrorStatus)
{
    auto server = start([](const RecordedRequest&) {
        Reply r = ok("{\"error\":\"missing\"}");
        r.status = 404;
        return r;
    });
    HttpRequest request;
    request.url = "https://api-fake.test/enterprise/core/v1/user?expand=tenant";
    request.headers = {{"Authorization", "Bearer tok-1"}, {"Accept", "application/json"}};
    HttpResponse response = perform(request);

    // A 404 comes back as an answer with its reason phrase, not as an HttpError.
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.reason, "Not Found");
    EXPECT_EQ(response.body, "{\"error\":\"missing\"}");
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].version, "HTTP/1.1");
    EXPECT_EQ(seen[0].target, "/enterprise/core/v1/user?expand=tenant");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    // A count of 1 shows the client sent the caller's Accept and added no second one of its own.
    EXPECT_EQ(seen[0].headerCount("Accept"), 1);
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpExchangeTest, PostSendsTheBodyWithoutExpectContinue)
{
    auto server = start([](const RecordedRequest&) { return ok("{\"access_token\":\"t\"}"); });
    HttpRequest request;
    request.method = "POST";
    request.url = "https://api-fake.test/connect/token";
    // The body is 5004 bytes. The test checks that no Expect header goes with it and that the
    // caller's own Content-Length is sent just once.
    request.body = std::string(5000, 'a') + "&b=c";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Content-Length", std::to_string(request.body->size())}};
    HttpResponse response = perform(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, *request.body);
    EXPECT_EQ(seen[0].headerCount("Expect"), 0);
    EXPECT_EQ(seen[0].headerCount("Content-Length"), 1);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpExchangeTest, StreamedBodySendsPrefixFileAndSuffixWithAKnownLength)
{
    auto server = start([](const RecordedRequest&) {
        Reply r = ok("done");
        r.status = 201;
        return r;
    });
    // A folder of the test's own: test runs of several checkouts share the system's temporary folder.
    const TempFolder folder;
    const std::string file = folder.file("stream.bin");
    std::string content;
    // 70000 bytes cycling through the values 0 to 250, so the file holds CR, LF and NUL bytes
    // among the others.
    for (int i = 0; i < 70000; ++i) {
        content += static_cast<char>(i % 251);
    }
    std::ofstream(file, std::ios::binary) << content;

    HttpRequest request;
    request.method = "POST";
    request.url = "https://api-fake.test/upload";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.streamedBody = StreamedBody{"head\r\n", file, "\r\ntail"};
    // Only the stall limit guards this request, as it would for a large upload.
    request.overallTimeout = false;
    HttpResponse response = perform(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.reason, "Created");
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "head\r\n" + content + "\r\ntail");
    // The length is prefix (6) plus file (70000) plus suffix (6), giving 70012. Together with the
    // absent Transfer-Encoding, this shows the total was known before sending.
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(content.size() + 12));
    EXPECT_EQ(seen[0].headerCount("Transfer-Encoding"), 0);
}

TEST_F(HttpExchangeTest, AStreamedBodyWhoseFileIsMissingFailsBeforeSending)
{
    auto server = start([](const RecordedRequest&) { return ok(); });
    HttpRequest request;
    request.method = "POST";
    request.url = "https://api-fake.test/upload";
    // The missing file must make perform throw before anything reaches the fake, so requests()
    // stays empty.
    request.streamedBody = StreamedBody{"a", "/nonexistent/v58237/file.csv", "b"};
    EXPECT_THROW(perform(request), HttpError);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpExchangeTest, CompressedAnswerIsDecodedWhole)
{
    // About 3000 JSON rows, tens of kilobytes, so a body decoded only in part would not compare
    // equal.
    std::string big;
    for (int i = 0; i < 3000; ++i) {
        big += "{\"row\":" + std::to_string(i) + "},";
    }
    auto server = start([&big](const RecordedRequest&) { return ok(big); });
    HttpRequest request;
    request.url = "https://api-fake.test/summary";
    request.acceptEncoding = "gzip, deflate, br";
    HttpResponse response = perform(request);
    EXPECT_EQ(response.body, big);
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip, deflate, br");
}

TEST_F(HttpExchangeTest, UntrustedOrMisnamedCertificatesAreRefused)
{
    // Three ways the certificate check must fail. Each expects result code 60 and no recorded
    // request.
    struct Case
    {
        const char* name;
        std::string cert;
        std::string key;
        bool trustTestCa;
    };
    const Case cases[] = {
        {"signed by an unknown authority", s_certs->impostorCertFile(), s_certs->impostorKeyFile(), true},
        {"issued for another host name", s_certs->otherNameCertFile(), s_certs->otherNameKeyFile(), true},
        {"test authority not trusted", s_certs->certFile(), s_certs->keyFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start([](const RecordedRequest&) { return ok(); }, c.cert, c.key);
        if (!c.trustTestCa) {
            // Clearing caFile after start() removes trust in the test authority while keeping the
            // connectTo mapping.
            httpSettings().caFile.clear();
        }
        HttpRequest request;
        request.url = "https://api-fake.test/x";
        try {
            perform(request);
            ADD_FAILURE() << "the exchange succeeded";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.number, 60) << e.description; // peer certificate cannot be authenticated
        }
        // The handshake fails before any HTTP is sent, so the fake records nothing.
        EXPECT_TRUE(server->requests().empty());
    }
}

TEST_F(HttpExchangeTest, HeaderWithALineBreakIsRefusedBeforeSending)
{
    auto server = start([](const RecordedRequest&) { return ok(); });
    HttpRequest request;
    request.url = "https://api-fake.test/x";
    // The CR LF would begin a new header line, so perform must throw before sending anything.
    request.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
    EXPECT_THROW(perform(request), HttpError);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpExchangeTest, UnreachableHostIsAnError)
{
    int port = 0;
    {
        // The server is destroyed at the end of this block. Its port is then known, but nothing
        // listens on it.
        auto server = start([](const RecordedRequest&) { return ok(); });
        port = server->port();
    }
    httpSettings().connectTo = {std::string(Host) + ":443:127.0.0.1:" + std::to_string(port)};
    HttpRequest request;
    request.url = "https://api-fake.test/x";
    try {
        perform(request);
        ADD_FAILURE() << "the exchange succeeded";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.number, 7); // could not connect
    }
}

TEST_F(HttpExchangeTest, GetFollowsAnHttpsRedirectButPostDoesNot)
{
    // /old answers with a 302 to an https URL on the same host. The GET follows it; the POST must
    // stop at the 302. That gives three recorded requests: GET /old, GET /new and POST /old.
    auto server = start([](const RecordedRequest& r) {
        if (r.path == "/old") {
            Reply moved = ok();
            moved.status = 302;
            moved.headers = {{"Location", "https://api-fake.test/new"}};
            return moved;
        }
        return ok("new");
    });
    HttpRequest get;
    get.url = "https://api-fake.test/old";
    EXPECT_EQ(perform(get).body, "new");

    HttpRequest post;
    post.method = "POST";
    post.url = "https://api-fake.test/old";
    post.body = "x";
    EXPECT_EQ(perform(post).status, 302);
    EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(HttpExchangeTest, AStalledAnswerEndsWithATimeOut)
{
    // These are declared before server, so they outlive it when the scope ends and the fake shuts
    // down.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    auto server = start([&](const RecordedRequest&) {
        std::unique_lock<std::mutex> lock(m);
        // The handler blocks until released, so no answer bytes flow and the stall limit trips.
        cv.wait(lock, [&] { return released; });
        return ok();
    });
    // One second keeps the test short. The default would make it wait 60 seconds.
    httpSettings().stallSeconds = 1;
    HttpRequest request;
    request.url = "https://api-fake.test/slow";
    try {
        perform(request);
        ADD_FAILURE() << "the exchange succeeded";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.number, 28); // operation timed out
    }
    {
        std::lock_guard<std::mutex> lock(m);
        // Releases the blocked handler after perform has failed, so the fake's handler can return
        // and the server can shut down at the end of the scope.
        released = true;
    }
    cv.notify_all();
}

} // namespace
