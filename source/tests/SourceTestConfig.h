#pragma once

#include "source/SourceConfigKeys.h"
#include "source/SourceSettings.h"

#include <map>
#include <string>

namespace source::fixture {

// The declared defaults with some keys replaced, as a configuration tree would answer them.
inline SourceSettings settingsFrom(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> values;
    for (const SourceConfigKey& key : sourceConfigKeys()) {
        values[key.path] = key.defaultValue;
    }
    for (const auto& [key, value] : overrides) {
        values[key] = value;
    }
    return SourceSettings::load([&](const std::string& key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    });
}

} // namespace source::fixture
