/*
 * Declares the record set's query state, its buffered rows or streamed statement, and the edit
 * state that the methods in RecordsetImpl.cpp share.
 */
#pragma once

#include "foundation/vb/Variant.h"
#include "platform/db/DbTypes.h"
#include "platform/db/Field.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::db::odbc {

class ConnectionImpl;
class Statement;
struct TableInfo;

class RecordsetImpl
{
  public:
    RecordsetImpl();
    ~RecordsetImpl();

    // When unset, open uses the connection's cursor location.
    std::optional<CursorLocation> cursorLocation;

    void open(const std::string& sql,
              const std::shared_ptr<ConnectionImpl>& cnn,
              const std::vector<vb::Variant>* parameters,
              CursorType cursor,
              LockType lock);
    void close() noexcept;
    bool isOpen() const { return m_open; }

    bool eof() const;
    bool bof() const;
    long recordCount() const;
    void moveFirst();
    void moveNext();

    size_t fieldCount() const { return m_fields->size(); }
    size_t indexOf(std::string_view name) const;                // raises 3265
    void checkIndex(size_t index, const char* operation) const; // raises 3265
    const FieldInfo& info(size_t index) const;
    const vb::Variant& value(size_t index) const;
    void setValue(size_t index, vb::Variant value);

    void addNew();
    void update();
    void cancelUpdate();
    void deleteRecord();
    EditMode editMode() const { return m_mode; }

  private:
    void checkOpen(const char* operation) const;
    void checkUpdatable(const char* operation) const;
    void checkCurrent(const char* operation) const;
    void readAll(Statement& statement);
    void fetchStreamRow();
    const TableInfo& table();

    std::shared_ptr<ConnectionImpl> m_cnn;
    bool m_open = false;
    bool m_updatable = false;
    bool m_streaming = false;
    std::string m_sql;
    // Never null: it starts as a shared empty list and is replaced by open.
    std::shared_ptr<const std::vector<FieldInfo>> m_fields;

    std::vector<std::vector<vb::Variant>> m_rows;
    // Index into m_rows; equal to m_rows.size() at EOF.
    size_t m_position = 0;
    bool m_skipNextMove = false; // after a delete the next row is already current

    std::unique_ptr<Statement> m_stream; // streaming only
    // The streamed row being read; empty at EOF.
    std::vector<vb::Variant> m_current;
    bool m_streamEof = true;
    // How many rows moveNext has passed; zero means still on the first row.
    long m_streamRow = 0;

    EditMode m_mode = EditMode::None;
    // The row as read when the edit began, used to locate it on the server.
    std::vector<vb::Variant> m_original;
    // One flag per field; only flagged columns are written.
    std::vector<bool> m_changed;
    // Position before addNew, restored by cancelUpdate.
    size_t m_positionBeforeAdd = 0;
    // Built on first use by table().
    std::unique_ptr<TableInfo> m_table;
};

} // namespace platform::db::odbc
