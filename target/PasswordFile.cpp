#include "target/PasswordFile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/vb/VbError.h"

namespace target {
namespace {

constexpr size_t FirstPosition = 31; // 0-based position of the first password character
constexpr size_t Step = 6;
constexpr size_t Tail = 55;

// Code points of the Windows-1252 bytes 0x80-0x9F; the five unassigned bytes map to the C1
// controls of the same value, as Windows converts them.
constexpr std::array<char32_t, 32> HighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t codePointOf(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : byte;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Windows-1252 byte of the UTF-8 character at i (advancing i); -1 when it has none.
int byteOf(std::string_view s, size_t& i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return -1;
    }
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    i += length;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    for (size_t k = 0; k < HighControls.size(); ++k) {
        if (HighControls[k] == cp) {
            return static_cast<int>(0x80 + k);
        }
    }
    return -1;
}

// Shifts run 2, 3, 4, 5, 6, 1 and repeat.
int shiftAt(size_t index)
{
    const int shift = static_cast<int>(index % Step) + 2;
    return shift > 6 ? 1 : shift;
}

} // namespace

std::string PasswordFile::unscramble(std::string_view line)
{
    std::string password;
    size_t index = 0;
    for (size_t position = FirstPosition; position + 1 + Tail < line.size(); position += Step, ++index) {
        const int code = static_cast<unsigned char>(line[position]) - shiftAt(index);
        if (code < 0) {
            vb::raiseError(vb::err::InvalidProcedureCall);
        }
        appendUtf8(password, codePointOf(static_cast<unsigned char>(code)));
    }
    return password;
}

std::string PasswordFile::scramble(std::string_view password)
{
    std::string raised;
    for (size_t i = 0; i < password.size();) {
        const int code = byteOf(password, i);
        const int value = code + shiftAt(raised.size());
        if (code < 0x20 || value > 0xFF) {
            vb::raiseError(vb::err::InvalidProcedureCall,
                           "The password holds a character that the password file cannot carry");
        }
        raised += static_cast<char>(value);
    }
    // Length 84 + 6n keeps every password position, and none beyond, inside the read limit.
    std::string line(FirstPosition + Step * raised.size() + Tail - 2, ' ');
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
    const std::string content = scramble(password) + "\r\n";
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        vb::raiseError(vb::err::PathFileAccessError);
    }
}

} // namespace target
