/*
 * Builds stored-procedure commands from parameter lists and converts their output variants into
 * plain values. NULL and Empty become zero values, so callers need no null checks.
 */
#include "target/Procedures.h"

#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"

namespace target::procedures {

// Parameters are created in list order, so a parameter's index is its position in params. Size
// stays 0 unless an entry gives one, as the Date, Integer and Double entries do not.
platform::db::Command make(platform::db::Connection& cnn, std::string name, std::initializer_list<ParamSpec> params)
{
    platform::db::Command cmd;
    cmd.setActiveConnection(cnn);
    cmd.setCommandType(platform::db::CommandType::StoredProc);
    cmd.setCommandText(std::move(name));
    for (const ParamSpec& p : params) {
        cmd.createParameter(p.name, p.type, p.direction, p.size);
    }
    return cmd;
}

double numberOrZero(const vb::Variant& v)
{
    // Both NULL and Empty read as 0; anything else goes through CDbl and may raise on text that is
    // not a number.
    return v.isNull() || v.isEmpty() ? 0.0 : vb::CDbl(v);
}

int32_t integerOrZero(const vb::Variant& v)
{
    return v.isNull() || v.isEmpty() ? 0 : vb::CLng(v);
}

std::string trimmedText(const vb::Variant& v)
{
    return vb::Trim(vb::Concat(v));
}

vb::VbDate dateOrZero(const vb::Variant& v)
{
    return v.isNull() || v.isEmpty() ? vb::VbDate() : vb::CDate(v);
}

vb::VbDate requiredDate(const vb::Variant& v)
{
    // Only NULL is refused; an Empty variant passes on to CDate.
    if (v.isNull()) {
        vb::raiseError(vb::err::InvalidUseOfNull);
    }
    return vb::CDate(v);
}

// A null pointer means the caller did not ask for this output, so the value is not converted at
// all.
void readOptional(std::string* to, const vb::Variant& v)
{
    if (to) {
        *to = trimmedText(v);
    }
}

void readOptional(vb::VbDate* to, const vb::Variant& v)
{
    if (to) {
        *to = dateOrZero(v);
    }
}

void readOptional(int32_t* to, const vb::Variant& v)
{
    if (to) {
        *to = integerOrZero(v);
    }
}

} // namespace target::procedures
