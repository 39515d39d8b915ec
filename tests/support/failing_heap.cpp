/*
 * Puts a table of static functions behind the module's block functions and serves them from
 * malloc, realloc and free. The table carries no object pointer, so the static functions find
 * their heap through one file-wide pointer. Each request passes through decide, which numbers it
 * and asks the test's choice before any memory is touched. One lock guards the choice, the
 * counters and the map of live blocks.
 */
#include "tests/support/failing_heap.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {
failing_heap* installed = nullptr;
}  // namespace

failing_heap::failing_heap() : table_{do_allocate, do_reallocate, do_release} {
  // Throwing before anything is changed leaves the heap already in place untouched.
  if (installed != nullptr) throw std::logic_error("only one failing_heap at a time");
  // Set before the table goes in, and cleared only after it is taken out, because the static
  // functions dereference this pointer unchecked.
  installed = this;
  previous_ = corvil::set_block_heap(&table_);
}

failing_heap::~failing_heap() {
  corvil::set_block_heap(previous_);
  installed = nullptr;
}

void failing_heap::refuse_request(uint32_t k) {
  refuse_when([k](const heap_request& r) { return k != 0 && r.number == k; });
}

void failing_heap::refuse_from(uint32_t k) {
  refuse_when([k](const heap_request& r) { return r.number >= k; });
}

void failing_heap::refuse_when(std::function<bool(const heap_request&)> choose) {
  const std::lock_guard<std::mutex> guard(lock_);
  choose_ = std::move(choose);
}

void failing_heap::refuse_nothing() { refuse_when(nullptr); }

void failing_heap::reset() {
  // The choice in force survives a reset, so a refusal of request 3 then applies to the third
  // request from here.
  const std::lock_guard<std::mutex> guard(lock_);
  requests_ = 0;
  refused_ = 0;
}

uint32_t failing_heap::requests() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

uint32_t failing_heap::refused() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return refused_;
}

std::size_t failing_heap::live_blocks() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return live_.size();
}

std::size_t failing_heap::live_bytes() const {
  const std::lock_guard<std::mutex> guard(lock_);
  std::size_t total = 0;
  for (const auto& block : live_) total += block.second;
  return total;
}

// Called with the lock held.
bool failing_heap::decide(heap_request::kind_t kind, std::size_t bytes, std::size_t old_bytes) {
  // Counted before the choice is asked, so the first request is number 1 and refused ones use up a
  // number too.
  const heap_request request{kind, ++requests_, bytes, old_bytes};
  const bool refuse = choose_ && choose_(request);
  if (refuse) ++refused_;
  return refuse;
}

void* failing_heap::do_allocate(std::size_t bytes) {
  failing_heap& heap = *installed;
  const std::lock_guard<std::mutex> guard(heap.lock_);
  if (heap.decide(heap_request::allocate, bytes, 0)) return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr) heap.live_[block] = bytes;
  return block;
}

void* failing_heap::do_reallocate(void* block, std::size_t bytes) {
  failing_heap& heap = *installed;
  const std::lock_guard<std::mutex> guard(heap.lock_);
  const auto known = heap.live_.find(block);
  const bool ours = known != heap.live_.end();
  const std::size_t old_bytes = ours ? known->second : 0;
  // A block of 100 bytes resized to 200 is a grow; resized to 50, or to 100 again, it is a shrink.
  const heap_request::kind_t kind =
      !ours ? heap_request::resize_foreign : bytes > old_bytes ? heap_request::grow : heap_request::shrink;
  if (heap.decide(kind, bytes, old_bytes)) return nullptr;
  void* moved = std::realloc(block, bytes);
  // A block from before the installation stays out of the map even after it moves, so
  // live_blocks() leaves it out.
  if (moved != nullptr && ours) {
    heap.live_.erase(known);
    heap.live_[moved] = bytes;
  }
  return moved;
}

void failing_heap::do_release(void* block) {
  failing_heap& heap = *installed;
  {
    const std::lock_guard<std::mutex> guard(heap.lock_);
    // Forgotten before it is freed: otherwise another thread could be given the same address in
    // between, and this erase would remove the new block's entry.
    heap.live_.erase(block);
  }
  std::free(block);
}

uint32_t for_each_refused_request(failing_heap& heap, const std::function<void(failing_heap&, uint32_t)>& run) {
  heap.refuse_nothing();
  heap.reset();
  run(heap, 0);
  // Read before the loop, whose resets clear the counter. A clean run with 3 requests leads to
  // four calls in all, with k = 0, 1, 2 and 3.
  const uint32_t total = heap.requests();
  for (uint32_t k = 1; k <= total; ++k) {
    heap.reset();
    heap.refuse_request(k);
    run(heap, k);
  }
  heap.refuse_nothing();
  heap.reset();
  return total;
}
