#pragma once
// A host's side of the boundary, for the hosts of this repository, which are built by GCC while
// components speak the MSVC convention (their exceptions are MSVC's):
//
//   host_boundary::call_module(fn)   every call into a component: an MSVC exception that comes
//                                    out is thrown again as this host's exception of the same
//                                    class (std::bad_alloc, std::invalid_argument, the I/O family
//                                    of foundation/exceptions.h), or as a foreign_exception for a
//                                    class the host does not know; an exception of the host's own
//                                    that went through the component comes back as itself.
//   host_boundary::guard(fn)         the body of every host object's operation that may throw:
//                                    while the component called it, an exception that leaves the
//                                    body crosses back to the component as an MSVC exception that
//                                    carries the host's own object. Called by the host itself,
//                                    it is a plain call.

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#include "boundary/common/foreign_exception.h"
#include "boundary/common/msvc_abi.h"
#include "boundary/common/msvc_frame.h"
#include "boundary/common/thread_flag.h"
#endif

namespace host_boundary {

#if defined(_WIN32)

// Whether this thread is inside a call of the host into a component, with no host object's
// operation entered since.
extern thread_flag in_component;

// Throws, as this host's own exception, what came out of a component.
[[noreturn]] void throw_from_component(zelkin_captured& captured);

#endif

// An exception of a class this host does not know, as it came out of a component: the class's
// decorated name and, for a class derived from std::exception, its what(), both copied as it
// arrives. Nothing of it points into the component, which may well be unloaded by the time the
// exception is handled (the object itself is destroyed at once, by its own destructor).
class component_exception : public std::exception {
 public:
  // `text` only when the class derives from std::exception.
  component_exception(std::string decorated_class, const char* text);
  // what() of a std::exception, else "an exception of class NAME (DECORATED)".
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& decorated_class() const { return decorated_class_; }
  bool is_std_exception() const { return is_std_exception_; }

 private:
  std::string decorated_class_;
  std::string message_;
  bool is_std_exception_;
};

// "trelvo_io::exception_io" for ".?AVexception_io@trelvo_io@@"; the decorated name itself for
// what it does not read (templates, simple types).
std::string undecorated_class_name(const std::string& decorated);

#if defined(_WIN32)

// The exception a guarded operation is about to hand to the component, kept in plain data: the
// operation's frame is left without its destructors running once the MSVC exception is thrown.
struct pending_exception {
  std::exception_ptr* box = nullptr;  // heap: owned by the MSVC exception once thrown
  char text[256];
  // Keeps the exception being handled; only inside a catch clause.
  void take_current();
  [[noreturn]] void throw_to_component();
};

// Calls fn() through the MSVC-target half; `captured` receives what came out, if anything.
// Returns whether something did.
template <typename F, typename R>
bool call_capturing(F& fn, R* result, zelkin_captured& captured) {
  const bool was_in = in_component.get();
  in_component.set(true);
  const bool thrown = msvc_frame::call(fn, result, captured);
  in_component.set(was_in);
  return thrown;
}

template <typename F>
decltype(auto) call_module(F&& fn) {
  using result = decltype(fn());
  zelkin_captured captured;
  if constexpr (std::is_void<result>::value) {
    if (call_capturing<std::remove_reference_t<F>, void>(fn, nullptr, captured)) throw_from_component(captured);
  } else {
    result value{};
    if (call_capturing(fn, &value, captured)) throw_from_component(captured);
    return value;
  }
}

template <typename F>
decltype(auto) guard(F&& body) {
  if (!in_component.get()) return body();
  pending_exception pending;
  {
    struct scope {
      scope() { in_component.set(false); }
      ~scope() { in_component.set(true); }
    } entered;
    try {
      return body();
    } catch (...) {
      pending.take_current();
    }
  }
  pending.throw_to_component();
}

// As guard, for functions that only a component calls (the exports of a stand-in shared.dll).
template <typename F>
decltype(auto) export_guard(F&& body) {
  in_component.set(true);
  return guard(std::forward<F>(body));
}

#else  // the native configuration has no components to cross into

template <typename F>
decltype(auto) call_module(F&& fn) {
  return fn();
}
template <typename F>
decltype(auto) guard(F&& body) {
  return body();
}

#endif

}  // namespace host_boundary
