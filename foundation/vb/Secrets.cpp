#include "foundation/vb/Text.h"

#include <algorithm>

namespace vb {

namespace {

bool isSecretName(std::string_view name)
{
    const std::string key = UCase(Trim(name));
    return key == "PASSWORD" || key == "PWD";
}

} // namespace

std::string RedactConnectionString(std::string_view connection)
{
    std::string out;
    out.reserve(connection.size());
    size_t i = 0;
    while (i < connection.size()) {
        // One "name=value" item; a value may be wrapped in {}, "" or '' and then hold ";".
        const size_t eq = connection.find('=', i);
        const size_t semi = connection.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            const size_t end = semi == std::string_view::npos ? connection.size() : semi + 1;
            out.append(connection.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string_view name = connection.substr(i, eq - i);
        size_t v = eq + 1;
        while (v < connection.size() && connection[v] == ' ') {
            ++v;
        }
        size_t end = v;
        if (v < connection.size() && (connection[v] == '{' || connection[v] == '"' || connection[v] == '\'')) {
            const char close = connection[v] == '{' ? '}' : connection[v];
            end = v + 1;
            for (;;) {
                end = connection.find(close, end);
                if (end == std::string_view::npos) {
                    end = connection.size();
                    break;
                }
                // A doubled closing character is part of the value.
                if (end + 1 < connection.size() && connection[end + 1] == close) {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
        }
        end = std::min(connection.find(';', end), connection.size());
        out.append(connection.substr(i, eq + 1 - i));
        if (isSecretName(name)) {
            out += "****";
        } else {
            out.append(connection.substr(eq + 1, end - eq - 1));
        }
        i = end;
    }
    return out;
}

bool isPasswordKey(std::string_view key)
{
    const size_t slash = key.find_last_of('\\');
    const std::string last = UCase(slash == std::string_view::npos ? key : key.substr(slash + 1));
    return last.find("PASSWORD") != std::string::npos || last.find("PWD") != std::string::npos;
}

} // namespace vb
