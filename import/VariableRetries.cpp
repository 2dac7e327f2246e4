#include "import/VariableRetries.h"

#include <algorithm>
#include <optional>

#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"

namespace importing {
namespace {

// A label or reason never breaks its line.
std::string oneField(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

// The first slot a line owes, when its seconds name one inside the calendar the slots are cut in: any
// other date would stop the run at the facility's first date comparison.
std::optional<vb::VbDate> owedFrom(const std::string& text)
{
    const size_t digits = text.size() - (text.rfind('-', 0) == 0 ? 1 : 0);
    if (digits == 0 || digits > 12 || text.find_first_not_of("0123456789", text.size() - digits) != std::string::npos) {
        return std::nullopt;
    }
    static const int64_t First = vb::toSeconds(vb::makeDate(1000, 1, 1));
    static const int64_t Last = vb::toSeconds(vb::makeDate(9999, 12, 31, 23, 59, 59));
    const int64_t seconds = std::stoll(text);
    if (seconds < First || seconds > Last) {
        return std::nullopt;
    }
    return vb::fromSeconds(seconds);
}

} // namespace

VariableRetries VariableRetries::parse(const std::string& text, const NameRule& nameOf)
{
    VariableRetries retries;
    for (const std::string& line : vb::splitLines(text)) {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue; // owes nothing
        }
        const std::vector<std::string> f = vb::Split(line, "\t");
        const std::optional<vb::VbDate> from =
            (f.size() == 2 || f.size() == 4) && !f[0].empty() ? owedFrom(f[1]) : std::nullopt;
        const std::optional<std::string> name = !from ? std::nullopt : nameOf ? nameOf(f[0]) : f[0];
        if (!name) {
            retries.m_unreadable.push_back(line);
            continue;
        }
        Point p;
        p.from = *from;
        if (f.size() == 4) {
            p.label = f[2];
            p.reason = f[3];
        }
        // Of two points of one variable, the earlier owes more.
        const auto [kept, added] = retries.m_points.emplace(*name, p);
        if (!added && vb::compareDates(p.from, kept->second.from) < 0) {
            kept->second = p;
        }
    }
    return retries;
}

std::string VariableRetries::text() const
{
    std::string text;
    for (const auto& [name, p] : m_points) {
        text += (text.empty() ? "" : "\n") + oneField(name) + "\t" + std::to_string(vb::toSeconds(p.from)) + "\t" +
                oneField(p.label) + "\t" + oneField(p.reason);
    }
    for (const std::string& line : m_unreadable) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

} // namespace importing
