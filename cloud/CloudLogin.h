#pragma once

#include "cloud/CloudSettings.h"

#include <functional>
#include <string>

namespace cloud {

// Password-grant constants of the cloud platform.
inline constexpr const char* CloudClientId = "JHYAFXBGtmtnezjz";
inline constexpr const char* CloudClientSecret = "5D2A9C71-0B4E-4F38-9E16-A7C3D2B8F054";
inline constexpr const char* CloudGrantType = "password";
inline constexpr const char* CloudScope = "VAZozeveZOR";

// "https://" + prefix + url from its first "-" on. Raises 5 when url has no "-": no API host can be made.
std::string BuildApiHostUrl(const std::string& url, const std::string& prefix);

// Logs into the cloud with the configured account. After an answer, accessToken is the token (empty when
// the login failed, with the "Login Failed" message); after a failed exchange it keeps its value.
// showSuccess confirms a good login to the operator. calledOff, when given, tells whether the operator called
// the login off (its box has said so).
void GetCloudAccessToken(const CloudSettings& settings,
                         std::string& accessToken,
                         bool showSuccess,
                         bool* calledOff = nullptr);

// The stored form of the cloud password. Raises 5 for a character that cannot be stored.
// fillerCode draws filler codes; the default is random, from the printable codes 33 to 126.
std::string ScrambleText(const std::string& plain, const std::function<int()>& fillerCode = {});
// The plain password of a stored form; "" for what cannot be unscrambled. Never raises.
std::string UnscrambleText(const std::string& stored);

} // namespace cloud
