#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// How InStr, InStrRev, Split and Replace match: bytes, or letters regardless of case (UCase).
enum class Compare
{
    Binary,
    Text
};

// UTF-8 helpers. Invalid bytes decode one at a time as U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);
// Whether s is well-formed UTF-8 (no malformed, overlong or surrogate sequences).
bool isValidUtf8(std::string_view s);

// Blanks only (U+0020): tabs, CR and LF stay, as in VB.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

// ASCII and the Latin-1/Windows-1252 letters (é/É, ÿ/Ÿ, š/Š, œ/Œ, ž/Ž); byte lengths never change.
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);

// Lengths and positions count characters (code points), 1-based like VB. A negative length, or a
// start below 1, raises 5.
int64_t Len(std::string_view s);
std::string Left(std::string_view s, int64_t length);
std::string Right(std::string_view s, int64_t length);
std::string Mid(std::string_view s, int64_t start, int64_t length = -1); // -1: to the end

// 1-based character position of find in s from start, 0 when absent; an empty find gives start
// (0 when start is past the end).
int64_t InStr(int64_t start, std::string_view s, std::string_view find, Compare compare = Compare::Binary);
int64_t InStr(std::string_view s, std::string_view find, Compare compare = Compare::Binary);
// Searched from the end: the last match that ends at or before character start (-1: the end).
int64_t InStrRev(std::string_view s, std::string_view find, int64_t start = -1, Compare compare = Compare::Binary);

// VB Split: "" gives no elements, a trailing delimiter a trailing empty element, an empty
// delimiter the whole text as one element; limit > 0 caps the count, the last element keeping the rest.
std::vector<std::string>
Split(std::string_view s, std::string_view delimiter = " ", int limit = -1, Compare compare = Compare::Binary);
std::string Join(const std::vector<std::string>& parts, std::string_view delimiter = " ");
// Every occurrence, left to right; an empty find leaves s as it is.
std::string
Replace(std::string_view s, std::string_view find, std::string_view replacement, Compare compare = Compare::Binary);
// VB Like with "*" as the only wildcard (any run of characters); everything else matches itself.
bool Like(std::string_view s, std::string_view pattern);

// The text up to its first NUL character (all of it when there is none).
std::string TrimAtNull(std::string_view s);

// A connection string with the values of Password, PWD and Pwd (any case) replaced by "****".
// Values in braces or quotes are masked whole, so a ";" inside a password leaks nothing.
std::string RedactConnectionString(std::string_view connection);
// Whether a configuration key holds a secret: its last component ("\" separated) contains PASSWORD
// or PWD in any case.
bool isPasswordKey(std::string_view key);

// The rule line that opens a log session: ">>>" followed by 62 hyphens.
std::string ruleLine();

} // namespace vb
