#pragma once

// Enumerations shared by Connection, Recordset and Command. Values follow the ADO constants the
// callers were written against, so a stored number still means the same thing.

namespace platform::db {

enum class ObjectState
{
    Closed = 0,
    Open = 1,
};

enum class CursorLocation
{
    UseServer = 2,
    UseClient = 3,
};

enum class CursorType
{
    ForwardOnly = 0,
    Keyset = 1,  // served as Static: every row is fetched
    Dynamic = 2, // served as Static
    Static = 3,
};

enum class LockType
{
    ReadOnly = 1,
    Pessimistic = 2, // served as Optimistic
    Optimistic = 3,
    BatchOptimistic = 4, // served as Optimistic
};

enum class CommandType
{
    Text = 1,
    StoredProc = 4,
};

enum class DataType
{
    Boolean,
    Integer, // 32-bit (adInteger)
    BigInt,
    Double,
    Decimal,
    Date,     // date and time, bound rounded to the whole second
    VarChar,  // text, size in characters
    VarWChar, // Unicode text, size in characters
    LongVarWChar,
    LongVarBinary,
};

enum class ParameterDirection
{
    Input = 1,
    Output = 2,
    InputOutput = 3,
};

enum class EditMode
{
    None = 0,
    InProgress = 1,
    Add = 2,
};

} // namespace platform::db
