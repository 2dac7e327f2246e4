/*
 * Wraps the ODBC calls this layer repeats: making an environment handle, reading a handle's
 * diagnostic records into ProviderError entries, building a DbError from them, and converting text
 * between the program's UTF-8 and the driver's UTF-16 SQLWCHAR. readDiagnostics feeds makeError,
 * which keeps only the first record, and the two converters surround every wide ODBC call.
 */
#include "platform/db/odbc/Odbc.h"

#include "foundation/vb/Text.h"

#include <algorithm>

namespace platform::db::odbc {

UniqueHandle newEnvironment()
{
    SQLHENV handle = SQL_NULL_HENV;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
        throw DbError("SQLAllocHandle", "cannot create the ODBC environment");
    }
    // Owned from here on, so the handle is freed on every later path; the ODBC 3 version is
    // declared before any connection handle is made on it, and its result is not checked.
    UniqueHandle env(handle, HandleFree{SQL_HANDLE_ENV});
    SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
}

std::vector<ProviderError> readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& operation)
{
    constexpr SQLSMALLINT MaxRecords = 32;
    std::vector<ProviderError> records;
    // A null handle has no records, and makeError then falls back to the return code.
    if (!handle) {
        return records;
    }
    // Records are numbered from 1; the loop stops at the first call that fails, which is how the
    // end of the records shows.
    for (SQLSMALLINT i = 1; i <= MaxRecords; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(
            type, handle, i, state, &native, message, static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!succeeded(rc)) {
            break;
        }
        // length is the whole message's length and may exceed the buffer: a 1500-unit message is
        // cut to 1023 units, the last one holding the terminator.
        const size_t units = std::min<size_t>(length, std::size(message) - 1);
        ProviderError e;
        e.sqlState = toUtf8(state, 5);
        e.nativeError = native;
        e.driverText = toUtf8(message, units);
        e.description = DbError::describe(operation, e.sqlState, e.nativeError, e.driverText);
        records.push_back(std::move(e));
    }
    return records;
}

DbError makeError(const std::vector<ProviderError>& records, SQLRETURN rc, const std::string& operation)
{
    if (records.empty()) {
        // HY000 is the general-error state, used when the driver left no record to name one.
        return DbError(operation, "HY000", 0, "the driver failed with return code " + std::to_string(rc));
    }
    const ProviderError& first = records.front();
    return DbError(operation, first.sqlState, first.nativeError, first.driverText);
}

std::u16string toUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = vb::nextCodePoint(s, i);
        // A code point above the BMP becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const SQLWCHAR* text, size_t units)
{
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char32_t cp = text[i];
        // A high surrogate joins the low one after it; a surrogate without its partner becomes
        // U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        vb::appendUtf8(out, cp);
    }
    return out;
}

} // namespace platform::db::odbc
