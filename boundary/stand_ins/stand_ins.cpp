// The stand-ins that host_object hands a slot's body when the host called: made here, where
// their classes are known, so that host_object.h names the interfaces only.

#include <new>
#include <type_traits>

#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "boundary/stand_ins/interface_proxies.h"

namespace module_boundary {

namespace {

struct host_calls {
  template <typename F>
  static decltype(auto) invoke(F&& fn) {
    return call_host_from_slot<host_throws::maybe>(fn);
  }
  template <typename F>
  static decltype(auto) invoke_nothrow(F&& fn) {
    return call_host_from_slot<host_throws::never>(fn);
  }
};

template <typename P, typename I>
P& make(I& object, stand_in_storage& storage) {
  static_assert(sizeof(P) <= sizeof storage.bytes && alignof(P) <= alignof(stand_in_storage));
  static_assert(std::is_trivially_destructible_v<P>, "host_object never destroys its stand-in");
  return *::new (static_cast<void*>(storage.bytes)) P(object);
}

}  // namespace

chunk_list& make_stand_in(chunk_list& object, stand_in_storage& storage) {
  return make<interface_proxies::chunk_list_proxy<host_calls>>(object, storage);
}
trelvo_io::abort_callback& make_stand_in(trelvo_io::abort_callback& object, stand_in_storage& storage) {
  return make<interface_proxies::abort_proxy<host_calls>>(object, storage);
}
stream_reader& make_stand_in(stream_reader& object, stand_in_storage& storage) {
  return make<interface_proxies::reader_proxy<host_calls>>(object, storage);
}
stream_writer& make_stand_in(stream_writer& object, stand_in_storage& storage) {
  return make<interface_proxies::writer_proxy<host_calls>>(object, storage);
}
corvil::string_base& make_stand_in(corvil::string_base& object, stand_in_storage& storage) {
  return make<interface_proxies::string_proxy<host_calls>>(object, storage);
}
dsp_preset& make_stand_in(dsp_preset& object, stand_in_storage& storage) {
  return make<interface_proxies::preset_proxy<host_calls>>(object, storage);
}
const dsp_preset& make_stand_in(const dsp_preset& object, stand_in_storage& storage) {
  return make<interface_proxies::preset_proxy<host_calls>>(object, storage);
}
preset_edit_callback& make_stand_in(preset_edit_callback& object, stand_in_storage& storage) {
  return make<interface_proxies::callback_proxy<host_calls>>(object, storage);
}

}  // namespace module_boundary
