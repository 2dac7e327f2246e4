/*
 * Turns an error response body into key/value entries by plain character cutting, with no JSON
 * parser. Brackets go first, the text is split on commas, and then braces and quotes are trimmed
 * from each piece to get a key before the first colon and a value after it. When any piece has no
 * usable key, the whole bracket-free text is appended as one entry with an empty Code, and parsing
 * stops there.
 */
#include "cloud/CFFErrorCSV.h"

#include "foundation/vb/Text.h"

namespace cloud {

namespace {

std::string without(std::string text, const std::string& chars)
{
    std::erase_if(text, [&chars](char c) { return chars.find(c) != std::string::npos; });
    return text;
}

// Drops the last character (a UTF-8 sequence counts as one); false when there is none.
bool dropLastCharacter(std::string& s)
{
    if (s.empty()) {
        return false;
    }
    size_t i = s.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the whole last sequence is removed,
    // not just its final byte.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
    }
    s.erase(i);
    return true;
}

std::string dropFirstCharacter(const std::string& s)
{
    return vb::Mid(s, 2);
}

} // namespace

std::vector<CFFErrorCSV> CFFErrorCSV::ParseText(const std::string& sResponseText)
{
    std::vector<CFFErrorCSV> entries;
    const std::string fallback = without(sResponseText, "[]");
    // Traced example: {"code":"E1"} loses its braces, dropLastCharacter removes the value's
    // closing quote, and the piece is then cut at the colon. The key "code" loses both quotes, and
    // the value "E1 loses its leading quote, giving Code "code" and Description "E1". Each JSON
    // member becomes its own entry.
    for (const std::string& raw : vb::Split(fallback, ",")) {
        std::string piece = without(raw, "{}");
        size_t colon = std::string::npos;
        if (dropLastCharacter(piece)) {
            colon = piece.find(':');
        }
        // The key must at least hold its two quotes.
        if (colon == std::string::npos || vb::Len(piece.substr(0, colon)) < 2) {
            entries.push_back({"", fallback});
            return entries;
        }
        std::string key = piece.substr(0, colon);
        dropLastCharacter(key);
        key = dropFirstCharacter(key);
        size_t next = piece.find(':', colon + 1);
        std::string value = piece.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        entries.push_back({key, dropFirstCharacter(value)});
    }
    return entries;
}

} // namespace cloud
