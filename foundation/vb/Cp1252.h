#pragma once

#include <string>
#include <string_view>

namespace vb {

// Windows-1252 ("ANSI code page") codes of text, for the places whose bytes must match files and
// peers of earlier installations.

// The code of a Unicode character, or -1 when the code page has none.
int cp1252FromUnicode(char32_t cp);
// The character of a code 0-255; the five unassigned codes map to the control characters U+0081 etc.
char32_t cp1252ToUnicode(unsigned char code);

// UTF-8 to Windows-1252 bytes; characters the code page lacks become "?".
std::string toCp1252(std::string_view utf8);
// Windows-1252 bytes to UTF-8.
std::string fromCp1252(std::string_view bytes);

// VB Asc/Chr over Windows-1252: Asc of a character the code page lacks is 63 ("?"); Asc of an empty
// text and Chr of a code outside 0-255 raise 5.
int Asc(std::string_view s);
std::string Chr(int code);

} // namespace vb
