#pragma once
// The module's factory records and its factory list.

#include <utility>

#include "services/service_factory.h"
#include "services/service_impl.h"

// The most recently registered record; null at load. Written only while the module loads.
extern service_factory_base* factory_list_head;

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
