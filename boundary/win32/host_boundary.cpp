/*
 * Carries exceptions both ways between this host and a component. On the way in,
 * throw_from_component turns a captured MSVC exception into one of the host's own: first a boxed
 * host exception, then a class known by its decorated name, else a foreign_exception. On the way
 * out, take_current boxes the exception being handled and throw_to_component sends the box, whose
 * operations set later identifies it as this host's.
 */
#include "boundary/host_boundary.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/exception_overflow.h"
#include "foundation/io_exceptions.h"

namespace host_boundary {

thread_flag in_component;

namespace {

void* copy_box(void* box) noexcept {
  try {
    return new std::exception_ptr(*static_cast<std::exception_ptr*>(box));
  } catch (...) {
    return nullptr;  // the copy is empty: the host then gets a foreign_exception
  }
}
void destroy_box(void* box) noexcept { delete static_cast<std::exception_ptr*>(box); }

// One set per image: only boxes of this host come back as its own exceptions.
const zelkin_box_operations box_operations = {&copy_box, &destroy_box};

bool is_a(const zelkin_captured& captured, const char* decorated_name) {
  return zelkin_msvc_is_a(&captured, decorated_name) != 0;
}

}  // namespace

void throw_from_component(zelkin_captured& captured) {
  if (captured.object == nullptr) throw std::bad_alloc();  // no memory was left to copy it
  if (void* box = zelkin_msvc_host_box(&captured, &box_operations)) {
    // The copy holds its own reference, so the exception outlives the box when the captured object
    // is released.
    const std::exception_ptr own = *static_cast<std::exception_ptr*>(box);
    zelkin_msvc_release(&captured);
    if (own) std::rethrow_exception(own);
  }
  // The component's own classes, as this host declares them; most derived first.
  const char* text = zelkin_msvc_what(&captured);
  if (is_a(captured, ".?AVbad_alloc@std@@")) {
    zelkin_msvc_release(&captured);
    throw std::bad_alloc();
  }
  // The match also accepts base classes, so the truncation class has to be tested before
  // exception_io_data, and that before exception_io.
  if (is_a(captured, ".?AVexception_io_data_truncation@trelvo_io@@")) {
    zelkin_msvc_release(&captured);
    throw trelvo_io::exception_io_data_truncation();
  }
  if (is_a(captured, ".?AVexception_io_data@trelvo_io@@")) {
    zelkin_msvc_release(&captured);
    throw trelvo_io::exception_io_data();
  }
  if (is_a(captured, ".?AVexception_io@trelvo_io@@")) {
    zelkin_msvc_release(&captured);
    throw trelvo_io::exception_io();
  }
  if (is_a(captured, ".?AVexception_aborted@trelvo_io@@")) {
    zelkin_msvc_release(&captured);
    throw trelvo_io::exception_aborted();
  }
  if (is_a(captured, ".?AVexception_overflow@corvil@@")) {
    zelkin_msvc_release(&captured);
    throw corvil::exception_overflow();
  }
  if (is_a(captured, ".?AVinvalid_argument@std@@")) {
    // The text was obtained from the captured object, so the new exception copies it before the
    // release.
    const std::invalid_argument e(text != nullptr ? text : "");
    zelkin_msvc_release(&captured);
    throw e;
  }
  // A std::out_of_range has no test of its own: it matches here by its base and arrives as a plain
  // std::logic_error with its text.
  if (is_a(captured, ".?AVlogic_error@std@@")) {
    const std::logic_error e(text != nullptr ? text : "");
    zelkin_msvc_release(&captured);
    throw e;
  }
  // No release here, unlike the branches above: captured is passed on to the foreign_exception.
  throw foreign_exception(captured);  // exception_win32 and classes the host does not know
}

void pending_exception::take_current() {
  // The nothrow form leaves box null when memory runs out, which throw_to_component reports as
  // bad_alloc; throwing here would replace the exception being kept.
  box = new (std::nothrow) std::exception_ptr(std::current_exception());
  const char* what = "exception of the host";
  try {
    throw;
  } catch (const std::exception& e) {
    // The pointer outlives this handler because the caller's catch clause still holds the
    // exception.
    what = e.what();
  } catch (...) {
  }
  std::strncpy(text, what, sizeof text - 1);
  text[sizeof text - 1] = '\0';
}

void pending_exception::throw_to_component() {
  if (box == nullptr) zelkin_msvc_throw(zelkin_kind_bad_alloc, "std::bad_alloc", 0);
  zelkin_msvc_throw_host_box(box, &box_operations, text);
}

}  // namespace host_boundary
