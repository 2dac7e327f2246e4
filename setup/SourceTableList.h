#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class NVXConfiguration;
}

namespace setup {

// The key "V58237\" + prefix + name (upper-cased). A template's key (non-empty prefix) that was never
// declared gives nothing; a stored key is read as declared, a missing one raising.
std::optional<std::string>
readSourceKey(const foundation::NVXConfiguration& config, const std::string& prefix, const std::string& name);

// One configured narrow table, V58237\TABLE<i>.
// Every member has a default, so a designated initializer may name only the fields it needs.
struct SourceTableRecord
{
    std::string Name{};
    std::string Owner{};
    std::string DateCol{};
    std::string TagCol{};
    std::string ValueCol{};
    std::string SourceCol{};
    int16_t Format = 0; // 1: date, tag, value; anything else: date, source, tag, value
    std::string StatusCol{};
};

// The source form's table list: the records in list order, the list text being each record's name.
// Loads from the stored keys or a template's, saves to the stored keys only.
class SourceTableList
{
  public:
    static constexpr int MaxTables = 100;

    // Reads a stored whole number by its key path; nothing when it holds none (the reader has said so).
    using WholeReader = std::function<std::optional<int32_t>(const std::string& key)>;

    // The tables under "V58237\" + prefix. The stored keys (empty prefix) are declared, and a missing
    // one raises; a template's keys are read with a guard, a missing one counting as empty, so a
    // template's tables are always loaded whole. With `whole`, a count that is no number lists no
    // table and a format that is none reads as 1; without it such a text raises.
    void load(const foundation::NVXConfiguration& config, const std::string& prefix, const WholeReader& whole = {});
    // TABLE_COUNT and the keys of every listed table, texts as the records hold them. Keys of tables
    // beyond the count keep their values.
    void save(foundation::NVXConfiguration& config) const;

    bool TableNameExists(const std::string& name) const; // exact, case counts
    // Appends "NewTable<n>" with the first free n and Format 1; returns its position, -1 when the list
    // holds MaxTables already.
    int AddTable();
    // Removes position p; returns the position to select next (-1 when the list is empty).
    int remove(int p);

    int count() const { return static_cast<int>(m_records.size()); }
    const std::vector<SourceTableRecord>& records() const { return m_records; }
    SourceTableRecord& at(int p) { return m_records.at(static_cast<size_t>(p)); }
    const SourceTableRecord& at(int p) const { return m_records.at(static_cast<size_t>(p)); }

  private:
    std::vector<SourceTableRecord> m_records;
};

} // namespace setup
