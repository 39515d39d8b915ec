#pragma once
// How the ground floor's code that a host reaches crosses to and from the host, without knowing
// how:
//
//   crossing::slot(fn)       an operation a host may call (string8's): what leaves fn reaches a
//                            host that called it as the host's exception of the same class
//   crossing::call_out(fn)   fn calls into the host (shared.dll): what the host throws comes out
//                            as an exception of the module
//
// Both run a type-erased fn through a function pointer of `current`: a plain call until the
// boundary installs its own as the DLL loads (boundary/module/module_boundary.cpp); the module's
// tests, which link its sources without the boundary, keep the plain calls. The cost is one call
// through that pointer, which reaches fn through the pointer it is handed; nothing on the audio
// path goes through here.

#include <type_traits>

namespace crossing {

using body = void (*)(void* context);
using runner = void (*)(body fn, void* context);

struct policy {
  runner run_slot;
  runner call_out;
};

// The policy in force: plain calls, until the boundary sets its own once as the DLL loads.
extern policy current;

namespace detail {

template <typename F>
void run(void* fn) {
  (*static_cast<F*>(fn))();
}

template <typename F>
decltype(auto) run_through(runner way, F& fn) {
  using result = decltype(fn());
  if constexpr (std::is_void_v<result>) {
    way(&run<F>, &fn);
  } else {
    result value{};
    auto keep = [&] { value = fn(); };
    way(&run<decltype(keep)>, &keep);
    return value;
  }
}

}  // namespace detail

template <typename F>
decltype(auto) slot(F&& fn) {
  return detail::run_through(current.run_slot, fn);
}
template <typename F>
decltype(auto) call_out(F&& fn) {
  return detail::run_through(current.call_out, fn);
}

}  // namespace crossing
