#pragma once

#include "foundation/vb/Variant.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace foundation {

// A JSON object: text keys compared exactly, kept in the order they were added.
class JsonDictionary : public vb::VbObject
{
  public:
    // An existing key raises 457.
    void Add(const std::string& key, vb::Variant value);
    bool Exists(const std::string& key) const;
    // Empty for a key the object lacks.
    vb::Variant item(const std::string& key) const;
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    std::vector<std::string> keys() const;
    const std::vector<std::pair<std::string, vb::Variant>>& items() const { return m_items; }

  private:
    std::vector<std::pair<std::string, vb::Variant>> m_items;
    std::unordered_map<std::string, size_t> m_index;
};

} // namespace foundation
