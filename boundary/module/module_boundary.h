#pragma once
// The module's side of the boundary. Hosts are built with Microsoft's compiler, whose C++
// exceptions are not GCC's: no exception of either kind may cross the boundary as it is.
//
//   module_boundary::slot(body)      every operation a host may call runs body(caller) through this:
//                                    an exception that leaves the body reaches the host as the
//                                    MSVC exception of the same class (a host exception that
//                                    came through the module, as the host's own object again).
//   module_boundary::call_host(fn)   every call the module makes into a host object: an MSVC
//                                    exception that comes out becomes a foreign_exception, so
//                                    that the module's frames unwind with their cleanups.
//
// Only operations called by the host translate: the module calling its own operations (on
// this thread, with no host frame in between) keeps its own exceptions. The module's tests,
// which link its sources rather than the DLL, build without the boundary: both are then plain
// calls.

#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(ZELKIN_MSVC_BOUNDARY)
#include "boundary/common/foreign_exception.h"
#include "boundary/common/msvc_abi.h"
#include "boundary/common/thread_flag.h"
#endif

namespace module_boundary {

// Who called a slot: the host, or the module itself. Objects handed in by the host are reached
// through host_object (boundary/module/host_object.h).
enum class caller { host, module };

#if defined(ZELKIN_MSVC_BOUNDARY)

// Whether module code runs beneath the current point of this thread with no host frame in
// between. False on every thread until a host calls in.
extern thread_flag in_module;

// A foreign_exception from what came out of the host; std::bad_alloc when no memory was left to
// copy it.
[[noreturn]] void throw_foreign(zelkin_captured& captured);

// The exception a slot is about to hand to the host, kept in plain data: the slot's frame is
// left without its destructors running once the MSVC exception is thrown.
struct pending_exception {
  zelkin_exception_kind kind = zelkin_kind_exception;
  uint32_t code = 0;
  zelkin_captured foreign{nullptr, nullptr};  // a host exception that came through the module
  char text[512];

  // Classifies the exception being handled; only inside a catch clause.
  void take_current();
  [[noreturn]] void throw_to_host();
};

template <typename F>
decltype(auto) slot(F&& body) {
  if (in_module.get()) return body(caller::module);
  pending_exception pending;
  {
    struct scope {
      scope() { in_module.set(true); }
      ~scope() { in_module.set(false); }
    } entered;
    try {
      return body(caller::host);
    } catch (...) {
      pending.take_current();
    }
  }
  pending.throw_to_host();
}

// Calls fn() in a frame of the MSVC-target half: fn itself must be host code or a slot.
template <typename F>
decltype(auto) call_host(F&& fn) {
  using result = decltype(fn());
  struct call {
    std::remove_reference_t<F>* fn;
    typename std::conditional<std::is_void<result>::value, char, result>::type value{};
    static void run(void* self) {
      call& c = *static_cast<call*>(self);
      if constexpr (std::is_void<result>::value) {
        (*c.fn)();
      } else {
        c.value = (*c.fn)();
      }
    }
  } c{&fn};
  const bool was_inside = in_module.get();
  in_module.set(false);
  zelkin_captured captured;
  const int thrown = zelkin_msvc_call(&call::run, &c, &captured);
  in_module.set(was_inside);
  if (thrown != 0) throw_foreign(captured);
  if constexpr (!std::is_void<result>::value) return c.value;
}

#else

template <typename F>
decltype(auto) slot(F&& body) {
  return body(caller::module);
}
template <typename F>
decltype(auto) call_host(F&& fn) {
  return fn();
}

#endif

}  // namespace module_boundary
