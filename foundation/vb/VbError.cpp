/*
 * Maps run-time error numbers to their standard descriptions, builds and throws VbError from them,
 * and turns errors escaping a callable into one call of a handler. raiseError never returns. trap
 * is the boundary where a thrown error becomes a handler call and a false result.
 */
#include "foundation/vb/VbError.h"

#include <new>
#include <stdexcept>

namespace vb
{

std::string standardDescription(int32_t number)
{
    switch (number) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 457: return "This key is already associated with an element of this collection";
    // Numbers without a case here, such as 18 or 1001, get an empty description, so VbError(n) for
    // them has an empty what().
    default: return "";
    }
}

VbError::VbError(int32_t n) : number(n), description(standardDescription(n)) {}

VbError::VbError(int32_t n, std::string d, std::string s) : number(n), description(std::move(d)), source(std::move(s))
{
}

void raiseError(int32_t number)
{
    throw VbError(number);
}

void raiseError(int32_t number, std::string description)
{
    throw VbError(number, std::move(description));
}

bool trap(CallableRef<void()> fn, CallableRef<void(int32_t, const std::string&)> onError)
{
    try {
        fn();
        return true;
    } catch (const VbError& e) {
        onError(e.number, e.description);
    } catch (const std::bad_alloc&) {
        onError(err::OutOfMemory, standardDescription(err::OutOfMemory));
    } catch (const std::out_of_range&) {
        onError(err::SubscriptOutOfRange, standardDescription(err::SubscriptOutOfRange));
    } catch (const std::exception& e) {
        onError(err::InvalidProcedureCall, e.what());
    }
    return false;
}

} // namespace vb
