/*
 * Sends one authorised GET per look-up: get drops the previous request and answer, sets the bearer
 * and JSON headers, appends the path to Url and counts only status 200 as success. The descendants
 * look-ups percent-encode the parent ref and the type id into the path.
 */
#include "cloud/CloudLookupRequest.h"

#include "cloud/CFormUrlEncoderCSV.h"
#include "cloud/CloudLookupState.h"

namespace cloud {

namespace {
std::string descendantsPath(const std::string& ref, const std::string& typeId)
{
    return "/enterprise/twin/v1/digitaltwin/ref/" + encodePathSegment(ref) + "/type/" + encodePathSegment(typeId) +
           "/Descendants";
}
} // namespace

void CloudLookupRequest::get(const std::string& path)
{
    m_request.reset();
    response.reset();
    IsSuccessful = false;
    m_request = std::make_unique<CWinHttpRequestCSV>();
    FFErrors.clear();
    m_request->SetRequestHeader("Authorization", "Bearer " + AccessToken);
    m_request->SetRequestHeader("Accept", "application/json");
    m_request->Url = Url + path;
    m_request->Verb = "GET";
    response = m_request->GetResponse();
    // Copied even without a response, so callers can tell a cancel from a failed exchange.
    CalledOff = m_request->CalledOff;
    if (response) {
        IsSuccessful = response->Status == 200;
    }
}

void CRequestGetDescByRefByTypeCSV::GetOperations()
{
    get(descendantsPath(lookupState().CurrentTenantId, TypeID));
}

void CRequestGetDescByRefByTypeCSV::GetParametersFromVey()
{
    get(descendantsPath(TenantID, TypeID));
}

} // namespace cloud
