#pragma once

// A parameter of a Command: created in the procedure's order, set before execute(), read after.
//   cmd.createParameter("varid_5", DataType::Integer, ParameterDirection::Output);
//   ...; cmd.execute(); if (cmd.parameter(4).value().isNull()) { /* no row */ }

#include "foundation/vb/Variant.h"
#include "platform/db/DbTypes.h"

#include <cstdint>
#include <string>

namespace platform::db {

class Parameter
{
  public:
    Parameter(std::string name,
              DataType type,
              ParameterDirection direction,
              int32_t size = 0,
              vb::Variant value = vb::Variant(vb::Null))
        : m_name(std::move(name))
        , m_type(type)
        , m_direction(direction)
        , m_size(size)
        , m_value(std::move(value))
    {
    }

    const std::string& name() const { return m_name; }
    DataType type() const { return m_type; }
    ParameterDirection direction() const { return m_direction; }
    int32_t size() const { return m_size; } // characters for texts, bytes for binaries
    const vb::Variant& value() const { return m_value; }
    void setValue(vb::Variant value) { m_value = std::move(value); }
    Parameter& operator=(vb::Variant value)
    {
        m_value = std::move(value);
        return *this;
    }

  private:
    std::string m_name;
    DataType m_type;
    ParameterDirection m_direction;
    int32_t m_size;
    vb::Variant m_value;
};

} // namespace platform::db
