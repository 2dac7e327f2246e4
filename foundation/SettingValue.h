#pragma once

#include <string>
#include <string_view>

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

} // namespace foundation
