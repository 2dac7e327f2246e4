#include "platform/db/DbError.h"

#include <exception>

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

DbError::DbError(int32_t number, std::string op, const std::string& text)
    : DbError(std::move(op), text)
{
    this->number = number;
}

DbError DbError::itemNotFound(std::string operation, std::string_view name)
{
    std::string text = "Item cannot be found in the collection corresponding to the requested name or ordinal";
    text += name.empty() ? "." : ": " + std::string(name);
    return DbError(3265, std::move(operation), text);
}

DbError DbError::objectClosed(std::string operation)
{
    return DbError(3704, std::move(operation), "Operation is not allowed when the object is closed.");
}

DbError DbError::objectOpen(std::string operation)
{
    return DbError(3705, std::move(operation), "Operation is not allowed when the object is open.");
}

std::string DbError::describe(const std::string& operation,
                              const std::string& sqlState,
                              int32_t nativeError,
                              const std::string& driverText)
{
    return driverText + " (SQLSTATE " + sqlState + ", native error " + std::to_string(nativeError) + "; " + operation +
           ")";
}

bool answeredByServer(const StatementError& error)
{
    const std::string_view sqlState = error.sqlState;
    if (sqlState.size() != 5) {
        return false;
    }
    const std::string_view sqlClass = sqlState.substr(0, 2);
    // Drivers pass the server's own errors that have no state of their own on as HY000, and with them
    // a lock wait given up (its next try may pass) and the client library's own errors (2000 to 2999).
    if (sqlClass == "HY") {
        constexpr int32_t LockWaitTimeout = 1205;
        const bool clientLibrary = error.nativeError >= 2000 && error.nativeError <= 2999;
        return sqlState == "HY000" && error.nativeError != LockWaitTimeout && !clientLibrary;
    }
    return sqlClass != "08" && sqlClass != "40" && sqlClass != "IM" && sqlState != "70100";
}

StatementError handledStatementError()
{
    const std::exception_ptr handled = std::current_exception();
    if (!handled) {
        return {};
    }
    try {
        std::rethrow_exception(handled);
    } catch (const DbError& e) {
        return {e.sqlState, e.nativeError};
    } catch (const std::exception&) {
    }
    return {};
}

bool ranPastCommandTimeout(const ProviderError& error)
{
    constexpr int32_t MariaDbStatementTimeExceeded = 1969;
    constexpr int32_t MySqlStatementTimeExceeded = 3024;
    return error.sqlState == "HYT00" || error.nativeError == MariaDbStatementTimeExceeded ||
           error.nativeError == MySqlStatementTimeExceeded;
}

} // namespace platform::db
