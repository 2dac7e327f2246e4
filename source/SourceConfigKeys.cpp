/*
 * Builds, once, the ordered list of configuration keys for the source section: each key's
 * backslash-separated path under the section root, its default and a description. build appends,
 * in this order, the section node, the connection and behaviour keys, one key group per narrow
 * table up to MaxSourceTables, and a block per entry of templates(). The field values of each
 * template become the defaults of its keys. sourceConfigKeys keeps the result in a function-local
 * static, so the list is built on the first call and shared after that.
 */
#include "source/SourceConfigKeys.h"

#include "source/SourceSettings.h"

namespace source {

namespace {

// One table preset of a template. The fields are filled positionally by the brace lists in
// templates(), so their order must match those lists.
struct TemplateTable
{
    std::string name, format, owner, dateCol, tagCol, valueCol, sourceCol;
};

// Filled positionally as well. dbmsType is kept as text because it is only ever written out as a
// key default.
struct Template
{
    std::string name, dataSource, database, user, password, dbmsType, provider, customization;
    std::vector<TemplateTable> tables;
};

// Built on first use. The position in this vector decides a template's number: the first entry
// becomes TEMPLATE1.
const std::vector<Template>& templates()
{
    static const std::vector<Template> t = {
        {"Sensor history (SQL Server)",
         "historian",
         "TQNax",
         "TQNax",
         "TQNax",
         "2",
         "SQLNCLI",
         "",
         {{"SENSORDATA", "2", "dbo", "TIMEDATE", "SENSORTYPE", "DATA", "TRAINNUMBER"},
          {"SENSORDATA_SUMMARY", "1", "dbo", "TIMEDATE", "SENSORTYPE", "DATA", "TRAINNUMBER"}}},
        {"Snapshot history (ODBC)",
         "N/A",
         "N/A",
         "",
         "",
         "4",
         "EXPDataSourceDSN",
         "RemoteHost=historian",
         {{"History1MinSnapshot", "1", "", "TimeStamp", "Parameter001", "Value001", ""}}},
    };
    return t;
}

std::vector<SourceConfigKey> build()
{
    std::vector<SourceConfigKey> k;
    // The section root that begins every path.
    const std::string r = "V58237";
    // An empty key yields the root itself. Otherwise the key is joined with a backslash, so
    // "TABLE_COUNT" becomes the root, a backslash, then TABLE_COUNT. Keys are appended in call
    // order, which is the declaration order the list keeps.
    auto add = [&](const std::string& key, const std::string& value, const std::string& description) {
        k.push_back({key.empty() ? r : r + "\\" + key, value, description});
    };
    add("", "", "source database section");
    add("DB_CONN_SOURCE", "", "data source (server, file or host) of the source database");
    add("DB_CONN_NAME", "", "database (catalogue) name");
    add("DB_CONN_USERNAME", "", "user");
    add("DB_CONN_PASSWORD", "", "password");
    add("DB_CONN_DBMS_TYPE", "2", "source kind: 1 Oracle, 2 SQL Server, 3 Access, 4 DSN, 5 Citect, 6 IP21, 7 MySQL");
    add("DB_CONN_OLE_DB_PROVIDER", "SQLNCLI", "OLE DB provider; for kinds 4 and 7 the DSN");
    add("DB_CONN_TIMEOUT", "15", "connection time-out in seconds");
    add("DB_CONN_COMMAND_TIMEOUT", "30", "command time-out in seconds");
    add("DB_CONN_CUSTOMIZATION", "", "text appended to the connection string");
    add("CONNECTION_ALIVE_STRATEGY_TOP", "TRUE", "\"TRUE\": probe the connection with a one-row select of table 1");
    add("CONNECTION_ALIVE_STRATEGY_CUSTOM", "", "probe query used when the TOP strategy is off");
    add("SOURCE_DATES_UTC", "FALSE", "\"TRUE\": the source stores UTC time stamps");
    add("TEMPLATE", "0", "source template last applied (0 = none)");
    add("STATUS_TYPE", "TEXT", "\"NUMBER\": status values are compared unquoted");
    add("STATUS_VALUES", "", "comma-separated accepted status values; empty = no status filter");
    add("SEP1", "", "delimiter between table and source name in a tag address; blank means \"::\"");
    add("TABLE_COUNT", "0", "number of configured narrow tables");
    // Nine keys for every table number from 1 to MaxSourceTables, whatever TABLE_COUNT says. For n
    // = 3 this gives TABLE3, then TABLE3\NAME with default "Table3", and so on.
    for (int n = 1; n <= MaxSourceTables; ++n) {
        const std::string t = "TABLE" + std::to_string(n);
        add(t, "", "narrow table " + std::to_string(n));
        add(t + "\\NAME", "Table" + std::to_string(n), "table name");
        add(t + "\\FORMAT", "1", "\"1\": date, tag, value; otherwise with a source column");
        add(t + "\\OWNER", "", "schema owner written before the table name");
        add(t + "\\DATE_COL", "", "time-stamp column");
        add(t + "\\TAG_COL", "", "tag column");
        add(t + "\\VALUE_COL", "", "value column");
        add(t + "\\SOURCE_COL", "", "source-name column");
        add(t + "\\STATUS_COL", "", "status column");
    }
    // The default is written as a literal and matches the two entries of templates().
    add("TEMPLATE_COUNT", "2", "number of source templates");
    for (size_t i = 0; i < templates().size(); ++i) {
        const Template& tp = templates()[i];
        const std::string t = "TEMPLATE" + std::to_string(i + 1);
        // Each template gets a flat TEMPLATEn_NAME key and also a TEMPLATEn node with its own NAME
        // key. Both carry the same display name.
        add(t + "_NAME", tp.name, "display name of source template " + std::to_string(i + 1));
        add(t, "", "source template " + std::to_string(i + 1));
        add(t + "\\NAME", tp.name, "display name");
        add(t + "\\DB_CONN_SOURCE", tp.dataSource, "data source");
        add(t + "\\DB_CONN_NAME", tp.database, "database name");
        add(t + "\\DB_CONN_USERNAME", tp.user, "user");
        add(t + "\\DB_CONN_PASSWORD", tp.password, "password");
        add(t + "\\DB_CONN_DBMS_TYPE", tp.dbmsType, "source kind");
        add(t + "\\DB_CONN_OLE_DB_PROVIDER", tp.provider, "OLE DB provider or DSN");
        // Both time-outs are fixed at 15 and 30 for every template rather than taken from
        // Template.
        add(t + "\\DB_CONN_TIMEOUT", "15", "connection time-out in seconds");
        add(t + "\\DB_CONN_COMMAND_TIMEOUT", "30", "command time-out in seconds");
        add(t + "\\DB_CONN_CUSTOMIZATION", tp.customization, "text appended to the connection string");
        // Derived from the template, so the first template writes "2". Its tables nest as
        // TEMPLATEn\TABLEm.
        add(t + "\\TABLE_COUNT", std::to_string(tp.tables.size()), "number of tables");
        for (size_t j = 0; j < tp.tables.size(); ++j) {
            const TemplateTable& tt = tp.tables[j];
            const std::string tb = t + "\\TABLE" + std::to_string(j + 1);
            add(tb, "", "template table");
            add(tb + "\\NAME", tt.name, "table name");
            add(tb + "\\FORMAT", tt.format, "table format");
            add(tb + "\\OWNER", tt.owner, "schema owner");
            add(tb + "\\DATE_COL", tt.dateCol, "time-stamp column");
            add(tb + "\\TAG_COL", tt.tagCol, "tag column");
            add(tb + "\\VALUE_COL", tt.valueCol, "value column");
            add(tb + "\\SOURCE_COL", tt.sourceCol, "source-name column");
        }
    }
    return k;
}

} // namespace

const std::vector<SourceConfigKey>& sourceConfigKeys()
{
    // A function-local static is initialised once, even under concurrent first calls.
    static const std::vector<SourceConfigKey> keys = build();
    return keys;
}

} // namespace source
