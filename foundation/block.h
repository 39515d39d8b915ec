#pragma once
// The block functions: every heap block of the module is obtained, resized and freed here.
// A refused request throws std::bad_alloc and leaves the old block valid.

#include <cstddef>
#include <cstdint>

namespace corvil {

// Null for 0 bytes; otherwise a new block, or std::bad_alloc.
void* block_alloc(uint32_t bytes);
// 0 bytes frees the block and returns null; a null block is allocated; otherwise the block is
// resized, keeping the first min(old, new) bytes. On failure the old block stays valid.
void* block_realloc(void* block, uint32_t bytes);
// Frees a block; null is allowed and does nothing.
void block_free(void* block) noexcept;
// Returns a non-null pointer unchanged and throws std::bad_alloc for null.
void* require_block(void* pointer);
// A block for a C++ object (size_t size, at least one byte), or std::bad_alloc.
void* block_alloc_nonzero(std::size_t bytes);

// The allocator behind the block functions. The standard functions by default; tests put one
// in place that refuses chosen requests or counts live blocks. Not synchronised: change it only
// while nothing else allocates.
struct block_heap {
  void* (*allocate)(std::size_t bytes);
  void* (*reallocate)(void* block, std::size_t bytes);
  void (*release)(void* block);
};

// Installs `heap` (null restores the standard functions) and returns the previous one.
const block_heap* set_block_heap(const block_heap* heap) noexcept;

}  // namespace corvil
