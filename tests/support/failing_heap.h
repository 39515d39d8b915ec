#pragma once
// A heap for tests that stands behind the module's block functions while it is in scope.
// It hands requests on to malloc/realloc/free, numbers them, refuses the ones a test chooses
// (returning null as a refusing heap does, so the old block stays valid) and counts the blocks
// it handed out that are still live.
//
// A request is a call that asks for memory: a new block or a resize of a block to a non-zero
// size. Frees are not requests. Requests are numbered from 1 since the heap was installed or
// since the last reset().
//
// One failing_heap at a time. Calls are serialised by a lock, but installing and removing the
// heap is not: do it while nothing else allocates.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "foundation/block.h"

struct heap_request {
  enum kind_t { allocate, grow, shrink, resize_foreign };
  kind_t kind;
  uint32_t number;       // 1 for the first request since install or reset
  std::size_t bytes;     // size asked for
  std::size_t old_bytes; // size of the block being resized; 0 for allocate and resize_foreign
};

class failing_heap {
 public:
  failing_heap();
  ~failing_heap();
  failing_heap(const failing_heap&) = delete;
  failing_heap& operator=(const failing_heap&) = delete;

  // Refuse exactly the k-th request (1-based); 0 refuses nothing. Replaces any earlier choice.
  void refuse_request(uint32_t k);
  // Refuse the k-th request and every one after it.
  void refuse_from(uint32_t k);
  // Refuse every request for which `choose` returns true. It runs under the heap's lock and
  // must not call the heap's own operations.
  void refuse_when(std::function<bool(const heap_request&)> choose);
  // Refuse nothing from now on.
  void refuse_nothing();

  // Starts the numbering of requests and the counters again; live blocks stay live.
  void reset();

  uint32_t requests() const;  // requests since install or reset, refused ones included
  uint32_t refused() const;   // requests refused since install or reset
  // Blocks handed out by this heap and not yet freed (blocks from before it was installed
  // are not counted, also after they were resized).
  std::size_t live_blocks() const;
  std::size_t live_bytes() const;

 private:
  static void* do_allocate(std::size_t bytes);
  static void* do_reallocate(void* block, std::size_t bytes);
  static void do_release(void* block);
  bool decide(heap_request::kind_t kind, std::size_t bytes, std::size_t old_bytes);

  mutable std::mutex lock_;
  std::function<bool(const heap_request&)> choose_;
  std::map<const void*, std::size_t> live_;
  uint32_t requests_ = 0;
  uint32_t refused_ = 0;
  corvil::block_heap table_;
  const corvil::block_heap* previous_ = nullptr;
};

// For a sweep over every allocation failure of an operation: calls run(heap, 0) once with
// nothing refused to count its requests, then run(heap, k) once for each k of those with just
// the k-th request refused. The heap is reset before each call; run does its own checks.
// Returns the number of requests of the clean run.
uint32_t for_each_refused_request(failing_heap& heap, const std::function<void(failing_heap&, uint32_t)>& run);
