/*
 * Walks the import table of a loaded 32-bit module and lets a caller redirect single entries.
 * for_each_import hands out each named import with the address of its slot, and point_import_at
 * writes a new target into such a slot.
 */
#include "player/validator/probes/import_table.h"

namespace validate {

// The module handle is the address it is loaded at, and the offsets in its headers count from
// there.
void for_each_import(HMODULE module, const std::function<void(const char* name, const char* library, void** slot)>& each) {
  if (module == nullptr) return;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
       ++d) {
    // The loader overwrites the FirstThunk array with addresses, so names are read from the other
    // array; index i is the same import in both.
    if (d->OriginalFirstThunk == 0) continue;  // no names left to read
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
    auto** table = reinterpret_cast<void**>(const_cast<unsigned char*>(base) + d->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
      // An import by ordinal has no name to match.
      if ((names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) != 0) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      each(reinterpret_cast<const char*>(by_name->Name), reinterpret_cast<const char*>(base + d->Name), &table[i]);
    }
  }
}

// Changes only this module's calls through the slot; a pointer it fetched earlier keeps the old
// target. False means nothing was written.
bool point_import_at(void** slot, void* target) {
  DWORD protection;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) return false;
  *slot = target;
  // The old protection is put back; the call needs a valid place for the previous value, so the
  // same variable serves again.
  VirtualProtect(slot, sizeof(void*), protection, &protection);
  return true;
}

}  // namespace validate
