#pragma once

namespace importing {

// Installs the source subsystem's value engine as the one the import engines create.
void installSourceEngine();

} // namespace importing
