/*
 * Builds the single-row INSERT, UPDATE and DELETE statements a record set writes back, and works
 * out which table and columns they target. resolveTable maps each selected field to a quoted
 * column of one base table, taken from the driver's field metadata or else parsed from the query
 * text, and looks up the primary key. The row statements then find the row by that key or, without
 * a usable key, by all its comparable values as read. lastInsertId reads back a key the server
 * assigned on insert.
 */
#include "platform/db/odbc/RowWriter.h"

#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Names.h"
#include "platform/db/odbc/Statement.h"

#include <algorithm>
#include <regex>

namespace platform::db::odbc {
namespace {

bool isBinaryOrLong(const FieldInfo& f)
{
    switch (f.sqlType) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// The table after FROM in a simple single-table query, else "".
std::string tableFromSql(const std::string& sql)
{
    // Matches only FROM followed by one name and then WHERE, ORDER, GROUP, LIMIT, a semicolon or
    // the end; a join or a comma list does not match, so such queries give "".
    static const std::regex from(R"(\bfrom\s+([A-Za-z0-9_$.`"\[\]]+)\s*(where\b|order\b|group\b|limit\b|$|;))",
                                 std::regex::icase);
    std::smatch m;
    if (!std::regex_search(sql, m, from)) {
        return {};
    }
    std::string name = m[1].str();
    // Quote characters are dropped so the name can be quoted again for the connection, e.g. from
    // [dbo].[Orders] gives dbo.Orders.
    name.erase(
        std::remove_if(name.begin(), name.end(), [](char c) { return c == '`' || c == '"' || c == '[' || c == ']'; }),
        name.end());
    return name;
}

std::vector<std::string> primaryKey(ConnectionImpl& cnn, const std::string& catalog, const std::string& table)
{
    Statement statement(cnn);
    std::u16string cat = toUtf16(catalog);
    std::u16string tab = toUtf16(table);
    const SQLRETURN rc = cnn.waitWatched([&] {
        // The catalog is passed only when known; the schema is not restricted.
        return SQLPrimaryKeysW(statement.handle(),
                               catalog.empty() ? nullptr : wide(cat),
                               static_cast<SQLSMALLINT>(cat.size()),
                               nullptr,
                               0,
                               wide(tab),
                               static_cast<SQLSMALLINT>(tab.size()));
    });
    cnn.check(rc, SQL_HANDLE_STMT, statement.handle(), "SQLPrimaryKeys");
    std::vector<std::pair<int, std::string>> columns;
    while (statement.fetch()) {
        // In the SQLPrimaryKeys result, column 4 is the column name and column 5 its position in
        // the key.
        const vb::Variant name = statement.columnAs(4, DataType::VarWChar);
        const vb::Variant seq = statement.columnAs(5, DataType::Integer);
        if (name.isString()) {
            columns.emplace_back(seq.type() == vb::VarType::Long ? seq.asLong() : 0, name.asString());
        }
    }
    // Sorted by key position so a composite key keeps its order; a position that is not a Long
    // counts as 0.
    std::sort(columns.begin(), columns.end());
    std::vector<std::string> names;
    for (auto& c : columns) {
        names.push_back(std::move(c.second));
    }
    return names;
}

void appendWhere(RowStatement& out,
                 const TableInfo& table,
                 const std::vector<FieldInfo>& fields,
                 const std::vector<vb::Variant>& original)
{
    // Without a key, every mapped column that is not binary or long is matched; columns with no
    // name here (from another table or computed) are skipped.
    std::vector<size_t> match = table.key;
    if (match.empty()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!table.columns[i].empty() && !isBinaryOrLong(fields[i])) {
                match.push_back(i);
            }
        }
    }
    out.sql += " WHERE ";
    for (size_t n = 0; n < match.size(); ++n) {
        const size_t i = match[n];
        out.sql += n ? " AND " : "";
        // A Null original needs IS NULL, as = with a Null parameter matches no row. Example
        // without a key: id 7 and a Null note give " WHERE id = ? AND note IS NULL" with the one
        // parameter 7.
        if (original[i].isNull() || original[i].isEmpty()) {
            out.sql += table.columns[i] + " IS NULL";
        } else {
            out.sql += table.columns[i] + " = ?";
            out.parameters.push_back(original[i]);
        }
    }
}

} // namespace

TableInfo resolveTable(ConnectionImpl& cnn, const std::string& sql, const std::vector<FieldInfo>& fields)
{
    std::string tableName, catalog;
    for (const FieldInfo& f : fields) {
        // Fields with no base table, such as computed ones, do not decide the table.
        if (f.baseTable.empty()) {
            continue;
        }
        if (tableName.empty()) {
            tableName = f.baseTable;
            catalog = f.catalog;
        } else if (!sameName(tableName, f.baseTable)) {
            throw DbError("Recordset::update", "the query reads more than one table and cannot be updated");
        }
    }
    if (tableName.empty()) {
        const std::string parsed = tableFromSql(sql);
        // The part after the last dot is the table and the rest the catalog: "dbo.Orders" gives
        // catalog "dbo" and table "Orders".
        const size_t dot = parsed.rfind('.');
        tableName = dot == std::string::npos ? parsed : parsed.substr(dot + 1);
        catalog = dot == std::string::npos ? std::string() : parsed.substr(0, dot);
    }
    if (tableName.empty()) {
        throw DbError("Recordset::update", "the query names no single base table and cannot be updated");
    }

    TableInfo table;
    table.name = catalog.empty() ? cnn.quoteIdentifier(tableName)
                                 : cnn.quoteIdentifier(catalog) + "." + cnn.quoteIdentifier(tableName);
    table.columns.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        // A field with no base table counts as from this table, and its column falls back to the
        // field name; fields left unmapped are never written or matched.
        const bool fromTable = f.baseTable.empty() || sameName(f.baseTable, tableName);
        const std::string column = f.baseColumn.empty() ? f.name : f.baseColumn;
        if (fromTable && !column.empty()) {
            table.columns[i] = cnn.quoteIdentifier(column);
        }
        // The first auto-increment field is the one read back after an insert.
        if (f.autoIncrement && !table.autoIncrement) {
            table.autoIncrement = i;
        }
    }
    for (const std::string& keyColumn : primaryKey(cnn, catalog, tableName)) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo& f) {
            return sameName(f.baseColumn.empty() ? f.name : f.baseColumn, keyColumn);
        });
        if (it == fields.end()) {
            table.key.clear(); // the key is not selected: fall back to all values
            break;
        }
        table.key.push_back(static_cast<size_t>(it - fields.begin()));
    }
    return table;
}

RowStatement
insertStatement(const TableInfo& table, const std::vector<vb::Variant>& row, const std::vector<bool>& changed)
{
    RowStatement out;
    std::string columns, markers;
    for (size_t i = 0; i < row.size(); ++i) {
        // Only columns set during the add are inserted, so the rest take the table's defaults.
        if (!changed[i] || table.columns[i].empty()) {
            continue;
        }
        columns += (columns.empty() ? "" : ", ") + table.columns[i];
        markers += markers.empty() ? "?" : ", ?";
        out.parameters.push_back(row[i]);
    }
    out.sql = "INSERT INTO " + table.name + " (" + columns + ") VALUES (" + markers + ")";
    return out;
}

RowStatement updateStatement(const TableInfo& table,
                             const std::vector<FieldInfo>& fields,
                             const std::vector<vb::Variant>& row,
                             const std::vector<vb::Variant>& original,
                             const std::vector<bool>& changed,
                             bool limitOne)
{
    RowStatement out;
    out.sql = "UPDATE " + table.name + " SET ";
    bool any = false;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!changed[i] || table.columns[i].empty()) {
            continue;
        }
        out.sql += (any ? ", " : "") + table.columns[i] + " = ?";
        out.parameters.push_back(row[i]);
        any = true;
    }
    // Nothing to set: the empty statement tells update to run nothing.
    if (!any) {
        return {};
    }
    appendWhere(out, table, fields, original);
    // With a key the match is unique; without one, LIMIT 1 stops rows with equal values from all
    // being changed.
    if (limitOne && table.key.empty()) {
        out.sql += " LIMIT 1";
    }
    return out;
}

RowStatement deleteStatement(const TableInfo& table,
                             const std::vector<FieldInfo>& fields,
                             const std::vector<vb::Variant>& original,
                             bool limitOne)
{
    RowStatement out;
    out.sql = "DELETE FROM " + table.name;
    appendWhere(out, table, fields, original);
    if (limitOne && table.key.empty()) {
        out.sql += " LIMIT 1";
    }
    return out;
}

vb::Variant lastInsertId(ConnectionImpl& cnn)
{
    const char* sql = nullptr;
    // Only these families have a query here; any other gives Null, and update then leaves the
    // row's value as it was.
    switch (cnn.family()) {
    case DriverFamily::MySql:
        sql = "SELECT LAST_INSERT_ID()";
        break;
    case DriverFamily::SqlServer:
    case DriverFamily::FreeTds:
        sql = "SELECT @@IDENTITY";
        break;
    default:
        return vb::Variant(vb::Null);
    }
    Statement statement(cnn);
    statement.executeDirect(sql);
    // An empty result gives Null.
    if (!statement.fetch()) {
        return vb::Variant(vb::Null);
    }
    FieldInfo info;
    // Read as BIGINT so identities beyond 32 bits fit.
    info.sqlType = SQL_BIGINT;
    return statement.column(1, info);
}

} // namespace platform::db::odbc
