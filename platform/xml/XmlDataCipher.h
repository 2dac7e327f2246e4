#pragma once

#include <string>

namespace platform::xml {

// The stored form of an encrypted element: base64 of salt (16 bytes), nonce (12), GCM tag (16) and
// the AES-256-GCM cipher text of the zlib-compressed XML. The key comes from the key text through
// PBKDF2-HMAC-SHA256 with the salt.
namespace XmlDataCipher {
// Throws VbError 5 when compression or encryption fails.
std::string seal(const std::string& plain, const std::string& keyText);
// Throws VbError 5 for text that is not a sealed form of that key (tampered, truncated, wrong key).
std::string open(const std::string& sealed, const std::string& keyText);
} // namespace XmlDataCipher

} // namespace platform::xml
