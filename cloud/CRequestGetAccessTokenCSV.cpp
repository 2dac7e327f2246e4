/*
 * Performs the token request and fills the object's result fields. getAccessToken clears the
 * previous attempt's response, success flag and errors, sends body() through a new
 * CWinHttpRequestCSV, and copies back the call-off flag. A 200 answer is searched for the token.
 * Any other status is cut into FFErrors. A null response leaves IsSuccessful false and FFErrors
 * empty.
 */
#include "cloud/CRequestGetAccessTokenCSV.h"

#include "cloud/CFormUrlEncoderCSV.h"
#include "foundation/JSON.h"

namespace cloud {

namespace {

// The token is the access_token member; an answer without it holds no token, whatever its first member is.
std::string tokenOf(const std::string& answer)
{
    // A body whose root is not a JSON object, or whose access_token is not a string, gives an
    // empty token.
    auto dict = std::dynamic_pointer_cast<foundation::JsonDictionary>(foundation::JSON::Parse(answer));
    if (!dict) {
        return {};
    }
    vb::Variant token = dict->item("access_token");
    return token.isString() ? token.asString() : std::string();
}

} // namespace

std::string CRequestGetAccessTokenCSV::body() const
{
    using E = CFormUrlEncoderCSV;
    return E::EncodeAttribute("client_id", ClientId) + "&" + E::EncodeAttribute("client_secret", ClientSecret) + "&" +
           E::EncodeAttribute("username", username) + "&" + E::EncodeAttribute("password", password) + "&" +
           E::EncodeAttribute("grant_type", GrantType) + "&" + E::EncodeAttribute("scope", Scope);
}

void CRequestGetAccessTokenCSV::getAccessToken()
{
    m_request.reset();
    response.reset();
    IsSuccessful = false;
    FFErrors.clear();

    m_request = std::make_unique<CWinHttpRequestCSV>();
    m_request->Url = Url;
    m_request->Verb = "POST";
    m_request->body = body();
    m_request->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    // The length is the byte size of the form body built two lines above.
    m_request->SetRequestHeader("Content-Length", std::to_string(m_request->body->size()));
    response = m_request->GetResponse();
    CalledOff = m_request->CalledOff;
    if (!response) {
        return;
    }
    // A 200 answer without a usable token leaves IsSuccessful false and FFErrors empty.
    if (response->Status == 200) {
        std::string token = tokenOf(response->ResponseText);
        if (!token.empty()) {
            AccessToken = token;
            IsSuccessful = true;
        }
    } else {
        FFErrors = CFFErrorCSV::ParseText(response->ResponseText);
    }
    m_request.reset();
}

} // namespace cloud
