#pragma once

#include <string>

namespace cloud {

// application/x-www-form-urlencoded values: ASCII letters and digits stay, a blank becomes "+", every
// other byte of the UTF-8 text becomes "%XX".
class CFormUrlEncoderCSV
{
  public:
    static std::string Encode(const std::string& Text);
    // attrib, "=", Encode(Value); the name is not encoded.
    static std::string EncodeAttribute(const std::string& attrib, const std::string& Value);
};

// A path segment: RFC 3986 unreserved characters stay, every other UTF-8 byte becomes "%XX", so an id
// holding "/" or a blank cannot change the path.
std::string encodePathSegment(const std::string& segment);

} // namespace cloud
