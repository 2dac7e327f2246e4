/*
 * Keeps one process-wide set of run-window factories, which setRunWindowFactories replaces whole
 * and runWindowFactories returns.
 */
#include "import/RunWindows.h"

namespace importing {
namespace {
RunWindowFactories g_factories;
}

void setRunWindowFactories(RunWindowFactories factories)
{
    g_factories = std::move(factories);
}

const RunWindowFactories& runWindowFactories()
{
    return g_factories;
}

} // namespace importing
