/*
 * Reads and writes the source table list kept under the V58237 section. readSourceKey builds the
 * upper-cased key path and guards a template's keys. load builds one record per TABLE<i> up to a
 * clamped count and reads a table's other fields only when its FORMAT key exists. save writes the
 * count and each table's keys, and AddTable and remove edit the list and report which position to
 * select.
 */
#include "setup/SourceTableList.h"

#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"

#include <algorithm>
#include <cstdint>

namespace setup {

std::optional<std::string>
readSourceKey(const foundation::NVXConfiguration& config, const std::string& prefix, const std::string& name)
{
    // Example: prefix "" and name "table_count" give "V58237\TABLE_COUNT"; the whole path is
    // upper-cased, so case in prefix and name does not matter.
    const std::string path = vb::UCase("V58237\\" + prefix + name);
    if (!prefix.empty() && !config.ItemExists(path)) {
        return std::nullopt;
    }
    return config.item(path);
}

namespace {

// A key of the section; a template's keys that were never declared read as empty.
std::string read(const foundation::NVXConfiguration& config, const std::string& prefix, const std::string& key)
{
    return readSourceKey(config, prefix, key).value_or("");
}

bool exists(const foundation::NVXConfiguration& config, const std::string& prefix, const std::string& key)
{
    return config.ItemExists(vb::UCase("V58237\\" + prefix + key));
}

} // namespace

void SourceTableList::load(const foundation::NVXConfiguration& config,
                           const std::string& prefix,
                           const WholeReader& whole)
{
    m_records.clear();
    // With a reader, a value it cannot read falls back to `unreadable`; without one, CInt converts
    // the text itself.
    const auto number = [&](const std::string& key, int32_t unreadable) -> int32_t {
        if (whole) {
            return whole(vb::UCase("V58237\\" + prefix + key)).value_or(unreadable);
        }
        return vb::CInt(vb::Variant(read(config, prefix, key)));
    };
    // An empty count text means no tables, and number is then never called for it.
    const std::string countText = read(config, prefix, "TABLE_COUNT");
    // No more tables than the keys declared for them.
    const int32_t n = countText.empty() ? 0 : std::clamp(number("TABLE_COUNT", 0), 0, MaxTables);
    for (int i = 1; i <= n; ++i) {
        const std::string t = "TABLE" + std::to_string(i) + "\\";
        SourceTableRecord r;
        r.Name = read(config, prefix, t + "NAME");
        // A table without a FORMAT key keeps only its name, with Format 0 and empty columns.
        if (exists(config, prefix, t + "FORMAT")) {
            // Clamped into int16_t's range; a reader's unreadable format becomes 1.
            r.Format = static_cast<int16_t>(std::clamp<int32_t>(number(t + "FORMAT", 1), INT16_MIN, INT16_MAX));
            r.Owner = read(config, prefix, t + "OWNER");
            r.DateCol = read(config, prefix, t + "DATE_COL");
            r.TagCol = read(config, prefix, t + "TAG_COL");
            r.ValueCol = read(config, prefix, t + "VALUE_COL");
            r.SourceCol = read(config, prefix, t + "SOURCE_COL");
            r.StatusCol = read(config, prefix, t + "STATUS_COL");
        }
        m_records.push_back(std::move(r));
    }
}

void SourceTableList::save(foundation::NVXConfiguration& config) const
{
    // Always written without a prefix; tables are numbered from 1 in list order, so a removal
    // renumbers those after it.
    config.setItem("V58237\\TABLE_COUNT", std::to_string(m_records.size()));
    for (size_t i = 0; i < m_records.size(); ++i) {
        const SourceTableRecord& r = m_records[i];
        const std::string t = "V58237\\TABLE" + std::to_string(i + 1) + "\\";
        config.setItem(t + "NAME", r.Name);
        config.setItem(t + "DATE_COL", r.DateCol);
        config.setItem(t + "TAG_COL", r.TagCol);
        config.setItem(t + "SOURCE_COL", r.SourceCol);
        config.setItem(t + "VALUE_COL", r.ValueCol);
        config.setItem(t + "STATUS_COL", r.StatusCol);
        config.setItem(t + "OWNER", r.Owner);
        config.setItem(t + "FORMAT", std::to_string(r.Format));
    }
}

bool SourceTableList::TableNameExists(const std::string& name) const
{
    for (const SourceTableRecord& r : m_records) {
        if (r.Name == name) {
            return true;
        }
    }
    return false;
}

int SourceTableList::AddTable()
{
    if (count() >= MaxTables) {
        return -1;
    }
    std::string name;
    // The empty name starts the loop. Example: with NewTable1 and NewTable2 present, the new table
    // is NewTable3.
    for (int n = 1; name.empty() || TableNameExists(name); ++n) {
        name = "NewTable" + std::to_string(n);
    }
    SourceTableRecord r;
    r.Name = name;
    r.Format = 1;
    m_records.push_back(std::move(r));
    return count() - 1;
}

int SourceTableList::remove(int p)
{
    // An out-of-range position leaves the list untouched and is returned unchanged.
    if (p < 0 || p >= count()) {
        return p;
    }
    m_records.erase(m_records.begin() + p);
    if (m_records.empty()) {
        return -1;
    }
    // Example: removing position 3 of 5 selects 2, and removing position 0 selects the new first
    // table at 0.
    return p > 0 ? p - 1 : 0;
}

} // namespace setup
