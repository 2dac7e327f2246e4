#pragma once

#include "source/SourceConfigKeys.h"
#include "source/SourceSettings.h"

#include <cstdlib>
#include <ctime>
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

// Sets TZ for the scope of a test and restores it.
class ScopedTimeZone
{
  public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool m_had = false;
    std::string m_old;
};

} // namespace source::fixture
