/*
 * Uploads a CSV file as a multipart POST and keeps the outcome in three process-wide strings.
 * pvPostFileHTTP first clears the error text, then builds the address from Url and the encoded
 * PlantID. The file is streamed between framePrefix and frameSuffix. The answer text and status
 * code are recorded after a response, and the error text after a transport failure.
 */
#include "cloud/CRequestUploadFileCSV.h"

#include "cloud/CFormUrlEncoderCSV.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "platform/http/HttpExchange.h"

#include <fstream>

namespace cloud {

// A function-local static, created on first use and shared by every upload in the process. It is
// overwritten only when a response arrives.
std::string& UploadResponseText()
{
    static std::string text;
    return text;
}

std::string& UploadStatusCode()
{
    static std::string code;
    return code;
}

std::string& UploadErrorText()
{
    static std::string text;
    return text;
}

// Only "/" separates folders here. For example, dir/a"b%.csv gives a%22b%25.csv. Because % is
// escaped too, a name that literally holds %22 becomes %2522 and stays distinct from a quote.
std::string CRequestUploadFileCSV::bareName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string escaped;
    for (char c : name) {
        switch (c) {
        case '"':
            escaped += "%22";
            break;
        case '%':
            escaped += "%25";
            break;
        case '\r':
            escaped += "%0D";
            break;
        case '\n':
            escaped += "%0A";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string CRequestUploadFileCSV::framePrefix(const std::string& bareName)
{
    return std::string("--") + Boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
           bareName + "\"\r\n" + "Content-Type: text/csv\r\n\r\n";
}

std::string CRequestUploadFileCSV::frameSuffix()
{
    // The leading CRLF ends the file's bytes before the closing boundary, which carries the
    // trailing "--".
    return std::string("\r\n--") + Boundary + "--\r\n";
}

bool CRequestUploadFileCSV::pvPostFileHTTP(const std::string& sFilename)
{
    UploadErrorText().clear();
    // When the file cannot be opened, the response and status strings keep the previous upload's
    // values.
    if (!std::ifstream(sFilename, std::ios::binary)) {
        return false;
    }
    platform::http::HttpRequest request;
    request.method = "POST";
    request.url = Url + "/operations/spreadsheet/v1/" + encodePathSegment(PlantID) + "/importfile";
    request.userAgent = "Uploader";
    request.headers = {{"Content-Type", std::string("multipart/form-data; boundary=") + Boundary},
                       {"Authorization", "Bearer " + AccessToken},
                       {"Accept", "*/*"},
                       {"Connection", "keep-alive"}};
    request.acceptEncoding = "gzip, deflate, br";
    request.proxy = platform::http::ProxyUse::Environment;
    request.overallTimeout = false;
    request.streamedBody = platform::http::StreamedBody{framePrefix(bareName(sFilename)), sFilename, frameSuffix()};
    try {
        platform::http::HttpResponse response = platform::http::perform(request);
        UploadErrorText().clear();
        UploadResponseText() = response.body;
        UploadStatusCode() = std::to_string(response.status);
        // Only 201 counts as success, so a 200 answer returns false even though its text and
        // status are recorded.
        return response.status == 201;
    } catch (const platform::http::HttpError& e) {
        // On a transport error, the response and status strings keep the previous upload's values.
        UploadErrorText() = e.description;
        foundation::AppLog().WriteLog("pvPostFileHTTP Error: " + std::to_string(e.number) + " - " + e.description, 0);
        return false;
    }
}

} // namespace cloud
