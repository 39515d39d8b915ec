#pragma once
// The root of every service interface and the counted reference through which services are
// handed over. Both layouts are shared with the host.

#include <cstdint>

#include "foundation/guid.h"

class service_base;

// A counted reference: exactly one pointer, null when empty. Hosts pass their own references to
// the module as out parameters and read the pointer the module stored in them. Not synchronised:
// one reference object is not assigned from two threads at once (the object it counts may be).
template <typename T>
class service_ref {
 public:
  service_ref() = default;
  // Adds a reference to p (if any).
  explicit service_ref(T* p) { *this = p; }
  // Adds a reference to what `other` holds.
  service_ref(const service_ref& other) { *this = other.ptr_; }
  // Takes over `other`'s reference; `other` ends empty. No count changes.
  service_ref(service_ref&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  // Releases the held reference.
  ~service_ref() { *this = nullptr; }

  // Adds a reference to p before releasing the old one, so self-assignment keeps the object.
  service_ref& operator=(T* p) {
    if (p != nullptr) p->add_ref();
    if (ptr_ != nullptr) ptr_->release();
    ptr_ = p;
    return *this;
  }
  service_ref& operator=(const service_ref& other) { return *this = other.ptr_; }
  service_ref& operator=(service_ref&& other) noexcept {
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      if (old != nullptr) old->release();
    }
    return *this;
  }

  // The held pointer, unchanged; no count changes.
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  bool is_empty() const { return ptr_ == nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// The root of every service interface: counting and interface queries. The module's services
// and the host's track handle implement it.
class service_base {
 public:
  // Drops one reference; returns the count after the drop. The drop that reaches 0 destroys the
  // object before it returns. Atomic.
  // [any-thread] [drops-ref this] nothrow
  virtual int32_t release() = 0;
  // Adds one reference; returns the count after the addition. Atomic.
  // [any-thread] [adds-ref this] nothrow
  virtual int32_t add_ref() = 0;
  // If the object implements the interface `guid`, assigns itself (as that interface) to the
  // caller's reference `out`, adding one reference, and returns true. Otherwise returns false
  // and leaves `out` untouched.
  // [any-thread] [adds-ref out] [borrows guid] nothrow
  virtual bool query(service_ref<service_base>& out, const GUID& guid) = 0;

 protected:
  // Services are destroyed only through their concrete wrapper, never through an interface.
  ~service_base() = default;
};

static_assert(sizeof(service_ref<service_base>) == sizeof(void*), "service_ref is one pointer");

// Asks `source` for interface I; the result is empty when it does not implement it.
template <typename I>
service_ref<I> query_service(service_base* source) {
  service_ref<I> result;
  service_ref<service_base> raw;
  if (source != nullptr && source->query(raw, I::interface_guid)) result = static_cast<I*>(raw.get());
  return result;
}
