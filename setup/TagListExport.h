#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/DBSourceConn.h"
#include "setup/SourceTableList.h"

namespace platform::db {
class Connection;
}

namespace setup {

// The source connection as the source form's boxes hold it (not yet saved); time-outs as typed.
struct SourceProbeSettings
{
    int16_t dbType = 0;
    std::string provider;
    std::string dataSource;
    std::string databaseName;
    std::string userName;
    std::string password;
    std::string customization;
    std::string connectionTimeout;
    std::string commandTimeout;

    // Both time-outs as whole seconds; nothing when either box holds no number.
    std::optional<std::pair<int32_t, int32_t>> timeouts() const;
    // Validates the time-outs and opens probe; false when either fails.
    bool open(DBSourceConn& probe) const;
};

// The tags of one configured table.
struct TableTags
{
    const SourceTableRecord* table = nullptr;
    DistinctTags tags;
};

// One row of the tag-list table.
struct TagListRow
{
    std::string tag;
    std::string ud1;
    std::optional<std::string> ud2; // format 1 tables leave it NULL
    std::string ud3;
};

// "G2_V58237_<id>_TAGS"; the id is read as a whole number (raises 13 when it is none).
std::string tagListTableName(const std::string& interfaceId);
// The CREATE statement of the tag-list table in the target's dialect (1 Oracle, else SQL Server).
std::string tagListCreateSql(int targetDbType, const std::string& tableName);
// The table name as discovery queries it: bracketed for SQL Server and Citect sources.
std::string discoveryTableName(int sourceDbType, const std::string& tableName);
// SEP1 trimmed, "::" when empty.
std::string tagDelimiter(const std::string& sep1);
// The tag addresses the source engine parses, with the table, source and tag columns.
std::vector<TagListRow> tagListRows(const std::vector<TableTags>& found, const std::string& delimiter);
// The node of a tag-definition row: the table, or for a table with a source column table "::" source.
std::string definitionNode(const SourceTableRecord& table, const std::string& source);

// Discovers the tags of every table through one open probe, in list order; a table whose queries
// fail contributes what it found before the failure. Called off, it stops at once (see probe.calledOff()).
std::vector<TableTags>
discoverTags(DBSourceConn& probe, int16_t sourceDbType, const std::vector<SourceTableRecord>& tables);

// Replaces the rows of the tag-list table in one transaction through one prepared insert, creating
// the table first when it is missing. Throws the database's error; the old rows then stay.
void replaceTagList(platform::db::Connection& root,
                    int targetDbType,
                    const std::string& tableName,
                    const std::vector<TagListRow>& rows);

// Writes the tag-definition file FileName in folder Path from what discovery found. False, with the
// reason, after an error (which it logs) or when the file could not be created.
bool writeTagDefinitionFile(const std::string& Path,
                            const std::string& FileName,
                            const std::vector<TableTags>& found,
                            std::string& reason);

} // namespace setup
