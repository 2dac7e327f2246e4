#pragma once

#include "platform/http/HttpExchange.h"

#include <cstdint>
#include <string>

namespace cloud {

// Status, reason phrase and answer text of one exchange.
class CWinHttpResponseCSV
{
  public:
    int16_t Status = 0;
    std::string StatusText;
    std::string ResponseText;

    void SetProperties(const platform::http::HttpResponse& response)
    {
        Status = static_cast<int16_t>(response.status);
        StatusText = response.reason;
        ResponseText = response.body;
    }
};

} // namespace cloud
