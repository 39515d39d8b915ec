#pragma once
// The module's side of the boundary. Hosts are built with Microsoft's compiler, whose C++
// exceptions are not GCC's: no exception of either kind may cross the boundary as it is.
//
//   module_boundary::slot(body)      every operation a host may call runs body(caller) through this:
//                                    an exception that leaves the body reaches the host as the
//                                    MSVC exception of the same class (a host exception that
//                                    came through the module, as the host's own object again).
//   module_boundary::call_host(fn)   every call the module makes into the host: an MSVC
//                                    exception that comes out becomes a foreign_exception, so
//                                    that the module's frames unwind with their cleanups.
//   call_host_from_slot<throws>(fn)  the same for the stand-ins of the host's objects
//                                    (host_object.h), which know the thread's state already.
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
#include "boundary/common/msvc_frame.h"
#include "boundary/common/thread_flag.h"
#endif

namespace module_boundary {

// Who called a slot: the host, or the module itself. Objects handed in by the host are reached
// through host_object (boundary/module/host_object.h).
enum class caller { host, module };

// Whether a host operation may throw. Those that never do, by their interface's word (the
// getters of blocks and presets, the abort signal), are called without the frame that catches.
enum class host_throws { maybe, never };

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
  const thread_flag::here inside = in_module.on_this_thread();
  if (inside.get()) return body(caller::module);
  pending_exception pending;
  {
    struct scope {
      explicit scope(thread_flag::here f) : flag(f) { flag.set(true); }
      ~scope() { flag.set(false); }
      thread_flag::here flag;
    } entered(inside);
    try {
      return body(caller::host);
    } catch (...) {
      pending.take_current();
    }
  }
  pending.throw_to_host();
}

namespace detail {

// fn() with in_module clear while it runs, `after` once it returned or threw.
template <host_throws throws, typename F>
decltype(auto) cross(F& fn, thread_flag::here flag, bool after) {
  using result = decltype(fn());
  if constexpr (throws == host_throws::never) {
    flag.set(false);
    if constexpr (std::is_void<result>::value) {
      fn();
      flag.set(after);
    } else {
      result value = fn();
      flag.set(after);
      return value;
    }
  } else {
    // In a frame of the MSVC-target half, which catches what comes out.
    zelkin_captured captured;
    if constexpr (std::is_void<result>::value) {
      flag.set(false);
      const bool thrown = msvc_frame::call<F, void>(fn, nullptr, captured);
      flag.set(after);
      if (thrown) throw_foreign(captured);
    } else {
      result value{};
      flag.set(false);
      const bool thrown = msvc_frame::call(fn, &value, captured);
      flag.set(after);
      if (thrown) throw_foreign(captured);
      return value;
    }
  }
}

}  // namespace detail

// Calls fn() in a frame of the MSVC-target half: fn itself must be host code or a slot.
template <typename F>
decltype(auto) call_host(F&& fn) {
  const thread_flag::here flag = in_module.on_this_thread();
  return detail::cross<host_throws::maybe>(fn, flag, flag.get());
}

// As call_host, from the body of a slot that the host called, where in_module is known to be set:
// the stand-ins of host_object, which live no longer than that body. The flag is not read.
template <host_throws throws, typename F>
decltype(auto) call_host_from_slot(F&& fn) {
  return detail::cross<throws>(fn, in_module.on_this_thread(), true);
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
template <host_throws, typename F>
decltype(auto) call_host_from_slot(F&& fn) {
  return fn();
}

#endif

}  // namespace module_boundary
