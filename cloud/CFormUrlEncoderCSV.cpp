/*
 * Percent-encodes text either as a form field value, where a blank becomes "+", or as a URL path
 * segment, where a blank becomes "%20". Both work byte by byte with uppercase hex digits.
 */
#include "cloud/CFormUrlEncoderCSV.h"

namespace cloud {

namespace {

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void appendEscape(std::string& out, unsigned char c)
{
    static const char* const Hex = "0123456789ABCDEF";
    out += '%';
    out += Hex[c >> 4];
    out += Hex[c & 0x0F];
}

} // namespace

std::string CFormUrlEncoderCSV::Encode(const std::string& Text)
{
    std::string out;
    // No byte expands to more than three characters, so this reserve avoids any regrowth.
    out.reserve(Text.size() * 3);
    // Example: "a b/é" becomes "a+b%2F%C3%A9"; each of é's two UTF-8 bytes is escaped separately.
    for (unsigned char c : Text) {
        if (isAsciiAlnum(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

std::string CFormUrlEncoderCSV::EncodeAttribute(const std::string& attrib, const std::string& Value)
{
    return attrib + "=" + Encode(Value);
}

// Example: "p 1/x" becomes "p%201%2Fx". The characters "-", ".", "_" and "~" stay as they are.
std::string encodePathSegment(const std::string& segment)
{
    std::string out;
    for (unsigned char c : segment) {
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

} // namespace cloud
