#include "import/SourceEngines.h"

namespace importing {

void installSourceEngine() {}

} // namespace importing
