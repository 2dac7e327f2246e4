#pragma once

#include "foundation/vb/Variant.h"

#include <cstdint>
#include <vector>

namespace foundation {

// A JSON array: values in document order, read by 1-based position.
class JsonCollection : public vb::VbObject
{
  public:
    void Add(vb::Variant value) { m_values.push_back(std::move(value)); }
    // Index 1 to Count(); anything else raises 9.
    const vb::Variant& item(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(m_values.size()); }
    const std::vector<vb::Variant>& values() const { return m_values; }

  private:
    std::vector<vb::Variant> m_values;
};

} // namespace foundation
