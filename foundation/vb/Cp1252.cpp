/*
 * Converts between UTF-8 text and Windows-1252 codes: codes below 0x80 and from 0xA0 to 0xFF equal
 * their Unicode values, and 0x80-0x9F go through the High table. The text converters, Asc and Chr
 * are all built on the two single-character mappings.
 */
#include "foundation/vb/Cp1252.h"

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace vb {

namespace {

// 0x80-0x9F; the unassigned codes keep their own value, as Windows converts them.
constexpr char32_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

int cp1252FromUnicode(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    // Linear search of the 32 entries; a character the table lacks gives -1.
    for (int i = 0; i < 32; ++i) {
        if (High[i] == cp) {
            return 0x80 + i;
        }
    }
    return -1;
}

char32_t cp1252ToUnicode(unsigned char code)
{
    return code >= 0x80 && code < 0xA0 ? High[code - 0x80] : code;
}

std::string toCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        // nextCodePoint moves i past one whole character, so each character becomes exactly one
        // byte.
        const int code = cp1252FromUnicode(nextCodePoint(utf8, i));
        out += static_cast<char>(code < 0 ? '?' : code);
    }
    return out;
}

std::string fromCp1252(std::string_view bytes)
{
    std::string out;
    // The extra quarter allows for bytes that become two or three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

int Asc(std::string_view s)
{
    if (s.empty()) {
        raiseError(err::InvalidProcedureCall);
    }
    size_t i = 0;
    const int code = cp1252FromUnicode(nextCodePoint(s, i));
    // Only the first character counts; one outside the code page gives 63, the code of '?'.
    return code < 0 ? '?' : code;
}

std::string Chr(int code)
{
    if (code < 0 || code > 255) {
        raiseError(err::InvalidProcedureCall);
    }
    std::string out;
    appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(code)));
    return out;
}

} // namespace vb
