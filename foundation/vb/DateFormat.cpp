/*
 * Formats VbDate values with VB-style patterns and supplies month and weekday names. A pattern is
 * compiled once into a list of tokens, with literal runs merged, and FormatDate then lets each
 * token emit one part of the date's fields. Compiled patterns are cached per thread, so repeated
 * calls with the same pattern skip compiling. ShortDateText and GeneralDateText are fixed patterns
 * run through FormatDate.
 */
#include "foundation/vb/VbDate.h"

#include "foundation/vb/VbError.h"

#include <array>
#include <mutex>
#include <vector>

namespace vb {

namespace {

const std::array<const char*, 12> MonthNames = {"January",
                                                "February",
                                                "March",
                                                "April",
                                                "May",
                                                "June",
                                                "July",
                                                "August",
                                                "September",
                                                "October",
                                                "November",
                                                "December"};
const std::array<const char*, 7> DayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// One kind per pattern element; a Literal carries its text in Token, and AmPmShort carries the
// three pattern letters.
enum class Tok
{
    Literal,
    Year4,
    Year2,
    MonthName,
    MonthAbbrev,
    Month2,
    Month1,
    DayName,
    DayAbbrev,
    Day2,
    Day1,
    ShortDate,
    Hour2,
    Hour1,
    Minute2,
    Minute1,
    Second2,
    Second1,
    AmPmUpper, // AM/PM
    AmPmLower, // am/pm
    AmPmShort, // A/P or a/p, keeps the pattern's case
    AmPmLocale // AMPM
};

struct Token
{
    Tok kind;
    std::string text; // literal text, or the A/P pattern letters
};

struct Compiled
{
    std::vector<Token> tokens;
    // Set by any AM/PM element, wherever it stands, so every hour token in the pattern prints
    // 1-12.
    bool twelveHour = false;
};

char lower(char c)
{
    // ASCII-only lowering; other bytes, including UTF-8 bytes, pass unchanged, so only ASCII
    // letters act as pattern letters.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Length of the run of letter c (case-insensitive) at i, at most max.
size_t run(std::string_view p, size_t i, char c, size_t max)
{
    size_t n = 0;
    while (i + n < p.size() && n < max && lower(p[i + n]) == c) {
        ++n;
    }
    return n;
}

bool startsWithNoCase(std::string_view p, size_t i, std::string_view word)
{
    // i is always below p.size() when called, so the subtraction does not wrap.
    if (p.size() - i < word.size()) {
        return false;
    }
    for (size_t k = 0; k < word.size(); ++k) {
        if (lower(p[i + k]) != lower(word[k])) {
            return false;
        }
    }
    return true;
}

bool isHour(Tok t)
{
    return t == Tok::Hour1 || t == Tok::Hour2;
}

bool isSecond(Tok t)
{
    return t == Tok::Second1 || t == Tok::Second2;
}

Compiled compile(std::string_view p)
{
    Compiled c;
    // Adjacent literal pieces merge into one token, so FormatDate appends one string per run of
    // literal text.
    auto literal = [&](std::string_view s) {
        if (!c.tokens.empty() && c.tokens.back().kind == Tok::Literal) {
            c.tokens.back().text += s;
        } else {
            c.tokens.push_back({Tok::Literal, std::string(s)});
        }
    };
    size_t i = 0;
    while (i < p.size()) {
        const char ch = lower(p[i]);
        size_t n = 0;
        // A single y is not a year element and falls to the literal case; yy is a two-digit year,
        // and three or four y the full year. A fifth y starts a new run.
        if (ch == 'y' && (n = run(p, i, 'y', 4)) >= 2) {
            c.tokens.push_back({n >= 3 ? Tok::Year4 : Tok::Year2, {}});
            i += n;
            continue;
        }
        if (ch == 'm') {
            n = run(p, i, 'm', 4);
            static const Tok kinds[] = {Tok::Month1, Tok::Month2, Tok::MonthAbbrev, Tok::MonthName};
            // n is at least 1 because p[i] is an m; longer runs continue as a new token, so
            // "mmmmm" is a full name followed by a one-digit month.
            c.tokens.push_back({kinds[n - 1], {}});
            i += n;
            continue;
        }
        if (ch == 'd') {
            n = run(p, i, 'd', 5);
            // ddddd is the short date; a sixth d starts a new token.
            static const Tok kinds[] = {Tok::Day1, Tok::Day2, Tok::DayAbbrev, Tok::DayName, Tok::ShortDate};
            c.tokens.push_back({kinds[n - 1], {}});
            i += n;
            continue;
        }
        if (ch == 'h' || ch == 'n' || ch == 's') {
            n = run(p, i, ch, 2);
            const Tok one = ch == 'h' ? Tok::Hour1 : (ch == 'n' ? Tok::Minute1 : Tok::Second1);
            const Tok two = ch == 'h' ? Tok::Hour2 : (ch == 'n' ? Tok::Minute2 : Tok::Second2);
            c.tokens.push_back({n == 2 ? two : one, {}});
            i += n;
            continue;
        }
        if (ch == 'a') {
            if (startsWithNoCase(p, i, "am/pm")) {
                // Only the first letter decides the case: "am/pm" gives lower case, "AM/PM" or
                // "Am/pm" upper.
                c.tokens.push_back({p[i] == 'a' ? Tok::AmPmLower : Tok::AmPmUpper, {}});
                c.twelveHour = true;
                i += 5;
                continue;
            }
            if (startsWithNoCase(p, i, "ampm")) {
                c.tokens.push_back({Tok::AmPmLocale, {}});
                c.twelveHour = true;
                i += 4;
                continue;
            }
            if (startsWithNoCase(p, i, "a/p")) {
                c.tokens.push_back({Tok::AmPmShort, std::string(p.substr(i, 3))});
                c.twelveHour = true;
                i += 3;
                continue;
            }
        }
        // A backslash makes the next byte literal; a backslash at the very end falls through and
        // is kept itself.
        if (p[i] == '\\' && i + 1 < p.size()) {
            literal(p.substr(i + 1, 1));
            i += 2;
            continue;
        }
        if (p[i] == '"') {
            const size_t end = p.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? p.size() : end;
            literal(p.substr(i + 1, stop - i - 1));
            // An unclosed quote takes the rest of the pattern; i then passes the end and the loop
            // stops.
            i = stop + 1;
            continue;
        }
        literal(p.substr(i, 1));
        ++i;
    }
    // m and mm mean minutes right after an hour token or right before a seconds token.
    int prev = -1;
    for (size_t k = 0; k < c.tokens.size(); ++k) {
        Token& t = c.tokens[k];
        if (t.kind == Tok::Literal) {
            continue;
        }
        if (t.kind == Tok::Month1 || t.kind == Tok::Month2) {
            bool minute = prev >= 0 && isHour(c.tokens[prev].kind);
            for (size_t j = k + 1; !minute && j < c.tokens.size(); ++j) {
                if (c.tokens[j].kind != Tok::Literal) {
                    minute = isSecond(c.tokens[j].kind);
                    break;
                }
            }
            if (minute) {
                t.kind = t.kind == Tok::Month1 ? Tok::Minute1 : Tok::Minute2;
            }
        }
        prev = static_cast<int>(k);
    }
    return c;
}

void append2(std::string& out, int v)
{
    // Only the last two digits are written, zero padded: 7 gives "07", 2024 % 100 gives "24".
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void appendInt(std::string& out, int v)
{
    out += std::to_string(v);
}

const Compiled& compiledPattern(std::string_view pattern)
{
    // Writers format thousands of values with one or two patterns; compile each once per thread.
    thread_local std::vector<std::pair<std::string, Compiled>> cache;
    for (const auto& entry : cache) {
        if (entry.first == pattern) {
            return entry.second;
        }
    }
    // At 16 patterns the oldest added is dropped; a hit does not move its entry, so eviction goes
    // by age, not by use.
    if (cache.size() >= 16) {
        cache.erase(cache.begin());
    }
    cache.emplace_back(std::string(pattern), compile(pattern));
    return cache.back().second;
}

} // namespace

std::string MonthName(int month, bool abbreviate)
{
    if (month < 1 || month > 12) {
        raiseError(err::InvalidProcedureCall);
    }
    const std::string name = MonthNames[month - 1];
    // Names are 1-based, January and Sunday being 1; abbreviations are the first three letters.
    return abbreviate ? name.substr(0, 3) : name;
}

std::string WeekdayName(int weekday, bool abbreviate)
{
    if (weekday < 1 || weekday > 7) {
        raiseError(err::InvalidProcedureCall);
    }
    const std::string name = DayNames[weekday - 1];
    return abbreviate ? name.substr(0, 3) : name;
}

std::string FormatDate(VbDate d, std::string_view pattern)
{
    const Compiled& c = compiledPattern(pattern);
    const DateFields f = fields(d);
    // The twelve-hour clock maps 0 to 12 and 13 to 1; pm covers hours 12 to 23, so noon is 12 PM
    // and midnight 12 AM.
    const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const int hour = c.twelveHour ? hour12 : f.hour;
    const bool pm = f.hour >= 12;
    std::string out;
    out.reserve(pattern.size() + 8);
    for (const Token& t : c.tokens) {
        switch (t.kind) {
        case Tok::Literal:
            out += t.text;
            break;
        case Tok::Year4:
            // The year is not padded; it has four digits only from year 1000 on.
            out += std::to_string(f.year);
            break;
        case Tok::Year2:
            append2(out, f.year % 100);
            break;
        case Tok::MonthName:
            out += MonthNames[f.month - 1];
            break;
        case Tok::MonthAbbrev:
            out.append(MonthNames[f.month - 1], 3);
            break;
        case Tok::Month2:
            append2(out, f.month);
            break;
        case Tok::Month1:
            appendInt(out, f.month);
            break;
        case Tok::DayName:
            out += DayNames[f.weekday - 1];
            break;
        case Tok::DayAbbrev:
            out.append(DayNames[f.weekday - 1], 3);
            break;
        case Tok::Day2:
            append2(out, f.day);
            break;
        case Tok::Day1:
            appendInt(out, f.day);
            break;
        case Tok::ShortDate:
            out += ShortDateText(d);
            break;
        case Tok::Hour2:
            append2(out, hour);
            break;
        case Tok::Hour1:
            appendInt(out, hour);
            break;
        case Tok::Minute2:
            append2(out, f.minute);
            break;
        case Tok::Minute1:
            appendInt(out, f.minute);
            break;
        case Tok::Second2:
            append2(out, f.second);
            break;
        case Tok::Second1:
            appendInt(out, f.second);
            break;
        case Tok::AmPmUpper:
        case Tok::AmPmLocale:
            out += pm ? "PM" : "AM";
            break;
        case Tok::AmPmLower:
            out += pm ? "pm" : "am";
            break;
        case Tok::AmPmShort:
            // The pattern's own letters are printed, the first for AM and the third for PM, so
            // "a/p" gives "a" or "p" and "A/P" gives "A" or "P".
            out += pm ? t.text[2] : t.text[0];
            break;
        }
    }
    return out;
}

std::string ShortDateText(VbDate d)
{
    return FormatDate(d, "m/d/yyyy");
}

std::string GeneralDateText(VbDate d)
{
    const DateFields f = fields(d);
    const bool dayZero = f.year == 1899 && f.month == 12 && f.day == 30;
    const bool midnight = f.hour == 0 && f.minute == 0 && f.second == 0;
    // The day-zero date shows only its time, even at midnight ("12:00:00 AM"); any other date at
    // midnight shows only the date.
    if (dayZero) {
        return FormatDate(d, "h:nn:ss AM/PM");
    }
    if (midnight) {
        return FormatDate(d, "m/d/yyyy");
    }
    return FormatDate(d, "m/d/yyyy h:nn:ss AM/PM");
}

} // namespace vb
