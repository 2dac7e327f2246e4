#include "platform/db/DbError.h"

namespace platform::db {

DbError::DbError(std::string op, std::string state, int32_t native, const std::string& driverText)
    : vb::VbError(vb::err::Provider, describe(op, state, native, driverText))
    , operation(std::move(op))
    , sqlState(std::move(state))
    , nativeError(native)
{
}

DbError::DbError(std::string op, const std::string& text)
    : vb::VbError(vb::err::Provider, text + " (" + op + ")")
    , operation(std::move(op))
{
}

std::string DbError::describe(const std::string& operation,
                              const std::string& sqlState,
                              int32_t nativeError,
                              const std::string& driverText)
{
    return driverText + " (SQLSTATE " + sqlState + ", native error " + std::to_string(nativeError) + "; " + operation +
           ")";
}

} // namespace platform::db
