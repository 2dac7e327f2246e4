/*
 * Recordset and Field are thin handles over one odbc::RecordsetImpl, which holds the cursor, the
 * rows and any pending edit; each public call here forwards to it. A Field stores only a pointer
 * to that impl and a column index, so every read or write goes through the impl's current row. A
 * Field is therefore usable only while the Recordset that made it still owns the same impl; moving
 * the Recordset moves the unique_ptr and leaves the source with none.
 */
#include "platform/db/Recordset.h"

#include "platform/db/Connection.h"
#include "platform/db/odbc/RecordsetImpl.h"

namespace platform::db {

// The impl exists from construction, so the forwarding calls below dereference m_impl without a
// check; only a moved-from Recordset lacks one.
Recordset::Recordset()
    : m_impl(std::make_unique<odbc::RecordsetImpl>())
{
}
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

void Recordset::setCursorLocation(CursorLocation location)
{
    m_impl->cursorLocation = location;
}

void Recordset::open(const std::string& sql, Connection& cnn, CursorType cursor, LockType lock)
{
    // nullptr means no parameter list at all, as opposed to the other overload, which always
    // passes the address of a vector, possibly an empty one.
    m_impl->open(sql, cnn.impl(), nullptr, cursor, lock);
}

void Recordset::open(const std::string& sql,
                     Connection& cnn,
                     const std::vector<vb::Variant>& parameters,
                     CursorType cursor,
                     LockType lock)
{
    m_impl->open(sql, cnn.impl(), &parameters, cursor, lock);
}

void Recordset::close()
{
    m_impl->close();
}

ObjectState Recordset::state() const
{
    return m_impl->isOpen() ? ObjectState::Open : ObjectState::Closed;
}

bool Recordset::eof() const
{
    return m_impl->eof();
}

bool Recordset::bof() const
{
    return m_impl->bof();
}

long Recordset::recordCount() const
{
    return m_impl->recordCount();
}

void Recordset::moveFirst()
{
    m_impl->moveFirst();
}

void Recordset::moveNext()
{
    m_impl->moveNext();
}

size_t Recordset::fieldCount() const
{
    return m_impl->fieldCount();
}

Field Recordset::field(size_t index)
{
    // Checked here because Field keeps the index unchecked and every later access uses it; the
    // by-name overload gets a checked index from indexOf, which raises 3265 for an unknown name.
    m_impl->checkIndex(index, "Recordset::field");
    return Field(*m_impl, index);
}

Field Recordset::field(std::string_view name)
{
    return Field(*m_impl, m_impl->indexOf(name));
}

const vb::Variant& Recordset::value(size_t index) const
{
    return m_impl->value(index);
}

const vb::Variant& Recordset::value(std::string_view name) const
{
    return m_impl->value(m_impl->indexOf(name));
}

const FieldInfo& Recordset::fieldInfo(size_t index) const
{
    return m_impl->info(index);
}

void Recordset::addNew()
{
    m_impl->addNew();
}

void Recordset::update()
{
    m_impl->update();
}

void Recordset::cancelUpdate()
{
    m_impl->cancelUpdate();
}

void Recordset::deleteRecord()
{
    m_impl->deleteRecord();
}

EditMode Recordset::editMode() const
{
    return m_impl->editMode();
}

const std::string& Field::name() const
{
    return m_rs->info(m_index).name;
}

const FieldInfo& Field::info() const
{
    return m_rs->info(m_index);
}

const vb::Variant& Field::value() const
{
    return m_rs->value(m_index);
}

// Passed to the impl, which applies the edit rules: starting an edit, or refusing on a read-only
// set.
void Field::setValue(vb::Variant value)
{
    m_rs->setValue(m_index, std::move(value));
}

} // namespace platform::db
