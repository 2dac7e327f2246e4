#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbDecimal.h"

namespace vb {

// Base of objects a Variant can hold (hash table entries, JSON dictionaries and collections, records).
class VbObject
{
  public:
    virtual ~VbObject() = default;
};

enum class VarType
{
    Empty,
    Null,
    Boolean,
    Integer, // 16-bit
    Long,    // 32-bit
    Double,
    Decimal,
    Date,
    String,
    Object
};

struct NullT
{
};
inline constexpr NullT Null{};

class Variant
{
  public:
    Variant() = default; // Empty
    Variant(NullT)
        : m_v(NullT{})
    {
    }
    Variant(bool b)
        : m_v(b)
    {
    }
    Variant(int16_t i)
        : m_v(i)
    {
    }
    Variant(int32_t i)
        : m_v(i)
    {
    }
    Variant(double d)
        : m_v(d)
    {
    }
    Variant(VbDecimal d)
        : m_v(d)
    {
    }
    Variant(VbDate d)
        : m_v(d)
    {
    }
    Variant(std::string s)
        : m_v(std::move(s))
    {
    }
    Variant(const char* s)
        : m_v(std::string(s))
    {
    }
    Variant(std::shared_ptr<VbObject> o)
        : m_v(std::move(o))
    {
    }

    VarType type() const { return static_cast<VarType>(m_v.index()); }
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isNumber() const; // Boolean, Integer, Long, Double, Decimal
    bool isString() const { return type() == VarType::String; }

    // Direct access; the caller has checked type().
    bool asBool() const { return std::get<bool>(m_v); }
    int16_t asInteger() const { return std::get<int16_t>(m_v); }
    int32_t asLong() const { return std::get<int32_t>(m_v); }
    double asDouble() const { return std::get<double>(m_v); }
    const VbDecimal& asDecimal() const { return std::get<VbDecimal>(m_v); }
    VbDate asDate() const { return std::get<VbDate>(m_v); }
    const std::string& asString() const { return std::get<std::string>(m_v); }
    const std::shared_ptr<VbObject>& asObject() const { return std::get<std::shared_ptr<VbObject>>(m_v); }

  private:
    std::variant<std::monostate,
                 NullT,
                 bool,
                 int16_t,
                 int32_t,
                 double,
                 VbDecimal,
                 VbDate,
                 std::string,
                 std::shared_ptr<VbObject>>
        m_v;
};

// Conversions with VB's semantics and error numbers (VbError).
std::string CStr(const Variant& v);    // Null raises 94
std::string Concat(const Variant& v);  // as CStr, but Null gives ""
double CDbl(const Variant& v);         // Empty 0, True -1, bad text 13, Null 94
int16_t CInt(const Variant& v);        // half to even, overflow 6
int32_t CLng(const Variant& v);        // half to even, overflow 6
VbDate CDate(const Variant& v);        // number = serial, text parsed month first, else 13
VbDecimal CDec(const Variant& v);      // numbers exactly, Double through 15 digits; bad text 13, Null 94
bool CBoolText(std::string_view text); // "TRUE"/"FALSE" any case, or a number (non-zero true); else 13
bool IsNumeric(const Variant& v);      // Empty true, Null false, Date false
bool IsDate(const Variant& v);

// Numeric comparison of two values as Doubles (-1, 0, 1); nothing when either side is Null, Empty,
// an object or text that is not numeric, so such a value never passes a filter.
std::optional<int> numericCompare(const Variant& a, const Variant& b);
bool numericEquals(const Variant& a, const Variant& b);

} // namespace vb
