#include "cloud/tests/FakeCloud.h"

#include "platform/http/HttpExchange.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace cloud::testing {

namespace {

// Sets only the status and body; the other Reply fields stay default-constructed.
Reply json(int status, std::string body)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Decodes each %XX as a hexadecimal byte, and '+' as a space when plusIsSpace is set, as form
// bodies need. For example, "a%2Fb+c" with plusIsSpace gives "a/b c". Path segments pass false, so
// '+' stays literal there.
std::string percentDecode(const std::string& s, bool plusIsSpace)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two hex digits just consumed.
            i += 2;
        } else if (s[i] == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Escapes only quotes and backslashes. For example, {"a":1} becomes {\"a\":1}, so it can sit
// inside a JSON string value.
std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Captures the ref and type segments still percent-encoded. [^/]* also matches an empty segment,
// which answer turns into a 404.
const std::regex DescendantsPath("^/enterprise/twin/v1/digitaltwin/ref/([^/]*)/type/([^/]*)/Descendants$");
// The middle segment may be any single segment; its value is never read.
const std::regex UploadPath("^/operations/spreadsheet/v1/([^/]*)/importfile$");

// A loopback port that was free a moment ago: a connection to it is refused at once.
int closedPort()
{
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads which one. Closing
    // the socket then leaves that port with no listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 9; // discard: closed on test hosts, should binding fail
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        // sin_port is in network byte order, hence ntohs.
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

void connectTo(int port)
{
    const std::string to = ":127.0.0.1:" + std::to_string(port);
    platform::http::httpSettings().connectTo = {std::string(FakeCloud::Host) + ":443" + to,
                                                std::string(FakeCloud::Host) + ":8443" + to};
}

} // namespace

const platform::http::testing::TestCertificates& FakeCloud::certificates()
{
    // A function-local static creates the certificate files for Host once, and every FakeCloud in
    // the process shares them.
    static platform::http::testing::TestCertificates certs(Host);
    return certs;
}

FakeCloud::FakeCloud()
{
    // The handler captures this, so the server must stop before the rest of the object is gone;
    // the destructor resets it first for that reason.
    m_server = std::make_unique<platform::http::testing::FakeHttpsServer>(
        certificates().certFile(), certificates().keyFile(), [this](const RecordedRequest& r) { return answer(r); });
    auto& settings = platform::http::httpSettings();
    // The client is given the test CA file so that it accepts the fake server's certificate.
    settings.caFile = certificates().caFile();
    connectTo(m_server->port());

    // A root tenant with two sub-tenants; the first has two operations, the second one.
    setDescendants("T-ROOT", "TT-TEN", list({{"T-SUB1", "Sub One"}, {"T-SUB2", "Sub Two"}}));
    // These are defaults only: a test's own setDescendants call for the same pair replaces the
    // body.
    setDescendants("T-ROOT", "TT-OP", list({{"OP-R1", "Root Plant"}, {"OP-R2", "Root Mill"}}));
    setDescendants("T-SUB1", "TT-OP", list({{"OP-A", "Plant A"}, {"OP-B", "Plant B"}}));
    setDescendants("T-SUB2", "TT-OP", list({{"OP-C", "Plant C"}}));
}

FakeCloud::~FakeCloud()
{
    // Frees any request blocked in answer's wait before the server that is waiting on it is torn
    // down.
    release();
    // m_server is declared first, so it would otherwise be destroyed last, after the mutex and
    // maps that answer uses.
    m_server.reset();
    // Restores the default HTTP settings, undoing caFile and connectTo for later tests.
    platform::http::httpSettings() = platform::http::HttpSettings{};
}

void FakeCloud::script(const std::string& route, Reply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replies queue per route in call order, and answer pops one per request. Scripting twice
    // therefore answers the next two requests of that route.
    m_scripts[route].push_back(std::move(reply));
}

void FakeCloud::answerAlways(const std::string& route, std::optional<Reply> reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty optional removes the standing reply and returns the route to its default.
    if (reply) {
        m_always[route] = std::move(*reply);
    } else {
        m_always.erase(route);
    }
}

void FakeCloud::setDescendants(const std::string& ref, const std::string& type, std::string body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key is the decoded ref and type, matched against the decoded path segments in answer; a
    // repeated pair replaces the earlier body.
    m_descendants[{ref, type}] = std::move(body);
}

void FakeCloud::setAccount(std::string user, std::string password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The token route compares the form-decoded username and password with these values.
    m_user = std::move(user);
    m_password = std::move(password);
}

void FakeCloud::setReachable(bool reachable)
{
    // Only the connect mapping changes and the server keeps running, so setReachable(true)
    // restores the same port along with the requests recorded so far.
    connectTo(reachable ? m_server->port() : closedPort());
}

void FakeCloud::hold(const std::string& route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects only requests that reach answer after this call.
    m_held.insert(route);
}

void FakeCloud::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The set is cleared under the lock and the waiters are notified after it, so each waiter
        // rechecks against the emptied set.
        m_held.clear();
    }
    m_released.notify_all();
}

std::string FakeCloud::routeOf(const RecordedRequest& r)
{
    // Each route checks the method and the path together; for example, GET /connect/token falls
    // through to "unknown".
    if (r.method == "POST" && r.path == "/connect/token") {
        return "token";
    }
    if (r.method == "POST" && std::regex_match(r.path, UploadPath)) {
        return "upload";
    }
    if (r.method == "GET" && r.path == "/enterprise/core/v1/user") {
        return "users";
    }
    if (r.method == "GET" && r.path == "/enterprise/twin/v1/DigitalTwinType") {
        return "types";
    }
    if (r.method == "GET" && r.path == "/enterprise/twin/v1/DigitalTwinSubType") {
        return "subtypes";
    }
    // Matched on the raw target with the query removed, so an id encoded with %2F stays inside one
    // [^/]* segment.
    std::string rawPath = r.target.substr(0, r.target.find('?'));
    if (r.method == "GET" && std::regex_match(rawPath, DescendantsPath)) {
        return "descendants";
    }
    // An "unknown" request passes the scripted, standing and bearer checks in answer and then gets
    // a 404.
    return "unknown";
}

std::vector<std::string> FakeCloud::routes() const
{
    std::vector<std::string> out;
    // Each call takes a fresh snapshot of the server's record.
    for (const RecordedRequest& r : requests()) {
        out.push_back(routeOf(r));
    }
    return out;
}

std::string FakeCloud::formField(const std::string& body, const std::string& name)
{
    size_t start = 0;
    // Walks the &-separated pairs. The <= lets an empty body be examined once, as a single empty
    // pair.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = pair.find('=');
        // Compares the raw key, and the first pair with that key wins. For example, body
        // "a=1&b=x%26y" with name "b" gives "x&y".
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            return percentDecode(pair.substr(eq + 1), true);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // This marker differs from any empty value, so an absent field is never taken for one that was
    // sent empty.
    return "\x01missing";
}

std::string FakeCloud::list(const std::vector<std::pair<std::string, std::string>>& twins)
{
    // The empty list is written out literally, with totalCount 0.
    if (twins.empty()) {
        return "{\"content\":{\"digitalTwins\":{\"items\":[],\"totalCount\":0}}}";
    }
    std::string items;
    for (const auto& [id, name] : twins) {
        items += (items.empty() ? "" : ",") + std::string("{\"twinReferenceId\":\"") + id + "\",\"name\":\"" + name +
                 "\",\"twinTypeId\":\"TT\"}";
    }
    return "{\"content\":{\"digitalTwins\":{\"items\":[" + items + "],\"totalCount\":" + std::to_string(twins.size()) +
           "}}}";
}

std::string FakeCloud::parameterTwin(const std::string& subTypeId,
                                     const std::string& decimalPlaces,
                                     bool isNumeric,
                                     const std::string& bindingId,
                                     const std::string& dataSource)
{
    // decimalPlaces is inserted raw as a JSON number; bindingId goes through jsonEscape.
    std::string data = "{\"columnDefinition\":{\"displayOptions\":{\"decimalPlaces\":" + decimalPlaces +
                       "},\"isNumeric\":" + (isNumeric ? "true" : "false") +
                       ",\"dataSourceBinding\":{\"bindingId\":\"" + jsonEscape(bindingId) + "\",\"dataSource\":\"" +
                       dataSource + "\"}}}";
    // The column definition is embedded as an escaped JSON string, so a reader must parse twinData
    // a second time.
    return "{\"twinTypeId\":\"TT-COL\",\"twinSubTypeId\":\"" + subTypeId + "\",\"twinData\":\"" + jsonEscape(data) +
           "\"}";
}

std::string FakeCloud::twinsAnswer(const std::vector<std::string>& twins)
{
    // Joins ready-made twin objects, such as those from parameterTwin, into the same envelope that
    // list() uses.
    std::string items;
    for (const std::string& t : twins) {
        items += (items.empty() ? "" : ",") + t;
    }
    return "{\"content\":{\"digitalTwins\":{\"items\":[" + items + "],\"totalCount\":" + std::to_string(twins.size()) +
           "}}}";
}

Reply FakeCloud::answer(const RecordedRequest& r)
{
    const std::string route = routeOf(r);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The request blocks while its route is held. wait gives up the mutex meanwhile, so tests can
    // still script replies or call release.
    m_released.wait(lock, [&] { return m_held.count(route) == 0; });
    auto scripted = m_scripts.find(route);
    // Scripted and standing replies come before the token and bearer checks, so they answer even
    // unauthenticated requests. Each scripted reply is used once.
    if (scripted != m_scripts.end() && !scripted->second.empty()) {
        Reply reply = scripted->second.front();
        scripted->second.pop_front();
        return reply;
    }
    if (const auto always = m_always.find(route); always != m_always.end()) {
        return always->second;
    }
    if (route == "token") {
        // A token is issued only when every form field matches the fixed client values and the
        // current account. Because the fields are form-decoded first, a password with spaces or
        // '&' matches when it is correctly encoded.
        bool good = formField(r.body, "client_id") == "JHYAFXBGtmtnezjz" &&
                    formField(r.body, "client_secret") == "5D2A9C71-0B4E-4F38-9E16-A7C3D2B8F054" &&
                    formField(r.body, "grant_type") == "password" && formField(r.body, "scope") == "VAZozeveZOR" &&
                    formField(r.body, "username") == m_user && formField(r.body, "password") == m_password;
        if (!good) {
            // Any mismatch gets 400 invalid_grant, the OAuth error for bad credentials.
            return json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"bad\"}");
        }
        return json(200,
                    std::string("{\"access_token\":\"") + Token +
                        "\",\"expires_in\":3600,\"token_type\":\"Bearer\",\"scope\":\"VAZozeveZOR\"}");
    }
    // Every other route needs exactly "Bearer " followed by Token; any other header gets a 401.
    if (r.header("Authorization") != std::string("Bearer ") + Token) {
        return json(401, "{\"status\":401}");
    }
    if (route == "users") {
        return json(200,
                    "{\"id\":\"U-1\",\"userName\":\"" + m_user +
                        "\",\"tenants\":[{\"id\":\"T-ROOT\",\"name\":\"Root Tenant\"}]}");
    }
    if (route == "types") {
        return json(200,
                    "{\"content\":{\"items\":[{\"id\":\"TT-OP\",\"description\":\"Operation\"},{\"id\":\"TT-"
                    "TEN\",\"description\":\"Tenant\"},{\"id\":\"TT-COL\",\"description\":\"Column\"}]},"
                    "\"paging\":{\"page\":1}}");
    }
    if (route == "subtypes") {
        std::string items;
        // Four telemetry column subtypes with fixed ids; each name goes into its i18n key.
        const std::pair<const char*, const char*> subTypes[] = {
            {"ST-D", "DAILY"}, {"ST-15", "15MINUTES"}, {"ST-1H", "1HOUR"}, {"ST-4H", "4HOUR"}};
        for (const auto& [id, name] : subTypes) {
            items += (items.empty() ? "" : ",") + std::string("{\"id\":\"") + id +
                     "\",\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_" + name +
                     "\",\"twinType\":{\"meta\":{\"v\":1}}}";
        }
        return json(200, "{\"content\":{\"items\":[" + items + "]},\"paging\":{}}");
    }
    if (route == "descendants") {
        std::smatch m;
        std::string rawPath = r.target.substr(0, r.target.find('?'));
        // This match cannot fail, since routeOf already matched the same regex on the same raw
        // path.
        std::regex_match(rawPath, m, DescendantsPath);
        std::string ref = percentDecode(m[1].str(), false);
        std::string type = percentDecode(m[2].str(), false);
        // An empty segment gives a 404 instead of a lookup.
        if (ref.empty() || type.empty()) {
            return json(404, "{\"status\":404}");
        }
        auto found = m_descendants.find({ref, type});
        // A pair that was never set gets an empty list, not a 404.
        return json(200, found != m_descendants.end() ? found->second : list({}));
    }
    if (route == "upload") {
        // Upload returns the same counts whatever the body holds.
        return json(201, "{\"importedRecords\":3,\"matchedTags\":2}");
    }
    // Routes that have no default, "unknown" among them, end here.
    return json(404, "{}");
}

} // namespace cloud::testing
