/*
 * VB-style string functions over UTF-8 text that count characters as code points. Left, Right,
 * Mid, InStr and InStrRev take 1-based character positions, turn them into byte offsets with
 * byteOffset, and turn byte hits back with charIndex; both treat a stray continuation byte as part
 * of the character before it. Text comparison upper-cases both sides with UCase and searches the
 * folded bytes. This works because every case mapping here keeps a character's UTF-8 length, so
 * offsets in the folded copy are offsets in the original.
 */
#include "foundation/vb/Text.h"

#include "foundation/vb/VbError.h"

namespace vb {

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Byte offset of character index n (0-based), or s.size() when s is shorter.
size_t byteOffset(std::string_view s, int64_t n)
{
    // Each step passes one lead byte and its continuation bytes. In "héllo", where é takes two
    // bytes, n = 2 stops at byte 3; a count past the end stops at s.size().
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        --n;
    }
    return i;
}

int64_t charIndex(std::string_view s, size_t byte)
{
    int64_t n = 0;
    // The number of lead bytes before byte is that byte's 0-based character index; in "héllo",
    // byte 3 gives 2.
    for (size_t i = 0; i < byte && i < s.size(); ++i) {
        n += !isContinuation(static_cast<unsigned char>(s[i]));
    }
    return n;
}

char32_t upperOf(char32_t c)
{
    if (c >= 'a' && c <= 'z') {
        return c - 32;
    }
    // Latin-1 lower-case letters U+00E0..U+00FE sit 32 above their capitals, but the division sign
    // U+00F7 has no capital. Each pair handled here, including the cases below, is two UTF-8 bytes
    // on both sides.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 32;
    }
    switch (c) {
    case 0xFF:
        return 0x178;
    case 0x161:
        return 0x160;
    case 0x153:
        return 0x152;
    case 0x17E:
        return 0x17D;
    default:
        return c;
    }
}

char32_t lowerOf(char32_t c)
{
    if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    // This mirrors upperOf: U+00C0..U+00DE move down by 32, except the multiplication sign U+00D7.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return c + 32;
    }
    switch (c) {
    case 0x178:
        return 0xFF;
    case 0x160:
        return 0x161;
    case 0x152:
        return 0x153;
    case 0x17D:
        return 0x17E;
    default:
        return c;
    }
}

template <class Map> std::string mapCase(std::string_view s, Map map)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(map(b));
            ++i;
            continue;
        }
        const size_t start = i;
        const char32_t cp = nextCodePoint(s, i);
        const char32_t mapped = map(cp);
        // Mapped characters are re-encoded. Because each mapped pair has the same UTF-8 length,
        // the output always has the input's byte length.
        if (mapped == cp) {
            out.append(s.substr(start, i - start)); // keeps invalid bytes as they are
        } else {
            appendUtf8(out, mapped);
        }
    }
    return out;
}

// Byte position of find in s at or after byte `from`, npos when absent.
size_t findBytes(std::string_view s, std::string_view find, size_t from, Compare compare)
{
    if (compare == Compare::Binary) {
        return s.find(find, from);
    }
    // from is a byte offset into s and stays valid in the folded copy, because UCase keeps byte
    // lengths.
    return UCase(s).find(UCase(find), from);
}

} // namespace

char32_t nextCodePoint(std::string_view s, size_t& i)
{
    // The caller must ensure i < s.size(). A continuation or C0, C1 or F5..FF lead byte, a
    // truncated sequence, an overlong form, a surrogate, or a value beyond U+10FFFF each give
    // U+FFFD and advance i by exactly one byte.
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size() || !isContinuation(static_cast<unsigned char>(s[i + k]))) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

bool isValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        // A malformed byte decodes alone as U+FFFD; a U+FFFD written in the text takes three bytes.
        if (nextCodePoint(s, i) == 0xFFFD && i - at == 1) {
            return false;
        }
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // The encoded length is chosen by range: one byte below 0x80, two below 0x800, three below
    // 0x10000, and four otherwise. For example, U+00E9 gives C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string LTrim(std::string_view s)
{
    // Only spaces are trimmed here and in RTrim and Trim, not tabs.
    const size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string RTrim(std::string_view s)
{
    const size_t last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

std::string UCase(std::string_view s)
{
    return mapCase(s, upperOf);
}

std::string LCase(std::string_view s)
{
    return mapCase(s, lowerOf);
}

int64_t Len(std::string_view s)
{
    return charIndex(s, s.size());
}

std::string Left(std::string_view s, int64_t length)
{
    if (length < 0) {
        raiseError(err::InvalidProcedureCall);
    }
    return std::string(s.substr(0, byteOffset(s, length)));
}

std::string Right(std::string_view s, int64_t length)
{
    if (length < 0) {
        raiseError(err::InvalidProcedureCall);
    }
    const int64_t n = Len(s);
    // The result keeps the last length characters by skipping the first n - length. Right("héllo",
    // 2) skips 3 characters, reaches byte 4, and gives "lo".
    return length >= n ? std::string(s) : std::string(s.substr(byteOffset(s, n - length)));
}

std::string Mid(std::string_view s, int64_t start, int64_t length)
{
    if (start < 1 || length < -1) {
        raiseError(err::InvalidProcedureCall);
    }
    // A start past the end yields byte s.size() and so an empty result, and a length of -1 means
    // the rest. Mid("héllo", 2, 2) starts at byte 1 and takes "él".
    const size_t from = byteOffset(s, start - 1);
    const std::string_view rest = s.substr(from);
    return length == -1 ? std::string(rest) : std::string(rest.substr(0, byteOffset(rest, length)));
}

int64_t InStr(int64_t start, std::string_view s, std::string_view find, Compare compare)
{
    if (start < 1) {
        raiseError(err::InvalidProcedureCall);
    }
    if (start > Len(s)) {
        // Past the end there is never a match, except that an empty find exactly one past the last
        // character reports that position.
        return find.empty() && start == Len(s) + 1 ? start : 0;
    }
    if (find.empty()) {
        return start;
    }
    const size_t pos = findBytes(s, find, byteOffset(s, start - 1), compare);
    return pos == std::string_view::npos ? 0 : charIndex(s, pos) + 1;
}

int64_t InStr(std::string_view s, std::string_view find, Compare compare)
{
    return InStr(1, s, find, compare);
}

int64_t InStrRev(std::string_view s, std::string_view find, int64_t start, Compare compare)
{
    if (start == 0 || start < -1) {
        raiseError(err::InvalidProcedureCall);
    }
    const int64_t n = Len(s);
    if (start == -1) {
        start = n;
    }
    if (start > n) {
        return 0;
    }
    if (find.empty()) {
        return start;
    }
    // The match must end within the first start characters. InStrRev("abcabc", "bc", 4) searches
    // "abca" and returns 2.
    const std::string_view head = s.substr(0, byteOffset(s, start));
    const size_t pos = compare == Compare::Binary ? head.rfind(find) : UCase(head).rfind(UCase(find));
    return pos == std::string_view::npos ? 0 : charIndex(s, pos) + 1;
}

std::vector<std::string> Split(std::string_view s, std::string_view delimiter, int limit, Compare compare)
{
    std::vector<std::string> parts;
    // Empty text or a limit of 0 gives no parts, and an empty delimiter gives the whole text as
    // one part. A negative limit means no cap.
    if (s.empty() || limit == 0) {
        return parts;
    }
    if (delimiter.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    const std::string folded = compare == Compare::Text ? UCase(s) : std::string();
    const std::string foldedDelimiter = compare == Compare::Text ? UCase(delimiter) : std::string();
    // The search runs on the folded copies while the slices come from the original s; the offsets
    // agree because folding keeps byte lengths.
    const std::string_view hay = compare == Compare::Text ? std::string_view(folded) : s;
    const std::string_view needle = compare == Compare::Text ? std::string_view(foldedDelimiter) : delimiter;
    size_t start = 0;
    for (;;) {
        const size_t pos = hay.find(needle, start);
        // Once limit - 1 parts exist, the rest becomes the last part, so Split("a,b,c", ",", 2)
        // gives "a" and "b,c".
        if (pos == std::string_view::npos || (limit > 0 && static_cast<int>(parts.size()) == limit - 1)) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, pos - start));
        start = pos + needle.size();
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view delimiter)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += delimiter;
        }
        out += parts[i];
    }
    return out;
}

std::string Replace(std::string_view s, std::string_view find, std::string_view replacement, Compare compare)
{
    // An empty find would match at every position, so s is returned unchanged.
    if (find.empty()) {
        return std::string(s);
    }
    const std::string folded = compare == Compare::Text ? UCase(s) : std::string();
    const std::string foldedFind = compare == Compare::Text ? UCase(find) : std::string();
    const std::string_view hay = compare == Compare::Text ? std::string_view(folded) : s;
    const std::string_view needle = compare == Compare::Text ? std::string_view(foldedFind) : find;
    std::string out;
    out.reserve(s.size());
    size_t start = 0;
    for (size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, start)) {
        out.append(s.substr(start, pos - start));
        out.append(replacement);
        // Searching resumes after each match, so matches never overlap: Replace("aaa", "aa", "b")
        // gives "ba".
        start = pos + needle.size();
    }
    out.append(s.substr(start));
    return out;
}

bool Like(std::string_view s, std::string_view pattern)
{
    // Greedy matching with backtracking to the last "*": linear enough for the short patterns used.
    size_t si = 0;
    size_t pi = 0;
    // Only "*" is a wildcard; every other pattern byte, "?" included, must equal the text byte
    // exactly and case-sensitively. starP and starS remember the last "*" and where its run began;
    // on a mismatch the star absorbs one more byte and matching restarts after it.
    size_t starP = std::string_view::npos;
    size_t starS = 0;
    while (si < s.size()) {
        if (pi < pattern.size() && pattern[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < pattern.size() && pattern[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab". An empty pattern matches only
    // empty text.
    while (pi < pattern.size() && pattern[pi] == '*') {
        ++pi;
    }
    return pi == pattern.size();
}

std::string TrimAtNull(std::string_view s)
{
    // The text is cut at the first NUL byte; without one, substr with npos keeps the whole text.
    return std::string(s.substr(0, s.find('\0')));
}

std::string ruleLine()
{
    // The rule is 65 characters long: ">>>" followed by 62 hyphens.
    return ">>>" + std::string(62, '-');
}

} // namespace vb
