/*
 * Runs an httplib SSLServer on a background thread and records each GET or POST before passing it
 * to the test's handler. Both routes turn the httplib request into a RecordedRequest and pass it
 * through answer(), which appends a copy under m_mutex and then calls the handler. The routes then
 * copy the handler's Reply into the httplib response. requests() and clear() take the same mutex,
 * so the test thread can read the log while server threads add to it.
 */
#include "platform/http/tests/support/FakeHttpsServer.h"

#include <httplib.h>

#include <stdexcept>
#include <strings.h>

namespace platform::http::testing {

// Returns the first value whose name matches case-insensitively. It returns "" when none matches,
// so a missing header and an empty one look alike.
std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

// Counts every case-insensitive match, so the same header sent twice gives 2.
int RecordedRequest::headerCount(const std::string& name) const
{
    int n = 0;
    for (const auto& entry : headers) {
        n += strcasecmp(entry.first.c_str(), name.c_str()) == 0 ? 1 : 0;
    }
    return n;
}

namespace {

RecordedRequest record(const httplib::Request& req)
{
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    r.version = req.version;
    for (const auto& entry : req.headers) {
        // httplib adds these itself; they were not sent.
        if (entry.first == "REMOTE_ADDR" || entry.first == "REMOTE_PORT" || entry.first == "LOCAL_ADDR" ||
            entry.first == "LOCAL_PORT") {
            continue;
        }
        r.headers.push_back(entry);
    }
    return r;
}

void send(const Reply& reply, httplib::Response& res)
{
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) {
        res.set_header(key, value);
    }
    res.set_content(reply.body, reply.contentType);
}

} // namespace

FakeHttpsServer::FakeHttpsServer(const std::string& certFile, const std::string& keyFile, Handler handler)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()))
    , m_handler(std::move(handler))
{
    // is_valid() is false when the certificate or key cannot be loaded. Throwing here fails the
    // test at construction.
    if (!m_server->is_valid()) {
        throw std::runtime_error("fake server: TLS set-up failed");
    }
    m_server->Get(".*",
                  [this](const httplib::Request& req, httplib::Response& res) { send(answer(record(req)), res); });
    // The content reader receives the body in pieces. For multipart bodies, each new part is
    // pushed before its chunks are appended to back(), so the parts stay in order.
    m_server->Post(".*",
                   [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                       RecordedRequest r = record(req);
                       if (req.is_multipart_form_data()) {
                           reader(
                               [&r](const httplib::MultipartFormData& part) {
                                   r.parts.push_back({part.name, part.filename, part.content_type, {}});
                                   return true;
                               },
                               [&r](const char* data, size_t n) {
                                   r.parts.back().content.append(data, n);
                                   return true;
                               });
                       } else {
                           reader([&r](const char* data, size_t n) {
                               r.body.append(data, n);
                               return true;
                           });
                       }
                       send(answer(std::move(r)), res);
                   });
    m_server->set_tcp_nodelay(true);
    // A port of 0 or less means no port could be bound.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("fake server: bind failed");
    }
    // The accept loop runs on m_thread. The wait below ensures the destructor's stop() will end
    // it.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a server stopped too early would never end.
    while (!m_server->is_running()) {
        std::this_thread::yield();
    }
}

FakeHttpsServer::~FakeHttpsServer()
{
    // The accept loop must end and the thread must be joined before m_handler and m_server are
    // destroyed, since the route lambdas use them through this.
    m_server->stop();
    m_thread.join();
}

Reply FakeHttpsServer::answer(RecordedRequest request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The request is recorded before the handler runs, so one whose handler blocks or throws
        // still appears in requests().
        m_requests.push_back(request);
    }
    return m_handler(request);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers inspect it without holding the lock.
    return m_requests;
}

void FakeHttpsServer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

} // namespace platform::http::testing
