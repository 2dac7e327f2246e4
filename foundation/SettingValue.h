#pragma once

#include <string>
#include <string_view>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"

namespace foundation {

// convert(text) for the configuration value of key. A type mismatch it raises keeps its number and
// description and names the key and the text beside them, so the log says which setting is wrong.
template <class Convert>
auto settingValue(std::string_view key, const std::string& text, Convert convert) -> decltype(convert(text))
{
    try {
        return convert(text);
    } catch (const vb::VbError& e) {
        if (e.number != vb::err::TypeMismatch) {
            throw;
        }
        vb::raiseError(e.number, e.description + " (setting " + std::string(key) + " is '" + text + "')");
    }
}

// The setting's text as a Long (vb::CLng), named in a type mismatch as settingValue does.
inline int32_t settingLong(std::string_view key, const std::string& text)
{
    return settingValue(key, text, [](const std::string& t) { return vb::CLng(vb::Variant(t)); });
}

} // namespace foundation
