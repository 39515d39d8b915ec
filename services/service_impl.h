#pragma once
// Lifetime wrappers for service classes and the query walk along an interface chain.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/block.h"
#include "services/atomic_count.h"
#include "services/service_base.h"

// Answers `guid` with `self` when it names I or one of I's ancestors (nearest first).
// Every interface I names its base as I::parent_interface; the walk stops at service_base.
template <typename I, typename Self>
bool query_interface_chain(Self* self, service_ref<service_base>& out, const GUID& guid) {
  if constexpr (std::is_same_v<I, service_base>) {
    (void)self;
    (void)out;
    (void)guid;
    return false;
  } else {
    if (guid == I::interface_guid) {
      out = static_cast<service_base*>(static_cast<I*>(self));
      return true;
    }
    return query_interface_chain<typename I::parent_interface>(self, out, guid);
  }
}

// A heap service with a reference count. The count starts at 0: the first assignment into a
// service_ref makes it 1, and the release that brings it back to 0 destroys the object.
template <typename T>
class service_impl_t final : public T {
 public:
  template <typename... Args>
  explicit service_impl_t(Args&&... args) : T(std::forward<Args>(args)...) {
    ref_count = 0;
  }
  service_impl_t(const service_impl_t&) = delete;
  service_impl_t& operator=(const service_impl_t&) = delete;

  // Atomic; returns the incremented value.
  int32_t add_ref() override { return atomic_increment(&ref_count); }

  // Atomic; the value returned is the one the decrement produced, never a second read.
  // At 0 the object has been destroyed when this returns.
  int32_t release() override {
    const int32_t left = atomic_decrement(&ref_count);
    if (left == 0) delete this;
    return left;
  }

  // Heap services come from the module's block functions, like every other allocation.
  static void* operator new(std::size_t bytes) { return corvil::block_alloc_nonzero(bytes); }
  static void operator delete(void* block) noexcept { corvil::block_free(block); }

 private:
  volatile int32_t ref_count = 0;
};

// A service that lives as long as the module. Counting does nothing and always answers 1.
template <typename T>
class service_impl_single_t : public T {
 public:
  template <typename... Args>
  explicit service_impl_single_t(Args&&... args) : T(std::forward<Args>(args)...) {}
  service_impl_single_t(const service_impl_single_t&) = delete;
  service_impl_single_t& operator=(const service_impl_single_t&) = delete;

  int32_t add_ref() override { return 1; }
  int32_t release() override { return 1; }
};
