#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace platform::db {
class Connection;
}

namespace setup {

// One tag a source table holds, with the source it was seen under ("" for a table without a
// source column).
struct DistinctTag
{
    std::string tag;
    std::string source;
};

// The (tag, source) pairs tag discovery found, first sighting first; an exact repeat is skipped,
// while a tag seen under a second source is a pair of its own.
class DistinctTags
{
  public:
    // False when the pair is there already.
    bool add(const std::string& tag, const std::string& source);
    void clear();
    const std::vector<DistinctTag>& rows() const { return m_rows; }
    size_t size() const { return m_rows.size(); }

  private:
    std::vector<DistinctTag> m_rows;
    std::unordered_set<std::string> m_seen;
};

// The statements the probe runs, per source kind (1 to 7). An empty owner leaves out the owner and
// its dot for every kind. Names are pasted as configured: they are the administrator's identifiers.
namespace probe_sql {
// The newest time stamp of the table; "" for kind 6, which has none.
std::string newestStamp(int dbType, const std::string& owner, const std::string& table, const std::string& dateCol);
// The distinct tags (format 1) or tag and source pairs (any other format) later than literal.
std::string distinctTags(int dbType,
                         int tableType,
                         const std::string& owner,
                         const std::string& table,
                         const std::string& tagCol,
                         const std::string& sourceCol,
                         const std::string& dateCol,
                         const std::string& literal);
// The date literal discovery compares with, for the kinds that have one.
std::string cutoffLiteral(int dbType, vb::VbDate date);
// The one-row mapping check; "" for a kind outside 1 to 7. now places kind 6's filter.
std::string mapping(int dbType,
                    const std::string& owner,
                    const std::string& table,
                    const std::string& dateCol,
                    const std::string& tagCol,
                    const std::string& valueCol,
                    const std::string& sourceCol,
                    const std::string& statusCol,
                    vb::VbDate now);
} // namespace probe_sql

// The configuration tools' own client of the source database: tests a connection, checks a table's
// column mapping and lists the tags a table holds. Opened from values that need not be saved yet;
// it only reads. Every operation traps its own errors and logs them.
class DBSourceConn
{
  public:
    DBSourceConn();
    ~DBSourceConn();
    DBSourceConn(const DBSourceConn&) = delete;
    DBSourceConn& operator=(const DBSourceConn&) = delete;

    // True when the connection is open. A blank provider, or a blank data source for a type that uses
    // one (every type but a DSN), gives false. Time-outs below one second are raised to one: zero
    // would wait without end.
    bool InitConnection(int16_t aDB_TYPE,
                        const std::string& aDB_PROVIDER,
                        const std::string& aDB_DATASOURCE,
                        const std::string& aDB_NAME,
                        const std::string& aDB_USERNAME,
                        const std::string& aDB_PASSWORD,
                        const std::string& aDB_CUSTOMIZATION = {},
                        bool aPersistSecurityInfo = false,
                        int32_t CnnTimeout_Sec = 15,
                        int32_t CommandTimeout_Sec = 30);

    // Adds the tags of the table's last seven days of data to DistinctHash. Returns false after an
    // error, which it has logged; the pairs found before it stay.
    bool GetDistinctTags(const std::string& TableName,
                         const std::string& Owner,
                         const std::string& TagCol,
                         const std::string& SourceCol,
                         const std::string& DateCol,
                         int16_t TableType,
                         int16_t dbType,
                         DistinctTags& DistinctHash);

    // True when a one-row query over the named columns could be opened.
    bool VerifyTableMappings(const std::string& TableName,
                             const std::string& SchemaOwner,
                             const std::string& dtCol,
                             const std::string& TagCol,
                             const std::string& valueCol,
                             const std::string& SourceCol = {},
                             const std::string& StatusCol = {});

    void DestroyConnection();

    // Why the last InitConnection or VerifyTableMappings failed (the driver's text, password masked).
    const std::string& lastError() const { return m_lastError; }
    // True once the operator called the opening or a read off (its lastError is then "Cancelled by the
    // operator").
    bool calledOff() const { return m_calledOff; }

  private:
    void ConfigureConnection();
    std::string BuildConnectionString() const;
    void CloseConnection();
    vb::VbDate newestStamp(const std::string& sql);

    std::unique_ptr<platform::db::Connection> m_connection;
    int16_t m_dbType = 0;
    std::string m_provider;
    std::string m_dataSource;
    std::string m_customization;
    std::string m_databaseName;
    std::string m_userName;
    std::string m_password;
    int32_t m_connectionTimeout = 15;
    int32_t m_commandTimeout = 30;
    bool m_persistSecurityInfo = false;
    std::string m_lastError;
    bool m_calledOff = false;
};

// True when "SELECT COUNT(*) FROM " and the name runs on the open connection; false on any error.
bool TableExistsInDB(platform::db::Connection& cnn, const std::string& strTableName);

} // namespace setup
