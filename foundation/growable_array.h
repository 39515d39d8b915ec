#pragma once
// A run of trivially copyable elements in one heap block, sized by a growth policy.
// Every failure is std::bad_alloc; a failed resize leaves `items` and `capacity` as they were.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/block.h"
#include "foundation/checked_math.h"

namespace corvil {

// Exactly the requested count; any change of count reallocates, 0 frees the block.
class alloc_standard {
 public:
  static uint32_t capacity_for(uint32_t /*capacity*/, uint32_t n) { return n; }
};

// The current capacity (1 when there is none) doubled until it holds n; never shrinks.
class alloc_fast_aggressive {
 public:
  static uint32_t capacity_for(uint32_t capacity, uint32_t n) {
    uint32_t c = capacity != 0 ? capacity : 1;
    while (c < n) c = shift_left_or_throw(c, 1);
    return c;
  }
};

template <typename T, typename P>
class growable_array_t {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved by the heap's reallocation");

 public:
  growable_array_t() = default;
  growable_array_t(const growable_array_t&) = delete;
  growable_array_t& operator=(const growable_array_t&) = delete;
  ~growable_array_t() { set_count_and_capacity(0, 0); }

  // Holds n elements with the policy's capacity; the first min(old, n) keep their values,
  // elements past the old count are unspecified.
  void set_count(uint32_t n) { set_count_and_capacity(n, P::capacity_for(capacity, n)); }

  // As set_count, but a refusal leaves the array exactly as it was: a shrinking block is
  // resized before the count is taken. For owners whose count is their content's size.
  void set_count_or_keep(uint32_t n) {
    const uint32_t c = P::capacity_for(capacity, n);
    if (c < capacity) {
      resize_storage(c);
      count = n;
    } else {
      set_count_and_capacity(n, c);
    }
  }

  uint32_t get_count() const { return count; }
  uint32_t get_capacity() const { return capacity; }
  T* get_items() { return items; }
  const T* get_items() const { return items; }
  // The caller guarantees i < count.
  T& item_at(uint32_t i) { return items[i]; }
  const T& item_at(uint32_t i) const { return items[i]; }

  // Writes value into every element below count.
  void fill(const T& value) {
    for (uint32_t i = 0; i < count; ++i) items[i] = value;
  }

  // set_count(n), then copies n elements from source.
  void assign(const T* source, uint32_t n) {
    set_count(n);
    if (n != 0) std::memcpy(items, source, static_cast<std::size_t>(n) * sizeof(T));
  }

  // Whether pointer lies anywhere inside the allocated block (up to its capacity).
  bool owns(const void* pointer) const {
    if (capacity == 0) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    const auto first = reinterpret_cast<std::uintptr_t>(items);
    return address >= first && address < first + static_cast<std::uintptr_t>(capacity) * sizeof(T);
  }

 private:
  // Growing: the block first, so a refusal changes nothing. Shrinking: the count first.
  void set_count_and_capacity(uint32_t n, uint32_t c) {
    if (c > capacity) {
      resize_storage(c);
      count = n;
    } else {
      count = n;
      resize_storage(c);
    }
  }

  void resize_storage(uint32_t c) {
    if (c == capacity) return;
    items = static_cast<T*>(block_realloc(items, multiply_or_throw(c, sizeof(T))));
    capacity = c;
  }

  T* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

}  // namespace corvil
