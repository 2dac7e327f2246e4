#pragma once

// One column of a record set's current row: rs.field("LastRun").value(), rs.field(0).setValue(...).
// Values are vb::Variant: Null, Boolean, Integer, Long, Double, Decimal, Date, String, or bytes
// (platform::db::ByteArray, see ByteArray.h).

#include "foundation/vb/Variant.h"

#include <string>

namespace platform::db {

class Recordset;
namespace odbc {
class RecordsetImpl;
}

struct FieldInfo
{
    std::string name;
    int16_t sqlType = 0; // the driver's SQL type code
    int64_t size = 0;    // column size in characters or bytes
    int16_t decimalDigits = 0;
    bool nullable = true;
    bool autoIncrement = false;
    bool unsignedType = false;
    std::string baseTable;  // "" when the driver does not tell
    std::string baseColumn; // "" when the driver does not tell
    std::string catalog;
};

class Field
{
  public:
    const std::string& name() const;
    const FieldInfo& info() const;
    const vb::Variant& value() const; // raises 3021 when the record set is at BOF or EOF
    // Assigns the current row's value; starts an edit on an updatable record set (raises 3251 on a
    // read-only one). Written to the database by Recordset::update().
    void setValue(vb::Variant value);
    Field& operator=(vb::Variant value)
    {
        setValue(std::move(value));
        return *this;
    }

  private:
    friend class Recordset;
    Field(odbc::RecordsetImpl& rs, size_t index)
        : m_rs(&rs)
        , m_index(index)
    {
    }

    odbc::RecordsetImpl* m_rs;
    size_t m_index;
};

} // namespace platform::db
