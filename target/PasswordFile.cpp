#include "target/PasswordFile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/vb/Cp1252.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace target {
namespace {

constexpr size_t FirstPosition = 31; // 0-based position of the first password character
constexpr size_t Step = 6;
constexpr size_t Tail = 55;
// What scramble writes for the empty password; every longer password adds Step characters.
constexpr size_t ShortestLine = FirstPosition + Tail - 2;

// Shifts run 2, 3, 4, 5, 6, 1 and repeat.
int shiftAt(size_t index)
{
    const int shift = static_cast<int>(index % Step) + 2;
    return shift > 6 ? 1 : shift;
}

} // namespace

std::string PasswordFile::unscramble(std::string_view line)
{
    std::string codes;
    size_t index = 0;
    for (size_t position = FirstPosition; position + 1 + Tail < line.size(); position += Step, ++index) {
        const int code = static_cast<unsigned char>(line[position]) - shiftAt(index);
        if (code < 0) {
            vb::raiseError(vb::err::InvalidProcedureCall);
        }
        codes += static_cast<char>(code);
    }
    return vb::fromCp1252(codes);
}

std::string PasswordFile::read(const std::string& path)
{
    const std::vector<std::string> lines = vb::splitLines(vb::readFile(path));
    const std::string line = lines.empty() ? std::string() : lines.front();
    // A password typed in by hand is shorter than any scrambled line, or lowers into control characters:
    // reading it as "" would log in without a password and call that a success.
    const std::string password = unscramble(line);
    const bool scrambled = line.empty() || line.size() >= ShortestLine;
    if (!scrambled ||
        std::any_of(password.begin(), password.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        vb::raiseError(vb::err::InvalidProcedureCall, "its first line is not a scrambled password");
    }
    return password;
}

std::string PasswordFile::scramble(std::string_view password)
{
    std::string raised;
    for (size_t i = 0; i < password.size();) {
        // Broken UTF-8 decodes as U+FFFD, which the code page lacks too.
        const int code = vb::cp1252FromUnicode(vb::nextCodePoint(password, i));
        const int value = code + shiftAt(raised.size());
        if (code < 0x20 || value > 0xFF) {
            vb::raiseError(vb::err::InvalidProcedureCall,
                           "The password holds a character that the password file cannot carry");
        }
        raised += static_cast<char>(value);
    }
    // Length 84 + 6n keeps every password position, and none beyond, inside the read limit.
    std::string line(ShortestLine + Step * raised.size(), ' ');
    uint32_t state = 0x2545F491u ^ static_cast<uint32_t>(raised.size());
    for (char& c : line) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('!' + (state >> 24) % 94);
    }
    for (size_t k = 0; k < raised.size(); ++k) {
        line[FirstPosition + Step * k] = raised[k];
    }
    return line;
}

void PasswordFile::write(const std::string& path, std::string_view password)
{
    vb::writeFileAtomic(path, scramble(password) + "\r\n", 0600);
}

} // namespace target
