#pragma once
// An object the host handed to one of the module's slots, as the slot's body reaches it: when
// the host called, a stand-in whose every operation goes through module_boundary::call_host;
// when the module called itself, the object as it is.

#include <type_traits>

#include "boundary/module/module_boundary.h"

#if defined(ZELKIN_MSVC_BOUNDARY)
#include <optional>

#include "boundary/common/interface_proxies.h"
#endif

namespace module_boundary {

#if defined(ZELKIN_MSVC_BOUNDARY)

struct host_calls {
  template <typename F>
  static decltype(auto) invoke(F&& fn) {
    return call_host_from_slot<host_throws::maybe>(fn);
  }
  // No frame catches here, so this is only for operations that never throw: an exception out of fn
  // would skip the step that sets in_module again.
  template <typename F>
  static decltype(auto) invoke_nothrow(F&& fn) {
    return call_host_from_slot<host_throws::never>(fn);
  }
};

// Left undefined, so that a host_object of an interface without a specialization below does not
// compile.
template <typename I>
struct proxy_for;
template <>
struct proxy_for<chunk_list> {
  using type = interface_proxies::chunk_list_proxy<host_calls>;
};
template <>
struct proxy_for<trelvo_io::abort_callback> {
  using type = interface_proxies::abort_proxy<host_calls>;
};
template <>
struct proxy_for<stream_reader> {
  using type = interface_proxies::reader_proxy<host_calls>;
};
template <>
struct proxy_for<stream_writer> {
  using type = interface_proxies::writer_proxy<host_calls>;
};
template <>
struct proxy_for<corvil::string_base> {
  using type = interface_proxies::string_proxy<host_calls>;
};
template <>
struct proxy_for<dsp_preset> {
  using type = interface_proxies::preset_proxy<host_calls>;
};
template <>
struct proxy_for<preset_edit_callback> {
  using type = interface_proxies::callback_proxy<host_calls>;
};

template <typename I>
class host_object {
 public:
  host_object(I& object, caller from) : object_(&object) {
    if (from == caller::host) object_ = &proxy_.emplace(object);
  }
  // A copy's object_ would still point into the proxy_ of the original.
  host_object(const host_object&) = delete;
  host_object& operator=(const host_object&) = delete;
  I& get() const { return *object_; }

 private:
  // Empty unless the host called. Const is dropped because the specializations name the plain
  // types.
  std::optional<typename proxy_for<std::remove_const_t<I>>::type> proxy_;
  I* object_;
};

#else

template <typename I>
class host_object {
 public:
  host_object(I& object, caller) : object_(&object) {}
  host_object(const host_object&) = delete;
  host_object& operator=(const host_object&) = delete;
  I& get() const { return *object_; }

 private:
  I* object_;
};

#endif

}  // namespace module_boundary
