#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace platform::http::testing {

struct RecordedPart
{
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// What the fake saw of one request. The raw target keeps percent escapes as sent.
struct RecordedRequest
{
    std::string method;
    std::string target; // raw request target, query included
    std::string path;   // decoded path
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                // empty for multipart bodies, which are parsed into parts
    std::vector<RecordedPart> parts; // multipart/form-data parts, in order

    std::string header(const std::string& name) const; // first value, case-insensitive name; "" if none
    int headerCount(const std::string& name) const;
};

struct Reply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{};
};

// An HTTPS server on 127.0.0.1 at a port the system chooses, answering on its own threads while the test
// thread blocks in the client. Every request is recorded before the handler answers it.
class FakeHttpsServer
{
  public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    FakeHttpsServer(const std::string& certFile, const std::string& keyFile, Handler handler);
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    int port() const { return m_port; }
    std::vector<RecordedRequest> requests() const;
    void clear();

  private:
    Reply answer(RecordedRequest request);

    std::unique_ptr<httplib::SSLServer> m_server;
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace platform::http::testing
