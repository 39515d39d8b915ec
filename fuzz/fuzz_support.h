#pragma once
// Helpers shared by the fuzz targets: reading the fuzzer's bytes, failing loudly on a
// mismatch, and a heap behind the module's block functions that can refuse requests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/block.h"

// A mismatch against a model is a finding: say what it was and stop, so the fuzzer keeps the
// input.
#define FUZZ_CHECK(condition, ...)                                        \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                  \
      std::fprintf(stderr, "\n");                                         \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

// Runs op; true when it threw std::bad_alloc.
template <typename Op>
bool refused(Op&& op) {
  try {
    op();
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// What the targets' host streams throw at the end of their data.
class host_end : public std::runtime_error {
 public:
  host_end() : std::runtime_error("host stream ended") {}
};

// The fuzzer's bytes, taken from the front. An exhausted input gives zeros.
class fuzz_input {
 public:
  fuzz_input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }
  std::size_t left() const { return size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return static_cast<uint64_t>(u32()) | static_cast<uint64_t>(u32()) << 32; }
  bool flag() { return (byte() & 1) != 0; }
  // A number in [lo, hi].
  uint32_t between(uint32_t lo, uint32_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi) - lo + 1;
    const uint32_t raw = span <= 256 ? byte() : span <= 65536 ? u16() : u32();
    return lo + static_cast<uint32_t>(raw % span);
  }
  // Up to n bytes (fewer at the end of the input).
  std::vector<uint8_t> bytes(std::size_t n) {
    if (n > left()) n = left();
    std::vector<uint8_t> b(data_ + at_, data_ + at_ + n);
    at_ += n;
    return b;
  }
  float sample() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Stands behind the block functions for one fuzz input: refuses every request while `refusing`
// is set and every request above `limit` bytes (a host with a bounded heap), and counts live
// blocks so that each input can end with a leak check.
class fuzz_heap {
 public:
  explicit fuzz_heap(std::size_t limit = 64u << 20) {
    limit_ = limit;
    refusing = false;
    live = 0;
    refused = 0;
    previous_ = corvil::set_block_heap(&table_);
  }
  ~fuzz_heap() { corvil::set_block_heap(previous_); }
  fuzz_heap(const fuzz_heap&) = delete;
  fuzz_heap& operator=(const fuzz_heap&) = delete;

  static inline bool refusing = false;
  static inline long live = 0;
  static inline long refused = 0;

 private:
  static bool refuse(std::size_t bytes) {
    if (refusing || bytes > limit_) {
      ++refused;
      return true;
    }
    return false;
  }
  static void* allocate(std::size_t bytes) {
    if (refuse(bytes)) return nullptr;
    void* p = std::malloc(bytes);
    if (p != nullptr) ++live;
    return p;
  }
  static void* reallocate(void* block, std::size_t bytes) { return refuse(bytes) ? nullptr : std::realloc(block, bytes); }
  static void release(void* block) {
    --live;
    std::free(block);
  }
  static inline std::size_t limit_ = 0;
  static inline const corvil::block_heap table_ = {allocate, reallocate, release};
  const corvil::block_heap* previous_;
};
