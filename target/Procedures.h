#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/vb/Variant.h"
#include "platform/db/Command.h"
#include "platform/db/DbTypes.h"

namespace platform::db {
class Connection;
}

// Small helpers shared by the target's table wrappers: building stored-procedure commands and reading
// their outputs and columns.
namespace target::procedures {

struct ParamSpec
{
    const char* name;
    platform::db::DataType type;
    platform::db::ParameterDirection direction = platform::db::ParameterDirection::Input;
    int32_t size = 0;
};

constexpr auto Date = platform::db::DataType::Date;
constexpr auto Integer = platform::db::DataType::Integer;
constexpr auto Double = platform::db::DataType::Double;
constexpr auto VarChar = platform::db::DataType::VarChar;
constexpr auto VarWChar = platform::db::DataType::VarWChar;
constexpr auto In = platform::db::ParameterDirection::Input;
constexpr auto Out = platform::db::ParameterDirection::Output;

// A stored-procedure command on the connection with its parameters in the given order; prepared by the
// layer on its first execution.
platform::db::Command make(platform::db::Connection& cnn, std::string name, std::initializer_list<ParamSpec> params);

// Output readers. A NULL number reads as 0, a NULL text as "" (texts trimmed of blanks), a NULL date as
// the zero date.
double numberOrZero(const vb::Variant& v);
int32_t integerOrZero(const vb::Variant& v);
std::string trimmedText(const vb::Variant& v);
vb::VbDate dateOrZero(const vb::Variant& v);
// Raises 94 (Invalid use of Null) for NULL.
vb::VbDate requiredDate(const vb::Variant& v);

// Optional outputs: read by the rules above into *to, only when the caller passed a place for it.
void readOptional(std::string* to, const vb::Variant& v);
void readOptional(vb::VbDate* to, const vb::Variant& v);
void readOptional(int32_t* to, const vb::Variant& v);

} // namespace target::procedures
