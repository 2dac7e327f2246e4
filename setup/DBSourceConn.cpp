/*
 * Gives the configuration tools a read-only probe of a source database. InitConnection checks and
 * stores the connection settings, builds the connection string and opens a client-side connection.
 * GetDistinctTags and VerifyTableMappings then run statements that probe_sql composes for each
 * source kind on that same connection. Tag discovery asks for the table's newest time stamp, steps
 * back seven days and collects the distinct tags, or tag and source pairs, after that cutoff into
 * a DistinctTags, which drops exact repeats. Each operation runs inside vb::trap, so an error
 * returns false with a log line, and a cancellation by the operator sets m_calledOff.
 */
#include "setup/DBSourceConn.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "source/CustomConfiguration.h"
#include "source/SourceSettings.h"
#include "source/SqlDialect.h"

namespace setup {
namespace {

namespace dbms = source::dbms;
using platform::db::CursorType;
using platform::db::LockType;

// An empty owner gives the bare table name: ("dbo", "Hist") gives "dbo.Hist", while ("", "Hist")
// gives "Hist".
std::string qualified(const std::string& owner, const std::string& table)
{
    return owner.empty() ? table : owner + "." + table;
}

void writeLog(const std::string& text, int level)
{
    foundation::AppLog().WriteLog(text, level);
}

// A discovery query over a large or locked table can take long: the form keeps painting meanwhile, and
// the operator may call it off.
void openOffWindowThread(platform::db::Recordset& rs,
                         const std::string& sql,
                         platform::db::Connection& cnn,
                         CursorType cursor)
{
    // The lambda captures by reference, so rs, sql and cnn must outlive this call. The callers'
    // trap handlers treat vb::err::UserInterrupt as the operator calling the read off.
    cnn.runCancellable([&] { rs.open(sql, cnn, cursor, LockType::ReadOnly); });
}

} // namespace

// insert reports whether the key was new, so one lookup both tests for and records the pair. For
// example, add("T1","S1") twice returns true and then false, while add("T1","S2") afterwards
// returns true. m_rows keeps the order of first sighting.
bool DistinctTags::add(const std::string& tag, const std::string& source)
{
    // The unit separator cannot occur in either name, so the pair key is unambiguous.
    if (!m_seen.insert(source + '\x1f' + tag).second) {
        return false;
    }
    m_rows.push_back({tag, source});
    return true;
}

// Both containers are cleared together, so m_seen never holds a key without its row.
void DistinctTags::clear()
{
    m_rows.clear();
    m_seen.clear();
}

namespace probe_sql {

// SQL Server and Citect take the top row in descending order, while Oracle and MySQL take MAX.
// Access and DSN sources bracket the names and ignore the owner. For example, SqlServer with
// ("dbo", "Hist", "TS") gives "SELECT TOP 1 TS FROM dbo.Hist ORDER BY TS DESC". A kind not listed
// gives "", and GetDistinctTags then counts back from now instead.
std::string newestStamp(int dbType, const std::string& owner, const std::string& table, const std::string& dateCol)
{
    const std::string& D = dateCol;
    switch (dbType) {
    case dbms::Oracle:
        // Oracle sorts NULL first when descending; MAX skips it.
        return "SELECT MAX(" + D + ") FROM " + qualified(owner, table);
    case dbms::SqlServer:
    case dbms::Citect:
        return "SELECT TOP 1 " + D + " FROM " + qualified(owner, table) + " ORDER BY " + D + " DESC";
    case dbms::Access:
    case dbms::OdbcDsn:
        return "SELECT TOP 1 [" + D + "] FROM [" + table + "] ORDER BY [" + D + "] DESC";
    case dbms::MySql:
        return "SELECT MAX(" + D + ") FROM " + qualified(owner, table);
    default:
        return "";
    }
}

std::string distinctTags(int dbType,
                         int tableType,
                         const std::string& owner,
                         const std::string& table,
                         const std::string& tagCol,
                         const std::string& sourceCol,
                         const std::string& dateCol,
                         const std::string& literal)
{
    // Format 1 has no source column: only the tag is selected, and GetDistinctTags reads only
    // column 0 in that case.
    const bool withSource = tableType != 1;
    switch (dbType) {
    case dbms::Oracle:
    case dbms::SqlServer:
    case dbms::Citect:
    // For example, MySql with owner "", table "Hist", tag "Tag", date "TS" and format 1 gives
    // "SELECT DISTINCT Tag FROM Hist WHERE TS>" followed by the literal.
    case dbms::MySql: {
        const std::string from = qualified(owner, table) + " WHERE " + dateCol + ">" + literal;
        return withSource ? "SELECT DISTINCT " + tagCol + ", " + sourceCol + " FROM  " + from
                          : "SELECT DISTINCT " + tagCol + " FROM " + from;
    }
    case dbms::Access:
    case dbms::OdbcDsn:
        return withSource
                   ? "SELECT DISTINCT [" + tagCol + "], [" + sourceCol + "] FROM  [" + table + "] WHERE [" + dateCol +
                         "] >" + literal
                   : "SELECT DISTINCT [" + tagCol + "] FROM [" + table + "] WHERE [" + dateCol + "] > " + literal;
    // This kind ignores the owner, table, date column and literal: it lists every TAGNAME from
    // TAGS under the tag column's name.
    case dbms::Ip21:
        return "SELECT TAGNAME as " + tagCol + " FROM TAGS";
    default:
        return "";
    }
}

std::string cutoffLiteral(int dbType, vb::VbDate date)
{
    // Forms the server reads one way whatever the login's language and date order.
    switch (dbType) {
    case dbms::Oracle:
        return source::FormatDateOracleNumeric(date);
    case dbms::SqlServer:
    case dbms::Citect:
        return source::FormatDateIso(date);
    case dbms::Access:
    case dbms::OdbcDsn:
        return source::FormatDateHash(date);
    default:
        return source::FormatDateQuoted(date);
    }
}

std::string mapping(int dbType,
                    const std::string& owner,
                    const std::string& table,
                    const std::string& dateCol,
                    const std::string& tagCol,
                    const std::string& valueCol,
                    const std::string& sourceCol,
                    const std::string& statusCol,
                    vb::VbDate now)
{
    // Date, tag and value are always checked. Source and status are added only when configured, so
    // a blank optional column never reaches the SQL.
    std::vector<std::string> names = {dateCol, tagCol, valueCol};
    for (const std::string* optional : {&sourceCol, &statusCol}) {
        if (!optional->empty()) {
            names.push_back(*optional);
        }
    }
    std::string columns;
    // For example, date "TS", tag "Tag", value "Val", source "" and status "St" give "TS, Tag,
    // Val, St". A bracketed dialect gives "[TS], [Tag], [Val], [St]".
    for (const std::string& name : names) {
        columns += (columns.empty() ? "" : ", ") + (source::isBracketedDialect(dbType) ? "[" + name + "]" : name);
    }
    switch (dbType) {
    case dbms::Oracle:
        return "SELECT " + columns + " FROM " + qualified(owner, table) + " WHERE ROWNUM=1";
    case dbms::SqlServer:
    case dbms::Citect:
        return "SELECT top 1 " + columns + " FROM " + qualified(owner, table);
    case dbms::Access:
    case dbms::OdbcDsn:
        return "SELECT top 1 " + columns + " FROM [" + table + "]";
    case dbms::Ip21:
        // A moment ahead of now, so the check normally returns no row.
        return "SELECT " + columns + " FROM " + table + " WHERE " + dateCol + " > " +
               source::FormatDateShortQuoted(vb::VbDate(now.serial + 0.01));
    case dbms::MySql:
        // With owner "h" and table "Hist", the example columns give "SELECT TS, Tag, Val, St FROM
        // h.Hist LIMIT 1".
        return "SELECT " + columns + " FROM " + qualified(owner, table) + " LIMIT 1";
    default:
        return "";
    }
}

} // namespace probe_sql

DBSourceConn::DBSourceConn() = default;

DBSourceConn::~DBSourceConn()
{
    // Closing here means a probe never leaves its connection open past its lifetime.
    DestroyConnection();
}

bool DBSourceConn::InitConnection(int16_t aDB_TYPE,
                                  const std::string& aDB_PROVIDER,
                                  const std::string& aDB_DATASOURCE,
                                  const std::string& aDB_NAME,
                                  const std::string& aDB_USERNAME,
                                  const std::string& aDB_PASSWORD,
                                  const std::string& aDB_CUSTOMIZATION,
                                  bool aPersistSecurityInfo,
                                  int32_t CnnTimeout_Sec,
                                  int32_t CommandTimeout_Sec)
{
    // The boxes are trimmed before the checks, so a provider or data source made only of spaces
    // counts as blank.
    const std::string provider = vb::Trim(aDB_PROVIDER);
    const std::string dataSource = vb::Trim(aDB_DATASOURCE);
    // Cleared first, so a successful open leaves lastError empty. m_calledOff is never cleared, so
    // once set it stays for the object's life.
    m_lastError.clear();
    const auto refuse = [&](const std::string& reason) {
        m_lastError = reason;
        foundation::LogActivity("Error occurred opening connection to database. " + reason, 0);
        return false;
    };
    // For these two types the provider box holds the DSN, which also names the data source.
    const bool viaDsn = aDB_TYPE == dbms::OdbcDsn || aDB_TYPE == dbms::MySql;
    if (provider.empty()) {
        return refuse(viaDsn ? "The DSN (OLE DB Provider box) is empty." : "The OLE DB Provider is empty.");
    }
    // A DSN names the data source itself: the box is not used for those types.
    if (dataSource.empty() && !viaDsn) {
        return refuse("The Data Source is empty.");
    }
    // The settings are stored only after both checks pass, so a refused call keeps the previous
    // ones.
    m_dbType = aDB_TYPE;
    m_provider = provider;
    m_dataSource = dataSource;
    m_databaseName = aDB_NAME;
    m_userName = aDB_USERNAME;
    m_password = aDB_PASSWORD;
    m_customization = vb::Trim(aDB_CUSTOMIZATION);
    // For example, a time-out of 0 or -5 becomes 1, while 30 stays 30.
    m_connectionTimeout = std::max<int32_t>(1, CnnTimeout_Sec);
    m_commandTimeout = std::max<int32_t>(1, CommandTimeout_Sec);
    m_persistSecurityInfo = aPersistSecurityInfo;
    // The result is vb::trap's: true only when open() raised nothing. The connection string is
    // logged with its password masked, before the open that may fail.
    return vb::trap(
        [&] {
            ConfigureConnection();
            foundation::LogActivity(
                "Connection String: " + vb::RedactConnectionString(m_connection->connectionString()), 0);
            m_connection->open();
        },
        [&](int32_t number, const std::string& description) {
            // m_lastError holds the masked text both for a cancellation and for a failure. Only a
            // failure is logged as an error.
            m_lastError = vb::RedactConnectionString(description);
            if (number == vb::err::UserInterrupt) {
                m_calledOff = true;
                foundation::LogActivity("Opening the connection to the source was cancelled.", 0);
                return;
            }
            foundation::LogActivity("Error occurred opening connection to database. " + m_lastError, 0);
        });
}

void DBSourceConn::ConfigureConnection()
{
    // A second InitConnection reuses the same Connection object. All four settings are set again
    // before InitConnection calls open().
    if (!m_connection) {
        m_connection = std::make_unique<platform::db::Connection>();
    }
    m_connection->setCursorLocation(platform::db::CursorLocation::UseClient);
    m_connection->setConnectionString(BuildConnectionString());
    m_connection->setCommandTimeout(m_commandTimeout);
    m_connection->setConnectionTimeout(m_connectionTimeout);
}

std::string DBSourceConn::BuildConnectionString() const
{
    source::SourceConnectionRecord record;
    record.dbmsType = m_dbType;
    record.provider = m_provider;
    // The record carries the setting as the literal connection-string pair, not as a flag.
    record.persistSecurity = m_persistSecurityInfo ? "Persist Security Info=True" : "Persist Security Info=False";
    record.dataSource = m_dataSource;
    record.databaseName = m_databaseName;
    record.user = m_userName;
    record.password = m_password;
    record.customization = m_customization;
    const std::string text = source::BuildSourceConnectionString(record);
    // This is logged at level 1, again masked, each time the string is built.
    writeLog("Connection to source: " + vb::RedactConnectionString(text), 1);
    return text;
}

vb::VbDate DBSourceConn::newestStamp(const std::string& sql)
{
    platform::db::Recordset rs;
    openOffWindowThread(rs, sql, *m_connection, CursorType::Static);
    // No row, or MAX over no row (one Null), both mean the table holds nothing: look back from now.
    if (rs.eof() || rs.value(size_t(0)).isNull() || rs.value(size_t(0)).isEmpty()) {
        return vb::Now();
    }
    return vb::CDate(rs.value(size_t(0)));
}

bool DBSourceConn::GetDistinctTags(const std::string& TableName,
                                   const std::string& Owner,
                                   const std::string& TagCol,
                                   const std::string& SourceCol,
                                   const std::string& DateCol,
                                   int16_t TableType,
                                   int16_t dbType,
                                   DistinctTags& DistinctHash)
{
    // Discovery runs on the open connection, with the kind passed in by the caller rather than the
    // one stored by InitConnection.
    writeLog("GetDistinctTags for " + TableName, 9);
    return vb::trap(
        [&] {
            // This raise goes to the handler below, so a closed probe returns false with a log
            // line.
            if (!m_connection || !m_connection->isOpen()) {
                vb::raiseError(vb::err::ObjectNotSet, "The connection to the source is not open");
            }
            std::string literal;
            // The kind without a newest-stamp query needs no cutoff literal, so it is left empty.
            if (dbType != dbms::Ip21) {
                const std::string newest = probe_sql::newestStamp(dbType, Owner, TableName, DateCol);
                // If the newest stamp is day N, rows after day N−7 are listed. A kind with no
                // stamp query, or an empty table, gives the seven days before now.
                const vb::VbDate cutoff = vb::DateAdd("d", -7, newest.empty() ? vb::Now() : newestStamp(newest));
                literal = probe_sql::cutoffLiteral(dbType, cutoff);
            }
            const std::string sql =
                probe_sql::distinctTags(dbType, TableType, Owner, TableName, TagCol, SourceCol, DateCol, literal);
            writeLog("GetDistinctTags with SQL " + sql, 9);
            if (sql.empty()) {
                vb::raiseError(5, "No discovery query for source type " + std::to_string(dbType));
            }
            platform::db::Recordset rs;
            openOffWindowThread(rs, sql, *m_connection, CursorType::Static);
            // This must make the same choice as probe_sql::distinctTags, or column 1 would be read
            // when it was not selected.
            const bool withSource = TableType != 1;
            // Building a line per tag costs more than the query on a large table: only when written.
            const bool trace = foundation::AppLog().wouldWrite(9);
            for (; !rs.eof(); rs.moveNext()) {
                const vb::Variant& tag = rs.value(size_t(0));
                const vb::Variant* source = withSource ? &rs.value(size_t(1)) : nullptr;
                // A row with a Null tag, or a Null source where one is selected, cannot form a
                // pair. It is logged and skipped, not raised.
                if (tag.isNull() || (source && source->isNull())) {
                    writeLog("GetDistinctTags skips a row of " + TableName + " without a tag or source", 1);
                    continue;
                }
                const std::string tagText = vb::CStr(tag);
                const std::string sourceText = source ? vb::CStr(*source) : std::string();
                if (trace) {
                    writeLog(withSource ? "Add Tag, Source " + tagText + "," + sourceText : "Add Tag " + tagText, 9);
                }
                // A repeated pair is dropped by DistinctTags. Pairs added before a later error
                // stay in DistinctHash.
                DistinctHash.add(tagText, sourceText);
            }
        },
        [&](int32_t number, const std::string& description) {
            // Only the cancellation flag and the log are touched here: lastError keeps whatever it
            // held before.
            m_calledOff = m_calledOff || number == vb::err::UserInterrupt;
            writeLog("ERROR: GetDistinctTags() " + description, 0);
        });
}

bool DBSourceConn::VerifyTableMappings(const std::string& TableName,
                                       const std::string& SchemaOwner,
                                       const std::string& dtCol,
                                       const std::string& TagCol,
                                       const std::string& valueCol,
                                       const std::string& SourceCol,
                                       const std::string& StatusCol)
{
    foundation::LogActivity("Verify Map with DB type of " + std::to_string(m_dbType), 9);
    // This uses the kind stored by InitConnection, so InitConnection must have run first.
    const std::string sql =
        probe_sql::mapping(m_dbType, SchemaOwner, TableName, dtCol, TagCol, valueCol, SourceCol, StatusCol, vb::Now());
    m_lastError.clear();
    // An unknown kind fails before any database call, with no trap and no log line.
    if (sql.empty()) {
        m_lastError = "No mapping query for source type " + std::to_string(m_dbType);
        return false;
    }
    if (m_dbType == dbms::MySql) {
        foundation::LogActivity("Map test Query:" + sql, 0);
    }
    return vb::trap(
        [&] {
            if (!m_connection) {
                vb::raiseError(vb::err::ObjectNotSet, "The connection to the source is not open");
            }
            platform::db::Recordset rs;
            // Only the opening matters: a bad table or column name raises here. No row is read
            // before the close.
            openOffWindowThread(rs, sql, *m_connection, CursorType::ForwardOnly);
            rs.close();
        },
        [&](int32_t number, const std::string& description) {
            m_calledOff = m_calledOff || number == vb::err::UserInterrupt;
            m_lastError = description;
            foundation::LogActivity("Error occurred verifying table mappings. " + description, 0);
        });
}

void DBSourceConn::DestroyConnection()
{
    // Close errors are trapped and dropped, so the reset always follows.
    CloseConnection();
    m_connection.reset();
}

void DBSourceConn::CloseConnection()
{
    if (m_connection) {
        vb::trap([&] { m_connection->close(); }, [](int32_t, const std::string&) {});
    }
}

bool TableExistsInDB(platform::db::Connection& cnn, const std::string& strTableName)
{
    return vb::trap(
        [&] {
            platform::db::Recordset rs;
            // Any error, such as a missing table or a refused permission, makes this return false.
            // The count itself is never read.
            rs.open("SELECT COUNT(*) FROM " + strTableName, cnn, CursorType::ForwardOnly, LockType::ReadOnly);
        },
        [](int32_t, const std::string&) {});
}

} // namespace setup
