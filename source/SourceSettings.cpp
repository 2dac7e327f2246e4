/*
 * Turns the configuration keys under one root into a SourceSettings value. load pulls every key
 * through a caller-supplied look-up, converts the time-outs, the database kind and the table
 * count, and fills the settings of each configured table. fromConfiguration supplies that look-up
 * from the configuration tree and falls back to the declared defaults. The constructor sizes the
 * table list to MaxSourceTables and names every entry, so table(n) works for any n up to that
 * limit even when fewer tables are configured.
 */
#include "source/SourceSettings.h"

#include "source/SourceConfigKeys.h"

#include "foundation/SettingValue.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Variant.h"

#include <algorithm>
#include <map>

namespace source {

int SourceTableSettings::formatNumber() const
{
    // Numeric text becomes its integer and any other text becomes 0, which hasSourceColumn counts
    // as a table with a source column: "2" gives 2, while "abc" gives 0.
    return vb::isNumericText(format) ? vb::CInt(vb::Variant(format)) : 0;
}

SourceSettings::SourceSettings()
    : tables(MaxSourceTables)
{
    // Tables past tableCount keep these names; for example, table 3 stays "Table3".
    for (int n = 1; n <= MaxSourceTables; ++n) {
        table(n).name = "Table" + std::to_string(n);
    }
}

SourceSettings SourceSettings::load(const std::function<std::string(const std::string& key)>& item)
{
    const std::string root = "V58237\\";
    auto get = [&](const std::string& key) { return item(root + key); };
    // The full key path goes to settingLong together with the text, so a non-numeric value is
    // reported against its key.
    auto whole = [&](const std::string& key) { return foundation::settingLong(root + key, get(key)); };
    // Time-outs are applied leniently: a bad text keeps the default, as the connection set-up
    // ends silently with the settings made so far.
    auto seconds = [&](const std::string& key, int16_t fallback) {
        // The bounds 0 and 32767 keep the result within int16_t, so the cast cannot overflow.
        return static_cast<int16_t>(vb::ToWholeClamped(get(key), 0, 32767, fallback, 16));
    };

    SourceSettings s;
    s.dataSource = get("DB_CONN_SOURCE");
    s.databaseName = get("DB_CONN_NAME");
    s.userName = get("DB_CONN_USERNAME");
    s.password = get("DB_CONN_PASSWORD");
    // The kind is converted with CInt through settingValue, which is given the key path of the
    // text it converts.
    s.dbmsType = foundation::settingValue(root + "DB_CONN_DBMS_TYPE",
                                          get("DB_CONN_DBMS_TYPE"),
                                          [](const std::string& t) { return vb::CInt(vb::Variant(t)); });
    s.provider = get("DB_CONN_OLE_DB_PROVIDER");
    s.connectionTimeout = seconds("DB_CONN_TIMEOUT", 15);
    s.commandTimeout = seconds("DB_CONN_COMMAND_TIMEOUT", 30);
    s.customization = get("DB_CONN_CUSTOMIZATION");
    s.aliveStrategyTop = get("CONNECTION_ALIVE_STRATEGY_TOP");
    s.aliveStrategyCustom = get("CONNECTION_ALIVE_STRATEGY_CUSTOM");
    s.sourceDatesUtc = get("SOURCE_DATES_UTC");
    s.statusType = get("STATUS_TYPE");
    s.statusValues = get("STATUS_VALUES");
    s.sep1 = get("SEP1");
    const int32_t count = whole("TABLE_COUNT");
    // A TABLE_COUNT of 250 becomes 100 and a negative one becomes 0. Only the first tableCount
    // tables are read below.
    s.tableCount = std::clamp<int32_t>(count, 0, MaxSourceTables);
    for (int n = 1; n <= s.tableCount; ++n) {
        const std::string t = "TABLE" + std::to_string(n) + "\\";
        SourceTableSettings& table = s.table(n);
        table.name = get(t + "NAME");
        table.format = get(t + "FORMAT");
        table.owner = get(t + "OWNER");
        table.dateCol = get(t + "DATE_COL");
        table.tagCol = get(t + "TAG_COL");
        table.valueCol = get(t + "VALUE_COL");
        table.sourceCol = get(t + "SOURCE_COL");
        table.statusCol = get(t + "STATUS_COL");
    }
    if (s.tableCount == 0) {
        // Addresses without a table name still name table 1.
        s.table(1).name = get("TABLE1\\NAME");
    }
    // This key lies outside the root, so item is called directly. Only the exact text "TRUE" turns
    // the flag on.
    s.reopenFailedConnection = item("SOURCE\\STATICCOMMONIMPORT") == "TRUE";
    return s;
}

SourceSettings SourceSettings::fromConfiguration(const foundation::NVXConfiguration& config)
{
    // A key the tree has not declared reads as its declared default, so an engine made before the
    // source keys were declared still gets a usable kind and table list.
    static const std::map<std::string, std::string> defaults = [] {
        std::map<std::string, std::string> m;
        for (const SourceConfigKey& key : sourceConfigKeys()) {
            m.emplace(key.path, key.defaultValue);
        }
        return m;
    }();
    // The tree's own value wins. Otherwise the declared default is used, and a key that is neither
    // present nor declared reads as an empty string.
    return load([&](const std::string& key) {
        if (config.ItemExists(key)) {
            return config.item(key);
        }
        const auto it = defaults.find(key);
        return it == defaults.end() ? std::string() : it->second;
    });
}

} // namespace source
