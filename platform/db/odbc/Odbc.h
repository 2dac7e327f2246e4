#pragma once

// ODBC headers and small helpers shared by the implementation files of this layer only.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbError.h"

namespace platform::db::odbc {

struct HandleFree
{
    SQLSMALLINT type;
    void operator()(SQLHANDLE handle) const noexcept
    {
        if (handle) {
            SQLFreeHandle(type, handle);
        }
    }
};
using UniqueHandle = std::unique_ptr<void, HandleFree>;

// A new ODBC 3 environment, for one connection: the driver writes an environment's diagnostics without a
// lock, so connections that open at once on different threads (one called off and still ending, and the
// next) must not share one. Throws DbError when none can be made.
UniqueHandle newEnvironment();

// Every diagnostic record of a handle (at most a few dozen), formatted as the errors list holds them.
std::vector<ProviderError> readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& operation);

// A DbError built from the first record, or from the return code when the driver left none.
DbError makeError(const std::vector<ProviderError>& records, SQLRETURN rc, const std::string& operation);

inline bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// UTF-8 <-> UTF-16 (SQLWCHAR), through the runtime's UTF-8 codec; invalid bytes and lone surrogates
// become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(const SQLWCHAR* text, size_t units);
inline SQLWCHAR* wide(std::u16string& s)
{
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

} // namespace platform::db::odbc
