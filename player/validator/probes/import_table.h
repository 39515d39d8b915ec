#pragma once
// The entries of a loaded module's import table, by name: what the validator's counters and
// guards point elsewhere, so that only that module's own calls reach them.

#include <functional>

#include "foundation/platform_types.h"

namespace validate {

// Calls `each` with the name, the library and the table slot of every import of `module` that is
// imported by name.
void for_each_import(HMODULE module, const std::function<void(const char* name, const char* library, void** slot)>& each);

// Points `slot` at `target`; false when the page cannot be made writable.
bool point_import_at(void** slot, void* target);

}  // namespace validate
