#pragma once

#include "cloud/CFFErrorCSV.h"
#include "cloud/CWinHttpRequestCSV.h"
#include "cloud/CWinHttpResponseCSV.h"

#include <memory>
#include <string>
#include <vector>

namespace cloud {

// The OAuth2 password grant: one POST of the form-encoded credentials to the token address.
class CRequestGetAccessTokenCSV
{
  public:
    std::string Url;
    std::string username;
    std::string password;
    std::string ClientId;
    std::string ClientSecret;
    std::string GrantType;
    std::string Scope;
    std::string AccessToken; // kept across a later failed attempt on the same object
    std::unique_ptr<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    std::vector<CFFErrorCSV> FFErrors;
    bool CalledOff = false; // the operator called the request off: no response, no failure

    // Success needs status 200 and a non-empty access_token member in the answer.
    void getAccessToken();

    // The form body, in the fixed order of its six pairs.
    std::string body() const;

  private:
    std::unique_ptr<CWinHttpRequestCSV> m_request;
};

} // namespace cloud
