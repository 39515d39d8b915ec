/*
 * Routes every request through current_heap and turns a null result into std::bad_alloc by way of
 * require_block. Zero sizes are settled before the heap is asked.
 */
#include "foundation/block.h"

#include <cstdlib>
#include <new>

namespace corvil {
namespace {

void* standard_allocate(std::size_t bytes) { return std::malloc(bytes); }
void* standard_reallocate(void* block, std::size_t bytes) { return std::realloc(block, bytes); }
void standard_release(void* block) { std::free(block); }

const block_heap standard_heap = {standard_allocate, standard_reallocate, standard_release};
const block_heap* current_heap = &standard_heap;

}  // namespace

const block_heap* set_block_heap(const block_heap* heap) noexcept {
  const block_heap* previous = current_heap;
  // A block is released by whichever heap is installed at that moment, so blocks that outlive a
  // swap must be acceptable to the new heap.
  current_heap = heap != nullptr ? heap : &standard_heap;
  return previous;
}

void* require_block(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void* block_alloc(uint32_t bytes) {
  if (bytes == 0) return nullptr;
  return require_block(current_heap->allocate(bytes));
}

void* block_realloc(void* block, uint32_t bytes) {
  // Handled here because the result of realloc with size 0 varies between C libraries.
  if (bytes == 0) {
    block_free(block);
    return nullptr;
  }
  if (block == nullptr) return block_alloc(bytes);
  return require_block(current_heap->reallocate(block, bytes));
}

void block_free(void* block) noexcept {
  if (block != nullptr) current_heap->release(block);
}

void* block_alloc_nonzero(std::size_t bytes) {
  // malloc(0) may return null, which require_block would take for a refusal.
  return require_block(current_heap->allocate(bytes != 0 ? bytes : 1));
}

}  // namespace corvil
