#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/PickerLookups.h"

namespace ui::guitest {

// Variable details from a table instead of the facility databases; facilities listed as unreadable
// cannot be opened. Every opening is written down.
class FakeVariableDetails : public importing::VariableDetailsReader
{
  public:
    using Key = std::pair<std::string, int32_t>;

    bool openFacility(const std::string& facilityKey) override
    {
        opened.push_back(facilityKey);
        m_open = unreadable.count(facilityKey) ? std::string() : facilityKey;
        return !m_open.empty();
    }
    std::optional<importing::VariableDetails> ReadVarRec(int32_t varid) override
    {
        auto found = details.find({m_open, varid});
        if (found == details.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void close() override { m_open.clear(); }

    std::map<Key, importing::VariableDetails> details;
    std::set<std::string> unreadable;
    std::vector<std::string> opened;

  private:
    std::string m_open;
};

} // namespace ui::guitest
