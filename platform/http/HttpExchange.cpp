/*
 * Sends one HTTPS request through libcurl and returns its status, the last status line's reason
 * phrase and its body. perform builds an easy handle from the shared httpSettings and the request:
 * headers, proxy, connect and stall time-outs, a GET that may follow redirects, or a POST whose
 * body is in memory or streamed from a file between a prefix and a suffix. The transfer runs
 * inside vb::RunStoppable, whose stop flag the progress callback checks. libcurl failures become
 * HttpError, and a failed transfer that was stopped becomes a UserInterrupt error. The handle,
 * lists and file are owned by unique_ptr deleters, so each throw releases them.
 */
#include "platform/http/HttpExchange.h"

#include "foundation/vb/EventLoop.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace platform::http {

namespace {

struct EasyFree
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using UniqueEasy = std::unique_ptr<CURL, EasyFree>;

struct ListFree
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using UniqueList = std::unique_ptr<curl_slist, ListFree>;

struct FileClose
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

void globalInit()
{
    static std::once_flag once;
    // curl_global_init must run before easy handles are used; call_once makes concurrent first
    // requests run it once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Uses the given detail when there is one, else libcurl's text for the code; the CURLcode becomes
// the error number.
[[noreturn]] void fail(CURLcode code, const std::string& detail)
{
    std::string text = detail.empty() ? curl_easy_strerror(code) : detail;
    throw HttpError(static_cast<int32_t>(code), text, "HttpExchange");
}

void append(UniqueList& list, const std::string& line)
{
    // On failure curl_slist_append returns null and leaves the old list intact, still owned here.
    // On success the head may be the same pointer, so ownership is released before reset;
    // resetting to the same pointer would free the list in use.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) {
        fail(CURLE_OUT_OF_MEMORY, {});
    }
    list.release();
    list.reset(grown);
}

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

UniqueList buildHeaders(const HttpRequest& request)
{
    UniqueList list;
    for (const HttpHeader& h : request.headers) {
        // A CR or LF would end the header line and start another, and a colon in the name would
        // change where the value begins; such headers are refused outright.
        if (h.name.empty() || hasLineBreak(h.name) || hasLineBreak(h.value) || h.name.find(':') != std::string::npos) {
            fail(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid request header");
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        append(list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    if (request.method == "POST") {
        // An empty Expect header stops libcurl from adding Expect: 100-continue, so the POST body
        // goes out without waiting for a 100 answer.
        append(list, "Expect:");
    }
    return list;
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    // Returning anything but the full byte count makes libcurl abort the transfer.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps the reason phrase of the last status line (after redirects or a 100 Continue).
size_t readHeader(char* data, size_t size, size_t count, void* user)
{
    std::string line(data, size * count);
    // The reason is everything after the second space: "HTTP/1.1 404 Not Found" gives "Not Found",
    // while "HTTP/2 200" gives an empty reason. Each status line overwrites the last.
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        std::string reason;
        size_t first = line.find(' ');
        if (first != std::string::npos) {
            size_t second = line.find(' ', first + 1);
            if (second != std::string::npos) {
                reason = line.substr(second + 1);
            }
        }
        *static_cast<std::string*>(user) = reason;
    }
    return size * count;
}

// Read position for a streamed POST body, which goes out as prefix, file contents, then suffix
// without the file being held in memory.
struct StreamState
{
    const StreamedBody* body = nullptr;
    UniqueFile file;
    int phase = 0; // 0 prefix, 1 file, 2 suffix, 3 done
    size_t offset = 0;
};

size_t copyText(const std::string& text, size_t& offset, char* buffer, size_t room)
{
    // Returns 0 once the text is used up, which moves readStreamed on to the next part. Example: a
    // 10-byte text at offset 6 with room 16 copies 4 and leaves offset at 10.
    size_t n = std::min(room, text.size() - offset);
    text.copy(buffer, n, offset);
    offset += n;
    return n;
}

size_t readStreamed(char* buffer, size_t size, size_t count, void* user)
{
    auto* st = static_cast<StreamState*>(user);
    size_t room = size * count;
    // Returning 0 tells libcurl the body has ended, so an empty prefix, file or suffix must fall
    // through to the next part instead of returning. A read of 0 with no stream error is end of
    // file; with one, the upload is aborted.
    while (st->phase < 3) {
        size_t n = 0;
        if (st->phase == 0) {
            n = copyText(st->body->prefix, st->offset, buffer, room);
        } else if (st->phase == 1) {
            n = std::fread(buffer, 1, room, st->file.get());
            if (n == 0 && std::ferror(st->file.get())) {
                return CURL_READFUNC_ABORT;
            }
        } else {
            n = copyText(st->body->suffix, st->offset, buffer, room);
        }
        if (n > 0) {
            return n;
        }
        ++st->phase;
        st->offset = 0;
    }
    return 0;
}

int abortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer from within its progress callback.
    return *static_cast<const std::atomic<bool>*>(stop) ? 1 : 0;
}

void check(CURLcode rc)
{
    if (rc != CURLE_OK) {
        fail(rc, {});
    }
}

} // namespace

HttpSettings& httpSettings()
{
    // One set of settings serves every request in the process.
    static HttpSettings settings;
    return settings;
}

HttpResponse perform(const HttpRequest& request)
{
    globalInit();
    UniqueEasy easy(curl_easy_init());
    if (!easy) {
        fail(CURLE_FAILED_INIT, {});
    }
    CURL* h = easy.get();
    const HttpSettings& settings = httpSettings();
    HttpResponse response;
    // libcurl writes its detailed failure text here; the buffer has to live until
    // curl_easy_perform returns.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer));
    // Keeps libcurl from using signals for its time-outs, which matters when requests run off the
    // main thread.
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
    // Only https URLs are accepted; the peer's certificate and host name are verified, with TLS
    // 1.2 as the lowest version.
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    check(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    if (!settings.caFile.empty()) {
        check(curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str()));
    }
    // The list has to stay alive through the transfer, which is why it is held in this scope.
    UniqueList connectTo;
    for (const std::string& rule : settings.connectTo) {
        append(connectTo, rule);
    }
    if (connectTo) {
        check(curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get()));
    }
    if (request.proxy == ProxyUse::Direct) {
        // An empty proxy turns proxy use off, including any proxy named in the environment.
        check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    }
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs));
    // Fewer than 1 byte a second for stallSeconds ends the transfer, so a silent server fails even
    // when no overall time-out is set.
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds));
    if (request.overallTimeout) {
        check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.overallTimeoutMs));
    }
    if (!request.userAgent.empty()) {
        check(curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str()));
    }
    if (request.acceptEncoding) {
        check(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding->c_str()));
    }

    UniqueList headers = buildHeaders(request);
    if (headers) {
        check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    }

    // Declared outside the branches because READDATA points at it for the whole transfer.
    StreamState stream;
    if (request.method == "GET") {
        check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
        // Redirects only for reads, and only to https; libcurl keeps custom Authorization on the same host.
        check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
        check(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L));
        check(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    } else if (request.method == "POST") {
        check(curl_easy_setopt(h, CURLOPT_POST, 1L));
        if (request.streamedBody) {
            const StreamedBody& body = *request.streamedBody;
            std::error_code ec;
            // A failed size query leaves the file null, so a missing file and an unopenable one
            // end in the same error before anything is sent.
            auto fileSize = std::filesystem::file_size(body.filePath, ec);
            stream.file.reset(ec ? nullptr : std::fopen(body.filePath.c_str(), "rb"));
            if (!stream.file) {
                fail(CURLE_READ_ERROR, "Unable to read the file to send");
            }
            stream.body = &body;
            // The size is set in advance, so libcurl sends Content-Length rather than chunks.
            // Example: prefix 120, file 5000 and suffix 40 give 5160.
            auto total = static_cast<curl_off_t>(body.prefix.size() + fileSize + body.suffix.size());
            check(curl_easy_setopt(h, CURLOPT_READFUNCTION, readStreamed));
            check(curl_easy_setopt(h, CURLOPT_READDATA, &stream));
            check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, total));
        } else {
            // The size is set before COPYPOSTFIELDS so libcurl copies exactly that many bytes,
            // including any NUL bytes; after the copy, the body need not outlive the call.
            const std::string& body = request.body ? *request.body : std::string();
            check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
            check(curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()));
        }
    } else {
        fail(CURLE_BAD_FUNCTION_ARGUMENT, "Unsupported method");
    }

    check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody));
    check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body));
    check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader));
    check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.reason));

    // A silent or slow server must not freeze the windows for its time-outs, and the operator may call the
    // exchange off: libcurl asks at least once a second whether to go on.
    CURLcode rc = CURLE_OK;
    // The stop flag is only reachable inside the lambda, so the progress function is installed
    // there; with NOPROGRESS left on, libcurl would never call it.
    const bool calledOff = vb::RunStoppable([&](const std::atomic<bool>& stop) {
        check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenStopped));
        check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop));
        check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
        rc = curl_easy_perform(h);
    });
    // Only a transfer that failed counts as called off; one that completed despite a stop request
    // returns its response normally.
    if (calledOff && rc != CURLE_OK) {
        // As a called-off database call ends: the callers tell a call-off from a failure by its number.
        vb::raiseError(vb::err::UserInterrupt, "Cancelled by the operator");
    }
    if (rc != CURLE_OK) {
        fail(rc, errorBuffer[0] ? std::string(errorBuffer) : std::string());
    }
    // The status is that of the last response, matching the reason kept by readHeader.
    check(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status));
    return response;
}

} // namespace platform::http
