#pragma once

#include "cloud/CRequestHeaderCSV.h"
#include "cloud/CWinHttpResponseCSV.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

// One REST exchange with the cloud platform: collects method, address, headers and body, sends them
// synchronously and hands back the answer.
class CWinHttpRequestCSV
{
  public:
    std::string Url;
    std::string Verb;
    std::optional<std::string> body; // none for GET

    void SetRequestHeader(const std::string& headerKey, const std::string& headerValue);
    // The answer, whatever its status; null when the exchange failed, after the "WinHTTP Request"
    // message (logged instead of shown in silent operation).
    std::unique_ptr<CWinHttpResponseCSV> GetResponse();
    // The last GetResponse was called off by the operator (its box says so): no failure, and nothing to go on with.
    bool CalledOff = false;

    const std::vector<CRequestHeaderCSV>& headers() const { return m_headers; }

  private:
    std::vector<CRequestHeaderCSV> m_headers;
};

} // namespace cloud
