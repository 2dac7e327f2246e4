#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace foundation {
class NVXConfiguration;
}

namespace source {

// Highest table number the source section declares; a larger TABLE_COUNT is clamped to it.
constexpr int MaxSourceTables = 100;

// Source database kinds (V58237\DB_CONN_DBMS_TYPE).
namespace dbms {
constexpr int Oracle = 1;
constexpr int SqlServer = 2;
constexpr int Access = 3;
constexpr int OdbcDsn = 4;
constexpr int Citect = 5;
constexpr int Ip21 = 6;
constexpr int MySql = 7;
} // namespace dbms

// One narrow table, V58237\TABLE<n>.
struct SourceTableSettings
{
    std::string name;
    std::string format = "1"; // "1": date, tag, value; anything else adds a source column
    std::string owner;
    std::string dateCol;
    std::string tagCol;
    std::string valueCol;
    std::string sourceCol;
    std::string statusCol;

    // FORMAT as a number; a text that is no number counts as a table with a source column.
    int formatNumber() const;
    bool hasSourceColumn() const { return formatNumber() != 1; }
};

// The live source keys, read once per variable rather than once per slot. Values keep the
// configuration's texts where the engine compares texts; whole numbers are converted on loading.
struct SourceSettings
{
    std::string dataSource;   // DB_CONN_SOURCE
    std::string databaseName; // DB_CONN_NAME
    std::string userName;     // DB_CONN_USERNAME
    std::string password;     // DB_CONN_PASSWORD
    int16_t dbmsType = 2;     // DB_CONN_DBMS_TYPE
    std::string provider = "SQLNCLI";
    int16_t connectionTimeout = 15; // seconds
    int16_t commandTimeout = 30;    // seconds
    std::string customization;
    std::string aliveStrategyTop = "TRUE";
    std::string aliveStrategyCustom;
    std::string sourceDatesUtc = "FALSE";
    std::string statusType = "TEXT";
    std::string statusValues;
    std::string sep1;
    int tableCount = 0;                      // clamped to 0..MaxSourceTables
    std::vector<SourceTableSettings> tables; // tables[0] is TABLE1; always MaxSourceTables entries
    bool reopenFailedConnection = false;     // SOURCE\STATICCOMMONIMPORT "TRUE"

    SourceSettings();

    bool datesAreUtc() const { return sourceDatesUtc == "TRUE"; }
    // TABLE<n> for n = 1..MaxSourceTables.
    const SourceTableSettings& table(int n) const { return tables.at(static_cast<size_t>(n - 1)); }
    SourceTableSettings& table(int n) { return tables.at(static_cast<size_t>(n - 1)); }

    // Reads every key through `item` (a configuration look-up by key path). A whole-number key that
    // is not a number raises 13, as reading it at the point of use would.
    static SourceSettings load(const std::function<std::string(const std::string& key)>& item);
    // The same from the configuration tree; a key not declared there reads as its default.
    static SourceSettings fromConfiguration(const foundation::NVXConfiguration& config);
};

} // namespace source
