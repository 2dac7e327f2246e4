/*
 * Turns text into a date serial and wraps it in a VbDate. parse trims blanks and an enclosing pair
 * of '#', splits the rest into words, and accepts at most one date word, then one time word, then
 * one AM/PM marker. The date word goes through parseDatePart, which handles '/' or '-' separators,
 * month names and two-digit years. The time word goes through parseTimePart, and the two serials
 * are combined. TryParseDate reports any rejection as false, and ParseDate raises TypeMismatch
 * instead.
 */
#include "foundation/vb/VbDate.h"

#include "foundation/vb/VbError.h"

#include <cmath>
#include <optional>
#include <vector>

namespace vb {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c)
{
    // Subtracting 32 turns an ASCII lowercase letter into uppercase; every other byte passes
    // through unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<int> number(std::string_view s, size_t maxDigits)
{
    // maxDigits caps the length, so v stays within int: the callers pass at most 9, and 999999999
    // fits. Leading zeros are fine ("07" gives 7).
    if (s.empty() || s.size() > maxDigits) {
        return std::nullopt;
    }
    int v = 0;
    for (char c : s) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// An English month name, full or abbreviated to at least three letters ("Sept" too).
std::optional<int> monthFromName(std::string_view s)
{
    // Fewer than three letters are refused, so "Ma" never has to choose between March and May.
    if (s.size() < 3) {
        return std::nullopt;
    }
    for (int m = 1; m <= 12; ++m) {
        const std::string full = MonthName(m);
        // Compares s against the same-length prefix of each full name, so "Sept" and "Septem" both
        // give 9. Text longer than the full name never matches.
        if (s.size() <= full.size() && equalsNoCase(s, std::string_view(full).substr(0, s.size()))) {
            return m;
        }
    }
    return std::nullopt;
}

int windowYear(int year, size_t digits)
{
    if (digits <= 2) {
        // Two-digit (or one-digit) years pivot at 30: "29" gives 2029, "30" gives 1930, and "5"
        // gives 2005.
        return year < 30 ? 2000 + year : 1900 + year;
    }
    return year;
}

bool validDay(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Example: 2024-02-29 gives 29 <= 28 + 1, which passes; 2023-02-29 fails.
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::vector<std::string_view> splitOn(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        // Adjacent separators give empty parts ("1//2" splits into "1", "", "2"), and these are
        // rejected later by number or monthFromName.
        parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) {
            return parts;
        }
        start = pos + 1;
    }
}

// "M/d/yyyy", "MM-dd-yyyy", "mm-dd-yy", "yyyy-mm-dd", "dd-Mon-yyyy", "Mon-dd-yyyy".
std::optional<double> parseDatePart(std::string_view s)
{
    // A '/' anywhere wins, so "1-2/3" splits into two parts and is rejected.
    const char sep = s.find('/') != std::string_view::npos ? '/' : '-';
    const std::vector<std::string_view> p = splitOn(s, sep);
    if (p.size() != 3) {
        return std::nullopt;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    std::string_view yearText;
    // An empty field is tested as '0' so its first character is never read. A month name in the
    // middle selects the day-month-year order.
    if (isAlpha(p[1].empty() ? '0' : p[1][0])) {
        auto d = number(p[0], 2);
        auto m = monthFromName(p[1]);
        if (!d || !m) {
            return std::nullopt;
        }
        day = *d;
        month = *m;
        yearText = p[2];
    } else if (isAlpha(p[0].empty() ? '0' : p[0][0])) {
        auto m = monthFromName(p[0]);
        auto d = number(p[1], 2);
        if (!d || !m) {
            return std::nullopt;
        }
        day = *d;
        month = *m;
        yearText = p[2];
    } else if (p[0].size() == 4) {
        auto m = number(p[1], 2);
        auto d = number(p[2], 2);
        if (!m || !d) {
            return std::nullopt;
        }
        yearText = p[0];
        month = *m;
        day = *d;
    } else {
        auto m = number(p[0], 2);
        auto d = number(p[1], 2);
        if (!m || !d) {
            return std::nullopt;
        }
        month = *m;
        day = *d;
        yearText = p[2];
    }
    const auto y = number(yearText, 4);
    // Years of one, two or four digits are accepted; three digits are refused.
    if (!y || yearText.size() == 3) {
        return std::nullopt;
    }
    year = windowYear(*y, yearText.size());
    // A four-digit year is not windowed, so "0099" stays 99 and is rejected here.
    if (year < 100 || !validDay(year, month, day)) {
        return std::nullopt;
    }
    return dateSerial(year, month, day).serial;
}

// "h:nn", "h:nn:ss" and "h:nn:ss.fff", with the AM/PM marker already taken off.
std::optional<double> parseTimePart(std::string_view s, int marker)
{
    const std::vector<std::string_view> p = splitOn(s, ':');
    if (p.size() < 2 || p.size() > 3) {
        return std::nullopt;
    }
    auto h = number(p[0], 2);
    auto n = number(p[1], 2);
    // The hour is checked only further down, once the marker decides whether its limit is 12 or
    // 23.
    if (!h || !n || *n > 59) {
        return std::nullopt;
    }
    double sec = 0;
    if (p.size() == 3) {
        std::string_view whole = p[2];
        std::string_view fraction;
        if (const size_t dot = whole.find('.'); dot != std::string_view::npos) {
            fraction = whole.substr(dot + 1);
            whole = whole.substr(0, dot);
            // "5." is refused, as is a fraction of more than 9 digits or one containing a
            // non-digit.
            if (fraction.empty() || !number(fraction, 9)) {
                return std::nullopt;
            }
        }
        auto s2 = number(whole, 2);
        if (!s2 || *s2 > 59) {
            return std::nullopt;
        }
        sec = *s2;
        if (!fraction.empty()) {
            // Example: "07.25" gives 7 + 25 / 10^2 = 7.25 seconds.
            sec += *number(fraction, 9) / std::pow(10.0, static_cast<double>(fraction.size()));
        }
    }
    int hour = *h;
    if (marker != 0) {
        if (hour > 12) {
            return std::nullopt;
        }
        // 12 AM becomes 0, 12 PM stays 12, 2 PM becomes 14, and 0 PM becomes 12.
        hour = hour % 12 + (marker == 2 ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    }
    return timeSerial(hour, *n, sec);
}

// 0 none, 1 AM, 2 PM.
int markerOf(std::string_view s)
{
    // The single letters "A" and "P" count as markers too.
    if (equalsNoCase(s, "AM") || equalsNoCase(s, "A")) {
        return 1;
    }
    if (equalsNoCase(s, "PM") || equalsNoCase(s, "P")) {
        return 2;
    }
    return 0;
}

std::optional<double> parse(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // Strips the '#' delimiters of a literal such as "#1/2/2024#"; blanks left inside are skipped
    // by the word split.
    if (text.size() >= 2 && text.front() == '#' && text.back() == '#') {
        text = text.substr(1, text.size() - 2);
    }
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !blank(text[i])) {
            ++i;
        }
        if (i > start) {
            std::string_view w = text.substr(start, i - start);
            // "2:07:09PM": the marker may be attached to the time.
            size_t letters = 0;
            // Counts the letters at the end of the word.
            while (letters < w.size() && isAlpha(w[w.size() - 1 - letters])) {
                ++letters;
            }
            // Splits only a word holding ':' that has letters after digits: "2:07:09PM" becomes
            // "2:07:09" and "PM", while a lone "PM" stays whole.
            if (w.find(':') != std::string_view::npos && letters > 0 && letters < w.size()) {
                words.push_back(w.substr(0, w.size() - letters));
                words.push_back(w.substr(w.size() - letters));
            } else {
                words.push_back(w);
            }
        }
    }
    std::optional<std::string_view> datePart;
    std::optional<std::string_view> timePart;
    int marker = 0;
    for (std::string_view w : words) {
        // A marker counts only once and only after a time word. "PM 2:00" makes "PM" the date
        // word, which parseDatePart then rejects, and a date after the time is refused outright.
        if (const int m = markerOf(w); m != 0 && marker == 0 && timePart) {
            marker = m;
        } else if (w.find(':') != std::string_view::npos && !timePart && marker == 0) {
            timePart = w;
        } else if (!datePart && !timePart) {
            datePart = w;
        } else {
            return std::nullopt;
        }
    }
    if (!datePart && !timePart) {
        return std::nullopt;
    }
    double serial = 0;
    if (datePart) {
        const auto d = parseDatePart(*datePart);
        if (!d) {
            return std::nullopt;
        }
        serial = *d;
    }
    if (timePart) {
        const auto t = parseTimePart(*timePart, marker);
        if (!t) {
            return std::nullopt;
        }
        // A negative date moves further from zero: a date serial of -2 with a time of 0.25 gives
        // -2.25.
        serial += serial < 0 ? -*t : *t;
    }
    return serial;
}

} // namespace

bool TryParseDate(std::string_view text, VbDate& out)
{
    const auto serial = parse(text);
    if (!serial) {
        return false;
    }
    out = VbDate(*serial);
    return true;
}

VbDate ParseDate(std::string_view text)
{
    VbDate d;
    if (!TryParseDate(text, d)) {
        raiseError(err::TypeMismatch);
    }
    return d;
}

} // namespace vb
