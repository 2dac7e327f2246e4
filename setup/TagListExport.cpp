/*
 * Helpers for exporting the tags found in the configured source tables. SourceProbeSettings turns
 * the stored timeout texts into numbers before it opens the probe connection, and discoverTags
 * asks each table for its distinct tags. The results become rows of a tag-list table in the target
 * database, or entries of a tag-definition XML file. Names and SQL follow the database types:
 * target type 1 uses double-quoted names and nvarchar2 columns, any other type the bracketed dbo
 * form.
 */
#include "setup/TagListExport.h"

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXXMLWriter.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "source/SourceSettings.h"

namespace setup {

std::optional<std::pair<int32_t, int32_t>> SourceProbeSettings::timeouts() const
{
    std::pair<int32_t, int32_t> seconds;
    // Both timeouts must be non-blank and numeric; a raised error ends the trap, whose handler
    // ignores it, and nothing is returned.
    const bool ok = vb::trap(
        [&] {
            for (auto [text, out] :
                 {std::pair{&connectionTimeout, &seconds.first}, {&commandTimeout, &seconds.second}}) {
                const vb::Variant typed(vb::Trim(*text));
                if (vb::Trim(*text).empty() || !vb::IsNumeric(typed)) {
                    vb::raiseError(13);
                }
                *out = vb::CLng(typed);
            }
        },
        [](int32_t, const std::string&) {});
    return ok ? std::optional(seconds) : std::nullopt;
}

bool SourceProbeSettings::open(DBSourceConn& probe) const
{
    const auto seconds = timeouts();
    // No connection is tried when a timeout text is unusable.
    return seconds && probe.InitConnection(dbType,
                                           provider,
                                           dataSource,
                                           databaseName,
                                           userName,
                                           password,
                                           customization,
                                           false,
                                           seconds->first,
                                           seconds->second);
}

std::string tagListTableName(const std::string& interfaceId)
{
    // Example: interface id "7" gives "G2_V58237_7_TAGS".
    return "G2_V58237_" + std::to_string(vb::CLng(vb::Variant(interfaceId))) + "_TAGS";
}

std::string tagListCreateSql(int targetDbType, const std::string& tableName)
{
    if (targetDbType == 1) {
        std::string sql = "CREATE TABLE \"" + tableName +
                          "\"(\"TAG\" nvarchar2 (200) NULL, \"DESCRIPTION\" "
                          "nvarchar2 (500) NULL,";
        for (const char* column : {"UNITS", "UD1", "UD2", "UD3", "UD4"}) {
            sql += "\"" + std::string(column) + "\" nvarchar2 (100) NULL,";
        }
        return sql + "\"UD5\" nvarchar2 (100) NULL)";
    }
    return "CREATE TABLE [dbo]." + tableName +
           "([TAG] [nvarchar](200) NULL,[DESCRIPTION] [nvarchar](500) NULL,[UNITS][nvarchar](100) NULL,"
           "[UD1] [nvarchar](100) NULL,[UD2] [nvarchar](100) NULL,[UD3] [nvarchar](100) NULL,"
           "[UD4] [nvarchar](100) NULL,[UD5] [nvarchar](100) NULL) ON [PRIMARY]";
}

std::string discoveryTableName(int sourceDbType, const std::string& tableName)
{
    // Only the SqlServer and Citect source types get brackets around the name.
    const bool sqlServer = sourceDbType == source::dbms::SqlServer || sourceDbType == source::dbms::Citect;
    return sqlServer ? "[" + tableName + "]" : tableName;
}

std::string tagDelimiter(const std::string& sep1)
{
    // Example: " ; " gives ";", and a blank separator gives "::".
    const std::string d = vb::Trim(sep1);
    return d.empty() ? "::" : d;
}

// Example: a format-1 table "T" with tag "A" gives "T@@A" with ud2 null. Another format with
// source " S " and delimiter "::" gives "T::S@@A"; the tag text is trimmed, but ud2 and ud3 keep
// the raw values.
std::vector<TagListRow> tagListRows(const std::vector<TableTags>& found, const std::string& delimiter)
{
    std::vector<TagListRow> rows;
    for (const TableTags& t : found) {
        const std::string& name = t.table->Name;
        for (const DistinctTag& d : t.tags.rows()) {
            if (t.table->Format == 1) {
                rows.push_back({name + "@@" + d.tag, name, std::nullopt, d.tag});
            } else {
                rows.push_back({name + delimiter + vb::Trim(d.source) + "@@" + vb::Trim(d.tag), name, d.source, d.tag});
            }
        }
    }
    return rows;
}

std::string definitionNode(const SourceTableRecord& table, const std::string& source)
{
    // Always "::" here, whatever delimiter the tag list uses.
    return table.Format == 1 ? table.Name : table.Name + "::" + source;
}

std::vector<TableTags>
discoverTags(DBSourceConn& probe, int16_t sourceDbType, const std::vector<SourceTableRecord>& tables)
{
    // One entry per table; when the probe is called off, the entries not reached keep their
    // default-constructed state.
    std::vector<TableTags> found(tables.size());
    for (size_t i = 0; i < tables.size() && !probe.calledOff(); ++i) {
        const SourceTableRecord& t = tables[i];
        found[i].table = &t;
        probe.GetDistinctTags(discoveryTableName(sourceDbType, t.Name),
                              t.Owner,
                              t.TagCol,
                              t.SourceCol,
                              t.DateCol,
                              t.Format,
                              sourceDbType,
                              found[i].tags);
    }
    return found;
}

void replaceTagList(platform::db::Connection& root,
                    int targetDbType,
                    const std::string& tableName,
                    const std::vector<TagListRow>& rows)
{
    // The table is created only when missing, before and outside the transaction.
    if (!TableExistsInDB(root, tableName)) {
        root.execute(tagListCreateSql(targetDbType, tableName));
    }
    // The delete and every insert are committed together only after the last row.
    platform::db::Transaction tx(root);
    root.execute("DELETE FROM " + tableName);
    // Values go in as parameters; only the table name is joined into the text.
    const std::string insert = "INSERT INTO " + tableName + " (TAG, UD1, UD2, UD3) VALUES (?, ?, ?, ?)";
    std::vector<vb::Variant> values(4);
    for (const TagListRow& r : rows) {
        values[0] = vb::Variant(r.tag);
        values[1] = vb::Variant(r.ud1);
        // Format-1 rows have no source, so UD2 is stored as null.
        values[2] = r.ud2 ? vb::Variant(*r.ud2) : vb::Variant(vb::Null);
        values[3] = vb::Variant(r.ud3);
        root.execute(insert, values);
    }
    tx.commit();
}

bool writeTagDefinitionFile(const std::string& Path,
                            const std::string& FileName,
                            const std::vector<TableTags>& found,
                            std::string& reason)
{
    foundation::NVXXMLWriter writer;
    if (!writer.CreateFile(FileName, Path)) {
        // Any failure to create the file is reported by this rule: with a name given, the folder
        // is blamed.
        reason = FileName.empty() ? "no file name was given" : "its folder does not exist";
        return false;
    }
    // Turns a false result into a raised error so that trap's handler runs.
    const auto check = [](bool ok) {
        if (!ok) {
            vb::raiseError(5, "the tag-definition file could not be written");
        }
    };
    // True only when every step wrote. On a failure the handler closes the file, keeps the
    // description in reason and logs it.
    return vb::trap(
        [&] {
            check(writer.WriteSpec("V58237"));
            check(writer.BeginWriteData());
            for (const TableTags& t : found) {
                for (const DistinctTag& d : t.tags.rows()) {
                    // Each tag is written with the current time and a value of 0.
                    check(writer.WriteData(
                        definitionNode(*t.table, d.source), d.tag, vb::Now(), vb::Variant(int32_t(0))));
                }
            }
            check(writer.EndWriteData());
            check(writer.WriteTrace());
            check(writer.CloseFile());
        },
        [&](int32_t, const std::string& description) {
            writer.CloseFile();
            reason = description;
            foundation::AppLog().WriteLog("ERROR: SaveDBDefToXML() " + description, 0);
        });
}

} // namespace setup
