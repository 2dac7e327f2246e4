/*
 * Masks secret values in connection strings and recognises password-like key names.
 * RedactConnectionString walks name=value items separated by ";" and replaces the value of an item
 * named PASSWORD or PWD with "****". Every other value goes to redactValue, which calls
 * RedactConnectionString again when the value itself holds "=". Everything else is copied byte for
 * byte, so "UID=u;PWD=p" becomes "UID=u;PWD=****".
 */
#include "foundation/vb/Text.h"

#include <algorithm>

namespace vb {

namespace {

bool isSecretName(std::string_view name)
{
    // The name runs from the item start to "=", so it may carry spaces left after the previous
    // ";". Trimming and upper-casing lets " pwd " match, while "PWD2" does not.
    const std::string key = UCase(Trim(name));
    return key == "PASSWORD" || key == "PWD";
}

// A value that holds a connection string of its own ("Extended Properties=\"PWD=...;\"",
// "{UID=u;PWD=p}") gets its secrets masked too; the value's quoting is kept.
std::string redactValue(std::string_view value)
{
    if (value.find('=') == std::string_view::npos) {
        return std::string(value);
    }
    size_t lead = 0;
    while (lead < value.size() && value[lead] == ' ') {
        ++lead;
    }
    const char open = lead < value.size() ? value[lead] : '\0';
    if (open != '{' && open != '"' && open != '\'') {
        return RedactConnectionString(value);
    }
    const char close = open == '{' ? '}' : open;
    const size_t last = value.find_last_not_of(' ');
    const bool closed = last > lead && value[last] == close;
    // The quoted part runs to the matching closer when the space-trimmed value ends with one, and
    // to the end otherwise. Doubled closers are undone so the inner text parses as a plain
    // connection string, and they are doubled again when it is written back.
    const std::string_view quoted = value.substr(lead + 1, (closed ? last : value.size()) - lead - 1);
    std::string inner;
    for (size_t k = 0; k < quoted.size(); ++k) {
        inner.push_back(quoted[k]);
        if (quoted[k] == close && k + 1 < quoted.size() && quoted[k + 1] == close) {
            ++k;
        }
    }
    const std::string redacted = RedactConnectionString(inner);
    // When nothing was masked, the original is returned, which keeps its exact spacing and
    // escaping.
    if (redacted == inner) {
        return std::string(value);
    }
    std::string out(value.substr(0, lead + 1));
    for (char c : redacted) {
        out.push_back(c);
        if (c == close) {
            out.push_back(c);
        }
    }
    if (closed) {
        out.append(value.substr(last));
    }
    return out;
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
        // Text with no "=" before the next ";" is not an item and is copied through that ";". This
        // also consumes the ";" that the previous item left at i.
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
        // The item ends at the first ";" after any quoted part, so a quoted ";" stays inside the
        // value. For a secret, everything after "=" up to there, including spaces and quotes,
        // becomes "****".
        end = std::min(connection.find(';', end), connection.size());
        out.append(connection.substr(i, eq + 1 - i));
        if (isSecretName(name)) {
            out += "****";
        } else {
            out += redactValue(connection.substr(eq + 1, end - eq - 1));
        }
        i = end;
    }
    return out;
}

bool isPasswordKey(std::string_view key)
{
    // Only the last backslash-separated segment counts, matched as an upper-case substring. So
    // "Db\UserPwd" is a password key, but "Pwd\Name" is not.
    const size_t slash = key.find_last_of('\\');
    const std::string last = UCase(slash == std::string_view::npos ? key : key.substr(slash + 1));
    return last.find("PASSWORD") != std::string::npos || last.find("PWD") != std::string::npos;
}

} // namespace vb
