/*
 * Runs a query on a connection and gives its rows one at a time, writing edits back as single-row
 * SQL. open picks one of two modes. Streaming (read-only, forward-only, server cursor) keeps its
 * own Statement and fetches a row per move. Buffered reads every row into memory and closes the
 * cursor. In buffered mode a position indexes the rows: setValue and addNew snapshot the row and
 * flag changed columns, and update, cancelUpdate or deleteRecord turn that state into INSERT,
 * UPDATE or DELETE statements built by the row writer. Moving while an edit is pending saves it
 * first.
 */
#include "platform/db/odbc/RecordsetImpl.h"

#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Names.h"
#include "platform/db/odbc/RowWriter.h"
#include "platform/db/odbc/Statement.h"

#include <algorithm>

namespace platform::db::odbc {
namespace {

constexpr int32_t ErrBofOrEof = 3021;
constexpr int32_t ErrNotSupported = 3251;

long execute(ConnectionImpl& cnn, const RowStatement& row)
{
    // Returns the count reported for the statement; update and deleteRecord treat 0 as a row that
    // could not be found.
    return cnn.executeCached(row.sql, row.parameters);
}

// The fields of a record set never opened: one empty list shared by all, as a record set is made per query.
const std::shared_ptr<const std::vector<FieldInfo>>& noFields()
{
    // Keeps fieldCount and the field loops valid before open, with no null check on m_fields
    // anywhere.
    static const auto none = std::make_shared<const std::vector<FieldInfo>>();
    return none;
}

} // namespace

RecordsetImpl::RecordsetImpl()
    : m_fields(noFields())
{
}

RecordsetImpl::~RecordsetImpl()
{
    // Closing drops any pending edit without writing it.
    close();
}

void RecordsetImpl::open(const std::string& sql,
                         const std::shared_ptr<ConnectionImpl>& cnn,
                         const std::vector<vb::Variant>* parameters,
                         CursorType cursor,
                         LockType lock)
{
    // Reopening an open record set is refused; close must come first.
    if (m_open) {
        throw DbError::objectOpen("Recordset::open");
    }
    // Checked before any member changes, so a closed connection leaves this record set as it was.
    cnn->dbc("Recordset::open"); // raises when closed
    // The record set's own setting wins; when unset, the connection's applies.
    const CursorLocation location = cursorLocation.value_or(cnn->cursorLocation);
    m_cnn = cnn;
    m_sql = sql;
    m_updatable = lock != LockType::ReadOnly;
    // Only this combination streams. A lock other than ReadOnly, another cursor type or a client
    // cursor reads every row, so rows can be revisited and edited.
    m_streaming = !m_updatable && cursor == CursorType::ForwardOnly && location == CursorLocation::UseServer;
    m_rows.clear();
    m_position = 0;
    m_skipNextMove = false;
    m_mode = EditMode::None;
    m_table.reset();

    const bool hasParameters = parameters && !parameters->empty();
    Statement* statement = nullptr;
    std::unique_ptr<Statement> own;
    // A streamed statement must outlive open as m_stream, so it is always owned here. Buffered
    // reads with parameters reuse the connection's cached statement, whose cursor is closed before
    // open returns.
    if (hasParameters && !m_streaming) {
        statement = &cnn->cachedStatement(sql);
    } else {
        own = std::make_unique<Statement>(*cnn);
        statement = own.get();
        if (hasParameters) {
            statement->prepare(sql);
        }
    }
    if (hasParameters) {
        statement->setParameters(*parameters);
        statement->execute();
    } else {
        statement->executeDirect(sql);
    }
    // Skips results that carry no columns, such as counts from statements ahead of the SELECT in a
    // batch, until a row set appears or no result is left.
    while (statement->columnCount() == 0 && statement->nextResult()) {
    }
    m_fields = statement->columns(m_updatable);
    if (m_streaming) {
        m_stream = std::move(own);
        m_streamRow = 0;
        m_open = true;
        // Loads the first row at once, so eof is already true for an empty result before any move.
        fetchStreamRow();
        return;
    }
    readAll(*statement);
    // All rows are in memory, so the cursor is closed now; a cached statement is then free for its
    // next query.
    statement->closeCursor();
    m_open = true;
}

void RecordsetImpl::readAll(Statement& statement)
{
    // With no columns (the statement gave no row set) nothing is fetched and the set stays empty.
    const auto columns = static_cast<SQLUSMALLINT>(m_fields->size());
    while (columns && statement.fetch()) {
        std::vector<vb::Variant> row;
        row.reserve(columns);
        // ODBC columns count from 1, while m_fields counts from 0.
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            row.push_back(statement.column(c, (*m_fields)[c - 1]));
        }
        m_rows.push_back(std::move(row));
    }
}

void RecordsetImpl::fetchStreamRow()
{
    // The previous row's values are discarded on each fetch; at the end the cursor is closed and
    // m_current stays empty.
    m_streamEof = !m_stream->fetch();
    m_current.clear();
    if (m_streamEof) {
        m_stream->closeCursor();
        return;
    }
    for (SQLUSMALLINT c = 1; c <= m_fields->size(); ++c) {
        m_current.push_back(m_stream->column(c, (*m_fields)[c - 1]));
    }
}

void RecordsetImpl::close() noexcept
{
    if (!m_open) {
        return;
    }
    m_mode = EditMode::None; // a pending edit is dropped, as the callers expect
    m_stream.reset();
    m_rows.clear();
    m_current.clear();
    m_table.reset();
    m_open = false;
    m_cnn.reset();
}

void RecordsetImpl::checkOpen(const char* operation) const
{
    if (!m_open) {
        throw DbError::objectClosed(operation);
    }
}

void RecordsetImpl::checkUpdatable(const char* operation) const
{
    checkOpen(operation);
    if (!m_updatable) {
        throw DbError(
            ErrNotSupported,
            operation,
            "Current Recordset does not support updating. This may be a limitation of the provider, or of the "
            "selected locktype.");
    }
}

void RecordsetImpl::checkCurrent(const char* operation) const
{
    // eof and bof check that the set is open, so a closed set raises the closed error rather than
    // this one.
    if (eof() || bof()) {
        throw DbError(
            ErrBofOrEof,
            operation,
            "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
            "current record.");
    }
}

bool RecordsetImpl::eof() const
{
    checkOpen("Recordset::eof");
    // Buffered EOF means the position is one past the last row, e.g. 3 rows at position 3.
    return m_streaming ? m_streamEof : m_position >= m_rows.size();
}

bool RecordsetImpl::bof() const
{
    checkOpen("Recordset::bof");
    // The position never goes before the first row, so buffered BOF is true only for an empty set;
    // streamed BOF is true only when the first fetch found nothing.
    return m_streaming ? (m_streamEof && m_streamRow == 0) : m_rows.empty();
}

long RecordsetImpl::recordCount() const
{
    checkOpen("Recordset::recordCount");
    // A streamed set does not know its size, so it reports -1.
    return m_streaming ? -1 : static_cast<long>(m_rows.size());
}

void RecordsetImpl::moveFirst()
{
    checkOpen("Recordset::moveFirst");
    // A pending edit is saved before moving; if the save raises, the position is unchanged.
    if (m_mode != EditMode::None) {
        update();
    }
    if (m_streaming) {
        // Only staying on the first row is allowed: once moveNext has run, earlier streamed rows
        // are gone.
        if (m_streamRow != 0) {
            throw DbError(ErrNotSupported, "Recordset::moveFirst", "a forward-only record set cannot move back");
        }
        return;
    }
    m_position = 0;
    m_skipNextMove = false;
}

void RecordsetImpl::moveNext()
{
    checkOpen("Recordset::moveNext");
    if (m_mode != EditMode::None) {
        update();
    }
    // Moving past EOF is an error, not a no-op.
    if (eof()) {
        throw DbError(ErrBofOrEof, "Recordset::moveNext", "Either BOF or EOF is True.");
    }
    if (m_streaming) {
        ++m_streamRow;
        fetchStreamRow();
        return;
    }
    // After deleteRecord the following row has slid into the deleted row's index, so this move
    // only clears the flag. Example: rows A, B, C on B; the delete leaves A, C with C current, and
    // this moveNext stays on C.
    if (m_skipNextMove) {
        m_skipNextMove = false;
        return;
    }
    ++m_position;
}

size_t RecordsetImpl::indexOf(std::string_view name) const
{
    checkOpen("Recordset::field");
    // A linear search: record sets have a handful of columns, and most callers read by position.
    const std::vector<FieldInfo>& fields = *m_fields;
    // When names repeat, the first matching field wins.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo& f) { return sameName(f.name, name); });
    if (it == fields.end()) {
        throw DbError::itemNotFound("Recordset::field", name);
    }
    return static_cast<size_t>(it - fields.begin());
}

void RecordsetImpl::checkIndex(size_t index, const char* operation) const
{
    checkOpen(operation);
    // Any index at or past the field count raises item not found.
    if (index >= m_fields->size()) {
        throw DbError::itemNotFound(operation);
    }
}

const FieldInfo& RecordsetImpl::info(size_t index) const
{
    checkIndex(index, "Recordset::fieldInfo");
    return (*m_fields)[index];
}

const vb::Variant& RecordsetImpl::value(size_t index) const
{
    checkIndex(index, "Recordset::value");
    checkCurrent("Recordset::value");
    // A streamed set holds only the fetched row, so the index picks from m_current.
    return m_streaming ? m_current[index] : m_rows[m_position][index];
}

void RecordsetImpl::setValue(size_t index, vb::Variant value)
{
    // An updatable set never streams, so m_rows and m_position are valid below.
    checkUpdatable("Field::setValue");
    checkIndex(index, "Field::setValue");
    checkCurrent("Field::setValue");
    // Only the first change of an edit snapshots the row as read; later changes keep that
    // snapshot, which update's WHERE uses to find the row.
    if (m_mode == EditMode::None) {
        m_original = m_rows[m_position];
        m_changed.assign(m_fields->size(), false);
        m_mode = EditMode::InProgress;
    }
    m_rows[m_position][index] = std::move(value);
    m_changed[index] = true;
}

const TableInfo& RecordsetImpl::table()
{
    if (!m_table) {
        // Resolved on the first write and kept until close or the next open; resolving may query
        // the driver for the primary key.
        m_table = std::make_unique<TableInfo>(resolveTable(*m_cnn, m_sql, *m_fields));
    }
    return *m_table;
}

void RecordsetImpl::addNew()
{
    checkUpdatable("Recordset::addNew");
    // Saves a pending edit first, so at most one row is ever pending.
    if (m_mode != EditMode::None) {
        update();
    }
    // Kept so cancelUpdate can return to the row that was current.
    m_positionBeforeAdd = m_position;
    // The new row starts all Null and becomes current at the end of the set.
    m_rows.emplace_back(m_fields->size(), vb::Variant(vb::Null));
    m_position = m_rows.size() - 1;
    m_skipNextMove = false;
    m_original = m_rows.back();
    m_changed.assign(m_fields->size(), false);
    m_mode = EditMode::Add;
}

void RecordsetImpl::update()
{
    checkUpdatable("Recordset::update");
    if (m_mode == EditMode::None) {
        return;
    }
    const TableInfo& t = table();
    // On MySQL a keyless UPDATE or DELETE is limited to one row.
    const bool limitOne = m_cnn->family() == DriverFamily::MySql;
    std::vector<vb::Variant>& row = m_rows[m_position];
    if (m_mode == EditMode::Add) {
        execute(*m_cnn, insertStatement(t, row, m_changed));
        // When the caller left the auto-increment column unset, the server's assigned value is
        // read back into the row, e.g. inserting only a name fills the id column.
        if (t.autoIncrement && !m_changed[*t.autoIncrement]) {
            row[*t.autoIncrement] = lastInsertId(*m_cnn);
        }
    } else {
        const RowStatement statement = updateStatement(t, *m_fields, row, m_original, m_changed, limitOne);
        // An empty statement means no mapped column changed, so nothing runs; a count of 0 means
        // no row matched the original values.
        if (!statement.sql.empty() && execute(*m_cnn, statement) == 0) {
            throw DbError(
                vb::err::Provider,
                "Recordset::update",
                "Row cannot be located for updating. Some values may have been changed since it was last read.");
        }
    }
    // Cleared only after success, so a failed write keeps the edit pending with the row as edited.
    m_mode = EditMode::None;
}

void RecordsetImpl::cancelUpdate()
{
    checkUpdatable("Recordset::cancelUpdate");
    // Example: 3 rows on position 1; addNew makes 4 rows on 3; cancelling removes the new row and
    // returns to 1. The min keeps the position within the rows.
    if (m_mode == EditMode::Add) {
        m_rows.pop_back();
        m_position = std::min(m_positionBeforeAdd, m_rows.size());
    } else if (m_mode == EditMode::InProgress) {
        // Restores the snapshot taken at the first setValue.
        m_rows[m_position] = m_original;
    }
    m_mode = EditMode::None;
}

void RecordsetImpl::deleteRecord()
{
    checkUpdatable("Recordset::deleteRecord");
    checkCurrent("Recordset::deleteRecord");
    // A row not yet inserted needs only discarding.
    if (m_mode == EditMode::Add) {
        cancelUpdate();
        return;
    }
    // An edited row is matched by its values as read, not the edited ones.
    const std::vector<vb::Variant>& original = m_mode == EditMode::InProgress ? m_original : m_rows[m_position];
    const bool limitOne = m_cnn->family() == DriverFamily::MySql;
    if (execute(*m_cnn, deleteStatement(table(), *m_fields, original, limitOne)) == 0) {
        throw DbError(vb::err::Provider,
                      "Recordset::deleteRecord",
                      "Row cannot be located for updating. Some values may have been changed since it was last read.");
    }
    m_mode = EditMode::None;
    // The next row now sits at m_position; when the last row was deleted the position is one past
    // the end, which is EOF.
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(m_position));
    m_skipNextMove = true;
}

} // namespace platform::db::odbc
