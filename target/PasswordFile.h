#pragma once

#include <string>
#include <string_view>

namespace target {

// The password file of the target database: its first line holds the password in the program's
// scrambled form. Character codes are Windows-1252 codes, so files of earlier installations read.
// Passwords are UTF-8 here.
class PasswordFile
{
  public:
    static constexpr const char* FileName = "nvxdba.pwd";

    // The password held by a first line (without its line end). Each character of the password sits
    // at position 32, 38, 44, ... (from 1) while that position plus 55 is below the line's length,
    // its code raised by 2, 3, 4, 5, 6, 1, 2, ... A line of 87 characters or fewer holds "".
    // Throws vb::VbError 5 when a lowered code falls below zero.
    static std::string unscramble(std::string_view line);

    // A first line that unscramble turns back into the password; the other positions carry filler.
    // Throws vb::VbError 5 when a character is a control character, lies outside Windows-1252 or
    // would be raised past code 255.
    static std::string scramble(std::string_view password);

    // The password held by the first line of the file at path ("" for an empty file). Throws
    // vb::VbError: a file error number when it cannot be read, 5 as unscramble, and 5 when the first line
    // is no scrambled line (shorter than any, or lowering into control characters: a plain password).
    static std::string read(const std::string& path);

    // Writes the scrambled line and CR LF to path, replacing the file atomically, readable by its
    // owner only. Throws vb::VbError (5 as scramble; a file error number when it cannot be written).
    static void write(const std::string& path, std::string_view password);
};

} // namespace target
