#pragma once

#include "cloud/CFFErrorCSV.h"
#include "cloud/CWinHttpRequestCSV.h"
#include "cloud/CWinHttpResponseCSV.h"

#include <memory>
#include <string>
#include <vector>

namespace cloud {

// The family of authorised GETs on the cloud catalogue: each sends one request with the bearer token and
// leaves the answer in response for its caller to scan.
class CloudLookupRequest
{
  public:
    virtual ~CloudLookupRequest() = default;

    std::string Url; // API host, no trailing "/"
    std::string AccessToken;
    std::unique_ptr<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    std::vector<CFFErrorCSV> FFErrors; // never filled by look-ups
    bool CalledOff = false;            // the operator called the request off: no response, no failure

  protected:
    void get(const std::string& path);

  private:
    std::unique_ptr<CWinHttpRequestCSV> m_request;
};

class CRequestUsersCSV : public CloudLookupRequest
{
  public:
    void GetUsersCSV() { get("/enterprise/core/v1/user?expand=tenant"); }
};

class CRequestLocTypesCSV : public CloudLookupRequest
{
  public:
    void GetLocationTypes() { get("/enterprise/twin/v1/DigitalTwinType"); }
};

class CRequestSubTypesZRB : public CloudLookupRequest
{
  public:
    void GetTwinSubTypes() { get("/enterprise/twin/v1/DigitalTwinSubType"); }
};

// Descendants of a twin filtered by twin type; ids are percent-encoded into the path.
class CRequestGetDescByRefByTypeCSV : public CloudLookupRequest
{
  public:
    std::string TenantID;
    std::string TypeID;

    // Below the tenant in CurrentTenantId (the TenantID property is not used).
    void GetOperations();
    // Below TenantID.
    void GetParametersFromVey();
};

} // namespace cloud
