#pragma once
// The component's own heap against no-access pages: the entries of its import table that name the
// C runtime's heap functions and operator new and delete (both compilers' names) are pointed at an
// allocator that puts every block at the end of pages of its own, right before a page that is
// never committed, so that a read or a write past the block faults in the call that makes it.
// Blocks are 16-byte aligned; the few bytes between a block's size and that alignment hold a
// pattern, checked when the block is freed. A freed block's pages stay reserved without access for
// a while, so that a use after free faults too. Blocks of the real heap (made before the guard,
// at load) go back to the real heap. The entries are never put back: a block made under the guard
// may be freed at unload. Only msvcrt.dll's entries and GCC's C++ runtime DLL's are guarded (the
// blocks of another C runtime could not be told from the real heap's).

#include <string>
#include <vector>

#include "foundation/platform_types.h"

namespace validate {

class guarded_heap {
 public:
  explicit guarded_heap(HMODULE component);
  guarded_heap(const guarded_heap&) = delete;
  guarded_heap& operator=(const guarded_heap&) = delete;

  // The functions whose entries point at the guard ("malloc, free, _Znwj").
  const std::string& guarded() const { return guarded_; }
  // Blocks made under the guard so far, and the writes past a block's size found when it was
  // freed (a text each).
  static long blocks_made();
  static std::vector<std::string> overruns();

 private:
  std::string guarded_;
};

}  // namespace validate
