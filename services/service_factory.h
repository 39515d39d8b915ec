#pragma once
// Factory records and the module-wide factory list that the host walks.

#include <utility>

#include "foundation/guid.h"
#include "services/service_base.h"
#include "services/service_impl.h"

class service_factory_base;

// The most recently registered record; null at load. Written only while the module loads.
extern service_factory_base* factory_list_head;

// The registration record of one service class. Layout read by the host: table pointer,
// then `next`, then `service_class_guid`, each one pointer wide.
class service_factory_base {
 public:
  // Assigns the class's service object to `out` (adding one reference).
  virtual void create_instance(service_ref<service_base>& out) = 0;

  service_factory_base* next;       // the following record; null in the last one
  const GUID* service_class_guid;   // the interface the class is registered under

  service_factory_base(const service_factory_base&) = delete;
  service_factory_base& operator=(const service_factory_base&) = delete;

 protected:
  // Registers this record at the head of the list.
  explicit service_factory_base(const GUID* class_guid) {
    service_class_guid = class_guid;
    next = factory_list_head;
    factory_list_head = this;
  }
  // Records stay linked until the module unloads; destruction touches nothing.
  ~service_factory_base() = default;
};

// A record registered under interface I.
template <typename I>
class service_factory_base_t : public service_factory_base {
 protected:
  service_factory_base_t() : service_factory_base(&I::interface_guid) {}
};

// A record holding the class's one static instance as its only member, constructed right
// after registration. I is the interface the class is registered under.
template <typename T, typename I = typename T::registered_interface>
class service_factory_single_t : public service_factory_base_t<I> {
 public:
  template <typename... Args>
  explicit service_factory_single_t(Args&&... args) : instance_(std::forward<Args>(args)...) {}

  void create_instance(service_ref<service_base>& out) override {
    out = static_cast<service_base*>(&instance_);
  }
  T& get_static_instance() { return instance_; }

 private:
  service_impl_single_t<T> instance_;
};

// A record that is itself the class's one static instance: registration first, then the
// service part is constructed with the constructor's arguments.
template <typename T, typename I = typename T::registered_interface>
class service_factory_single_transparent_t : public service_factory_base_t<I>,
                                             public service_impl_single_t<T> {
 public:
  template <typename... Args>
  explicit service_factory_single_transparent_t(Args&&... args)
      : service_factory_base_t<I>(), service_impl_single_t<T>(std::forward<Args>(args)...) {}

  void create_instance(service_ref<service_base>& out) override {
    out = static_cast<service_base*>(static_cast<service_impl_single_t<T>*>(this));
  }
  T& get_static_instance() { return *this; }
};
