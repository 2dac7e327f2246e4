/*
 * Sends one HTTP exchange built from the public fields and the added headers, and wraps the
 * answer. Any status comes back as a response object. Failures show a message box and return null.
 * An operator interruption also sets CalledOff.
 */
#include "cloud/CWinHttpRequestCSV.h"

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/VbError.h"

namespace cloud {

void CWinHttpRequestCSV::SetRequestHeader(const std::string& headerKey, const std::string& headerValue)
{
    // Headers are appended, never replaced or cleared, so a repeated key is sent twice and headers
    // carry over into a later GetResponse on the same object.
    m_headers.push_back({headerKey, headerValue});
}

std::unique_ptr<CWinHttpResponseCSV> CWinHttpRequestCSV::GetResponse()
{
    platform::http::HttpRequest request;
    request.method = Verb;
    request.url = Url;
    request.body = body;
    request.userAgent = vb::AppInfo::productCode() + "/" + vb::AppInfo::versionText();
    for (const CRequestHeaderCSV& h : m_headers) {
        request.headers.push_back({h.Key, h.Value});
    }
    // Reset before each send, so the flag describes only this call.
    CalledOff = false;
    try {
        auto response = std::make_unique<CWinHttpResponseCSV>();
        response->SetProperties(platform::http::perform(request));
        return response;
    } catch (const vb::VbError& e) {
        // VbError is handled before the general handler, so a call-off never reaches a critical
        // error box.
        if (e.number == vb::err::UserInterrupt) {
            // The operator's own call-off, no failure of the cloud.
            CalledOff = true;
            foundation::AppMsgBox().NvxMsgBox(foundation::NVXmsgBoxHandler::calledOffText("The request to the cloud"),
                                              foundation::NVXmsgBoxHandler::vbOKOnly);
            return nullptr;
        }
        // After this box, control falls to the final return nullptr.
        foundation::AppMsgBox().NvxMsgBox("Error " + std::to_string(e.number) + " occured!\r\n" + e.description,
                                          foundation::NVXmsgBoxHandler::vbCritical,
                                          std::string("WinHTTP Request"));
    } catch (const std::exception& e) {
        // Any other exception is reported under the number 5 with its what() text.
        foundation::AppMsgBox().NvxMsgBox(std::string("Error 5 occured!\r\n") + e.what(),
                                          foundation::NVXmsgBoxHandler::vbCritical,
                                          std::string("WinHTTP Request"));
    }
    return nullptr;
}

} // namespace cloud
