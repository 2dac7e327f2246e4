/*
 * Keeps JSON object members in insertion order in m_items, with m_index mapping each key to its
 * position there for lookups and duplicate checks.
 */
#include "foundation/JsonDictionary.h"

#include "foundation/vb/VbError.h"

namespace foundation {

void JsonDictionary::Add(const std::string& key, vb::Variant value)
{
    // The check runs before either container is touched, so a duplicate leaves both unchanged.
    if (m_index.count(key) != 0) {
        vb::raiseError(vb::err::DuplicateKey);
    }
    m_index.emplace(key, m_items.size());
    m_items.emplace_back(key, std::move(value));
}

bool JsonDictionary::Exists(const std::string& key) const
{
    return m_index.count(key) != 0;
}

vb::Variant JsonDictionary::item(const std::string& key) const
{
    const auto it = m_index.find(key);
    return it == m_index.end() ? vb::Variant() : m_items[it->second].second;
}

std::vector<std::string> JsonDictionary::keys() const
{
    std::vector<std::string> result;
    result.reserve(m_items.size());
    for (const auto& pair : m_items) {
        result.push_back(pair.first);
    }
    return result;
}

} // namespace foundation
