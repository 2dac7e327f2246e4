#include "import/VariableRetries.h"

#include <algorithm>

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

bool isSeconds(const std::string& text)
{
    return !text.empty() && text.size() < 15 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

VariableRetries VariableRetries::parse(const std::string& text)
{
    VariableRetries retries;
    for (const std::string& line : vb::splitLines(text)) {
        const std::vector<std::string> f = vb::Split(line, "\t");
        if ((f.size() != 2 && f.size() != 4) || f[0].empty() || !isSeconds(f[1])) {
            continue;
        }
        Point p;
        p.from = vb::fromSeconds(std::stoll(f[1]));
        if (f.size() == 4) {
            p.label = f[2];
            p.reason = f[3];
        }
        retries.m_points[f[0]] = p;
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
    return text;
}

} // namespace importing
