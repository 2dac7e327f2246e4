/*
 * Builds the cloud API host from the configured address, runs the password-grant login through a
 * token request, and reports the outcome to the operator in message boxes. It also turns the cloud
 * password into and out of its stored form. The login writes only the caller's token string and
 * the optional cancel flag. ScrambleText and UnscrambleText are inverses: the stored form is four
 * leading characters, then the shifted codes in reverse order, then three trailing filler
 * characters.
 */
#include "cloud/CloudLogin.h"

#include "cloud/CRequestGetAccessTokenCSV.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/vb/Cp1252.h"
#include "foundation/vb/VbError.h"

#include <random>

namespace cloud {

namespace {

// Windows-1252 codes of the characters of a text (63 for those the code page lacks).
std::vector<int> codesOf(const std::string& text)
{
    std::vector<int> codes;
    for (unsigned char code : vb::toCp1252(text)) {
        codes.push_back(code);
    }
    return codes;
}

int randomFiller()
{
    // The generator is seeded once per process on first use, and later calls continue the same
    // sequence.
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(33, 126)(generator);
}

} // namespace

std::string BuildApiHostUrl(const std::string& url, const std::string& prefix)
{
    size_t dash = url.find('-');
    if (dash == std::string::npos) {
        vb::raiseError(vb::err::InvalidProcedureCall, "The cloud address has no \"-\" to build the API host from");
    }
    return "https://" + prefix + url.substr(dash);
}

void GetCloudAccessToken(const CloudSettings& settings, std::string& accessToken, bool showSuccess, bool* calledOff)
{
    auto& box = foundation::AppMsgBox();
    std::string host;
    try {
        host = BuildApiHostUrl(settings.CsvExpUrl, "api");
    } catch (const vb::VbError& e) {
        box.NvxMsgBox("Login Failed\r\n" + e.description, foundation::NVXmsgBoxHandler::vbOKOnly);
        // Without a host no request is sent, and the caller's token is emptied.
        accessToken.clear();
        return;
    }
    CRequestGetAccessTokenCSV request;
    request.Url = host + "/connect/token";
    request.ClientId = CloudClientId;
    request.ClientSecret = CloudClientSecret;
    request.GrantType = CloudGrantType;
    request.Scope = CloudScope;
    request.username = settings.CsvExpUser;
    request.password = settings.CsvExpPassword;
    request.getAccessToken();
    if (calledOff) {
        *calledOff = request.CalledOff;
    }
    // No response means a failed or cancelled exchange: no message is shown and the token keeps
    // its previous value.
    if (!request.response) {
        return;
    }
    const int status = request.response->Status;
    accessToken = request.IsSuccessful ? request.AccessToken : std::string();
    std::string errors;
    for (const CFFErrorCSV& e : request.FFErrors) {
        errors += e.Code + ": " + e.Description + "\r\n";
    }
    if (!request.IsSuccessful) {
        box.NvxMsgBox("Login Failed\r\nReturn Status: " + std::to_string(status) + ": " + errors,
                      foundation::NVXmsgBoxHandler::vbOKOnly);
    } else if (showSuccess) {
        box.NvxMsgBox("Successfully connected and logged into Vey", foundation::NVXmsgBoxHandler::vbOKOnly);
    }
}

std::string ScrambleText(const std::string& plain, const std::function<int()>& fillerCode)
{
    auto filler = [&fillerCode] { return vb::Chr(fillerCode ? fillerCode() : randomFiller()); };
    std::vector<int> codes = codesOf(plain);
    std::string body;
    for (size_t i = codes.size(); i >= 1; --i) {
        // Codes are taken from the end, and each is shifted down by 2 plus its position. "AB" (65,
        // 66) gives 66-2-2=62, then 65-2-1=62, so the body is ">>".
        body += vb::Chr(codes[i - 1] - 2 - static_cast<int>(i));
    }
    std::string first = filler();
    std::string second = filler();
    std::string out = "|~" + second + first + body;
    for (int k = 0; k < 3; ++k) {
        out += filler();
    }
    return out;
}

std::string UnscrambleText(const std::string& stored)
{
    std::vector<int> codes = codesOf(stored);
    // Four leading and three trailing characters make seven, so a shorter text holds no body and
    // yields empty.
    if (codes.size() < 7) {
        return {};
    }
    std::vector<int> t(codes.begin() + 4, codes.end() - 3);
    const int m = static_cast<int>(t.size());
    std::string plain;
    for (int i = m; i >= 1; --i) {
        // This undoes the shift: body ">>" with m=2 gives 62+2+1=65 for i=2, then 62+2+2=66 for
        // i=1, restoring "AB".
        int code = t[i - 1] + 2 + (m + 1 - i);
        if (code > 255) {
            return {};
        }
        plain += vb::Chr(code);
    }
    return plain;
}

} // namespace cloud
