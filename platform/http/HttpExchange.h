#pragma once

#include "foundation/vb/VbError.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::http {

struct HttpHeader
{
    std::string name;
    std::string value;
};

// A body sent without holding the file in memory: a text, the file's bytes, a text. The total size is known
// before sending, so no chunked encoding is used.
struct StreamedBody
{
    std::string prefix;
    std::string filePath;
    std::string suffix;
};

enum class ProxyUse
{
    Direct,     // no proxy, whatever the environment says
    Environment // https_proxy / no_proxy of the environment
};

struct HttpRequest
{
    std::string method = "GET"; // "GET" or "POST"
    std::string url;
    std::vector<HttpHeader> headers; // sent in this order
    std::optional<std::string> body;
    std::optional<StreamedBody> streamedBody;
    std::string userAgent;
    // When set, sent as Accept-Encoding and the answer is decoded.
    std::optional<std::string> acceptEncoding;
    ProxyUse proxy = ProxyUse::Direct;
    // Large uploads must not be cut off by an overall limit; the stall limit still applies.
    bool overallTimeout = true;
};

struct HttpResponse
{
    long status = 0;
    std::string reason; // reason phrase of the last status line
    std::string body;
};

// Process-wide transport settings. Production leaves connectTo and caFile empty; tests map the cloud's host
// names to a loopback server and trust their own certificate authority.
struct HttpSettings
{
    long connectTimeoutMs = 60000;
    long stallSeconds = 60;             // fail when less than 1 byte/s flows for this long
    long overallTimeoutMs = 120000;     // for requests with overallTimeout
    std::vector<std::string> connectTo; // "host:port:connect-host:connect-port"
    std::string caFile;
};

HttpSettings& httpSettings();

// A failed exchange: number is libcurl's result code, description its text.
struct HttpError : vb::VbError
{
    using vb::VbError::VbError;
};

// One blocking HTTP/1.1 exchange over its own handle. TLS peer and host checks are always on, TLS 1.2 at
// least. An HTTP error status is an answer, not a failure.
// Throws HttpError when the request cannot be sent or the answer not received, or when a header holds CR/LF.
HttpResponse perform(const HttpRequest& request);

} // namespace platform::http
