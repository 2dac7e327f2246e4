#pragma once

// Rows of a query. Read-only, all rows fetched (the client cursor every caller uses):
//
//   platform::db::Recordset rs;
//   rs.open("select filename, directory from facility", cnn, CursorType::Static, LockType::ReadOnly);
//   for (; !rs.eof(); rs.moveNext()) { use(rs.field("FileName").value()); } // names case-insensitive
//   rs.close();
//
// With bound values instead of pasted text:
//   rs.open("select * from FILES where DIRNAME = ? and FILENAME = ?", cnn, {dir, file},
//           CursorType::Static, LockType::Optimistic);
//
// Updatable (any lock but ReadOnly; the query must read one base table):
//   if (rs.eof()) rs.addNew();
//   rs.field("LASTRUN") = vb::Variant(lastRun);
//   rs.update(); // INSERT or UPDATE ... WHERE <primary key>; an auto-increment key is read back
//
// A forward-only read-only record set on a server-side cursor location streams its rows
// (recordCount() is -1); everything else is fetched at open. close() drops a pending edit.
// A value reference stays valid until the next move, edit or close.

#include "foundation/vb/Variant.h"
#include "platform/db/DbTypes.h"
#include "platform/db/Field.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

class Connection;

class Recordset
{
  public:
    Recordset();
    ~Recordset(); // closes; a pending edit is dropped
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    // Defaults to the connection's location when not set.
    void setCursorLocation(CursorLocation location);

    // Throws DbError. A statement with parameters is prepared once per connection and reused.
    void open(const std::string& sql,
              Connection& cnn,
              CursorType cursor = CursorType::ForwardOnly,
              LockType lock = LockType::ReadOnly);
    void open(const std::string& sql,
              Connection& cnn,
              const std::vector<vb::Variant>& parameters,
              CursorType cursor = CursorType::ForwardOnly,
              LockType lock = LockType::ReadOnly);
    void close(); // closing a closed record set does nothing
    ObjectState state() const;

    bool eof() const;
    bool bof() const;
    long recordCount() const; // -1 for a streaming record set
    void moveFirst();         // raises on a streaming record set past its first row
    void moveNext();          // an edit in progress is saved first

    size_t fieldCount() const;
    Field field(size_t index);          // raises 3265 out of range
    Field field(std::string_view name); // case-insensitive; raises 3265 when unknown
    const vb::Variant& value(size_t index) const;
    const vb::Variant& value(std::string_view name) const;
    const FieldInfo& fieldInfo(size_t index) const;

    // Editing (updatable record sets only; raise 3251 otherwise).
    void addNew();
    void update();       // writes the pending edit; nothing pending does nothing
    void cancelUpdate(); // drops the pending edit (an added row disappears)
    void deleteRecord(); // deletes the current row in the database and from the set
    EditMode editMode() const;

  private:
    std::unique_ptr<odbc::RecordsetImpl> m_impl;
};

} // namespace platform::db
