/*
 * Keeps one guard for the whole process in a function-local static; while it is empty, runMayGoOn
 * returns true.
 */
#include "import/RunGuard.h"

#include <utility>

namespace importing {
namespace {

std::function<bool()>& installedGuard()
{
    static std::function<bool()> guard;
    return guard;
}

} // namespace

void setRunGuard(std::function<bool()> guard)
{
    installedGuard() = std::move(guard);
}

bool runMayGoOn()
{
    return !installedGuard() || installedGuard()();
}

} // namespace importing
