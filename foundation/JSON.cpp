/*
 * Parses JSON leniently into JsonDictionary and JsonCollection objects by recursive descent over
 * the text decoded to code points, so positions in messages count code points from 1. Errors are
 * appended to one shared text that each Parse clears, rather than thrown out of Parse. A bad
 * Boolean or null throws StopContainer, and a VbError while reading or adding a value is caught,
 * each ending only its own container. Nesting too deep sets an abort flag that ends every
 * enclosing loop, and each container returns what it had read when it stopped.
 */
#include "foundation/JSON.h"

#include "foundation/Utf8Codec.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbDecimal.h"
#include "foundation/vb/VbError.h"

#include <algorithm>

namespace foundation::JSON {

namespace {

// Holds the messages of the most recent Parse for GetParserErrors; parseTop overwrites it with
// "Invalid JSON" when the text opens no container.
std::string g_errors;

// Thrown by a Boolean or null that is not one: the enclosing container stops there.
struct StopContainer
{
};

class Parser
{
  public:
    explicit Parser(std::u32string text)
        : m_text(std::move(text))
    {
    }

    std::shared_ptr<vb::VbObject> parseTop()
    {
        skipBlanks();
        if (at(U'{')) {
            return parseObject(1);
        }
        if (at(U'[')) {
            return parseArray(1);
        }
        g_errors = "Invalid JSON";
        return nullptr;
    }

  private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    bool at(char32_t c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    std::string position() const { return std::to_string(m_pos + 1); }
    // The whole remaining text goes into the message, not a window of it.
    std::string rest() const
    {
        return codePointsToUtf8(std::u32string_view(m_text).substr(std::min(m_pos, m_text.size())));
    }
    std::string next20() const
    {
        return codePointsToUtf8(std::u32string_view(m_text).substr(std::min(m_pos, m_text.size()), 20));
    }
    std::string last20() const
    {
        // n is capped at the text size, so a text shorter than 20 code points is shown whole.
        const size_t n = std::min<size_t>(20, m_text.size());
        return codePointsToUtf8(std::u32string_view(m_text).substr(m_text.size() - n));
    }
    static void addError(const std::string& text) { g_errors += text + "\r\n"; }

    static bool isSpace(char32_t c) { return c == U'\r' || c == U'\n' || c == U'\t' || c == U' '; }

    void skipBlanks()
    {
        while (!atEnd()) {
            const char32_t c = m_text[m_pos];
            if (isSpace(c) || c == U'(' || c == U')') {
                ++m_pos;
            } else if (c == U'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == U'*') {
                const auto close = m_text.find(U"*/", m_pos + 2);
                m_pos = close == std::u32string::npos ? m_text.size() : close + 2;
            } else {
                break;
            }
        }
    }

    bool tooDeep(int depth)
    {
        // The top container has depth 1, so the 513th nested level is the first refused. m_abort
        // stops the loops of all enclosing containers, not only this one.
        if (depth <= MaxNesting) {
            return false;
        }
        addError("Nesting deeper than " + std::to_string(MaxNesting) + " levels at position " + position());
        m_abort = true;
        return true;
    }

    std::shared_ptr<vb::VbObject> parseObject(int depth)
    {
        auto object = std::make_shared<JsonDictionary>();
        if (!at(U'{')) {
            addError("Invalid Object at position " + position() + " : " + rest());
            return object;
        }
        if (tooDeep(depth)) {
            return object;
        }
        ++m_pos;
        while (!m_abort) {
            skipBlanks();
            if (atEnd()) {
                addError("Missing '}': " + last20());
                break;
            }
            if (at(U'}')) {
                ++m_pos;
                break;
            }
            // Commas are skipped wherever they occur, so "{,a:1,,b:2,}" reads two keys.
            if (at(U',')) {
                ++m_pos;
                continue;
            }
            const std::string key = parseKey();
            skipBlanks();
            if (!at(U':')) {
                addError("Invalid Key at position " + position() + " : " + rest());
                break;
            }
            ++m_pos;
            try {
                // A duplicate key raises a VbError from JsonDictionary::Add. It is caught below,
                // its description is logged with the key, and the object ends there.
                object->Add(key, parseValue(depth));
            } catch (const StopContainer&) {
                break;
            } catch (const vb::VbError& e) {
                addError(e.description + ": " + key);
                break;
            }
        }
        return object;
    }

    std::shared_ptr<vb::VbObject> parseArray(int depth)
    {
        auto array = std::make_shared<JsonCollection>();
        if (!at(U'[')) {
            addError("Invalid Array at position " + position() + " : " + rest());
            return array;
        }
        if (tooDeep(depth)) {
            return array;
        }
        ++m_pos;
        while (!m_abort) {
            skipBlanks();
            if (atEnd()) {
                addError("Missing ']': " + last20());
                break;
            }
            if (at(U']')) {
                ++m_pos;
                break;
            }
            if (at(U',')) {
                ++m_pos;
                continue;
            }
            try {
                array->Add(parseValue(depth));
            } catch (const StopContainer&) {
                break;
            } catch (const vb::VbError& e) {
                addError(e.description + ": " + next20());
                break;
            }
        }
        return array;
    }

    vb::Variant parseValue(int depth)
    {
        skipBlanks();
        // At the end of the text, '\0' sends control to parseNumber, as does any character that
        // starts no other kind of value.
        const char32_t c = atEnd() ? U'\0' : m_text[m_pos];
        switch (c) {
        case U'{':
            return vb::Variant(parseObject(depth + 1));
        case U'[':
            return vb::Variant(parseArray(depth + 1));
        case U'"':
        case U'\'':
            return vb::Variant(parseString());
        case U't':
        case U'f':
            return parseBoolean();
        case U'n':
            return parseNull();
        default:
            return parseNumber();
        }
    }

    std::string parseKey()
    {
        if (at(U'"') || at(U'\'')) {
            return parseString();
        }
        const size_t start = m_pos;
        // An unquoted key runs up to ':' or a blank, so "a b:1" yields key "a" and then an Invalid
        // Key error at "b".
        while (!atEnd() && m_text[m_pos] != U':' && !isSpace(m_text[m_pos])) {
            ++m_pos;
        }
        return codePointsToUtf8(std::u32string_view(m_text).substr(start, m_pos - start));
    }

    static int hexDigit(char32_t c)
    {
        if (c >= U'0' && c <= U'9') {
            return static_cast<int>(c - U'0');
        }
        if (c >= U'a' && c <= U'f') {
            return static_cast<int>(c - U'a') + 10;
        }
        if (c >= U'A' && c <= U'F') {
            return static_cast<int>(c - U'A') + 10;
        }
        return -1;
    }

    // Four hex digits at m_pos; -1 (nothing consumed) when they are not there.
    long readHex4()
    {
        // Nothing is consumed when fewer than four code points remain or any of them is not hex,
        // so the caller can fall back.
        if (m_pos + 4 > m_text.size()) {
            return -1;
        }
        long value = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int d = hexDigit(m_text[m_pos + k]);
            if (d < 0) {
                return -1;
            }
            value = value * 16 + d;
        }
        m_pos += 4;
        return value;
    }

    // After "\u": one code point, combining a surrogate pair written as two escapes.
    char32_t readUnicodeEscape()
    {
        const long unit = readHex4();
        if (unit < 0) {
            return U'u'; // not an escape after all: keep the letter
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_pos + 1 < m_text.size() && m_text[m_pos] == U'\\' && m_text[m_pos + 1] == U'u') {
                const size_t save = m_pos;
                m_pos += 2;
                const long low = readHex4();
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    return static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                }
                // When the second escape is not a low surrogate, it is left unread to be decoded
                // on its own, and the lone high surrogate becomes U+FFFD.
                m_pos = save;
            }
            return 0xFFFD;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return 0xFFFD;
        }
        return static_cast<char32_t>(unit);
    }

    std::string parseString()
    {
        // Either quote opens a string and only the same quote closes it, so 'it"s' keeps the
        // double quote as text.
        const char32_t quote = m_text[m_pos++];
        std::string out;
        while (!atEnd()) {
            const char32_t c = m_text[m_pos++];
            if (c == quote) {
                return out;
            }
            // A backslash as the last code point is kept as a literal backslash.
            if (c != U'\\' || atEnd()) {
                vb::appendUtf8(out, c);
                continue;
            }
            const char32_t e = m_text[m_pos++];
            switch (e) {
            case U'b':
                out += '\b';
                break;
            case U'f':
                out += '\f';
                break;
            case U'n':
                out += '\n';
                break;
            case U'r':
                out += '\r';
                break;
            case U't':
                out += '\t';
                break;
            case U'u':
                vb::appendUtf8(out, readUnicodeEscape());
                break;
            default: // \" \\ \/ \' and anything else stand for themselves
                vb::appendUtf8(out, e);
                break;
            }
        }
        return out; // an unclosed string ends with the text
    }

    bool matches(std::u32string_view word) const
    {
        // substr clips at the end of the text, so a word cut short there does not match.
        return std::u32string_view(m_text).substr(m_pos, word.size()) == word;
    }

    vb::Variant parseBoolean()
    {
        if (matches(U"true")) {
            m_pos += 4;
            return vb::Variant(true);
        }
        if (matches(U"false")) {
            m_pos += 5;
            return vb::Variant(false);
        }
        addError("Invalid Boolean at position " + position() + " : " + rest());
        throw StopContainer{};
    }

    vb::Variant parseNull()
    {
        if (matches(U"null")) {
            m_pos += 4;
            return vb::Variant(vb::Null);
        }
        addError("Invalid null value at position " + position() + " : " + rest());
        throw StopContainer{};
    }

    vb::Variant parseNumber()
    {
        std::string digits;
        while (!atEnd()) {
            const char32_t c = m_text[m_pos];
            // Number characters are gathered in any order, so "1-2e" is handed whole to
            // VbDecimal::fromText for conversion.
            if ((c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == U'.' || c == U'e' || c == U'E') {
                digits += static_cast<char>(c);
                ++m_pos;
            } else {
                break;
            }
        }
        return vb::Variant(vb::VbDecimal::fromText(digits));
    }

    std::u32string m_text;
    size_t m_pos = 0;
    bool m_abort = false;
};

} // namespace

std::shared_ptr<vb::VbObject> Parse(std::string_view text)
{
    // Only allocation failure is caught here; it is logged as "Out of memory" and no object is
    // returned.
    g_errors.clear();
    try {
        Parser parser(utf8ToCodePoints(text));
        return parser.parseTop();
    } catch (const std::bad_alloc&) {
        g_errors += "Out of memory\r\n";
        return nullptr;
    }
}

std::string GetParserErrors()
{
    return g_errors;
}

} // namespace foundation::JSON
