#pragma once
// The functions of the MSVC-target half of the boundary (boundary/common/msvc_exceptions.cpp), as both halves see
// them: plain C calls, so that code of either compiler can call them.

#include <stdint.h>

extern "C" {

// An exception of MSVC's runtime caught in flight: a heap copy of the thrown object, made by the
// object's own copy constructor, and the throw information that describes its class.
// `object` is null when nothing was caught, or when no memory was left for the copy.
struct zelkin_captured {
  void* object;
  const void* throw_info;
};

// The classes the module's exceptions become (boundary/common/crossing_exceptions.inc); each
// throws with the text given.
enum zelkin_exception_kind {
#define ZELKIN_CROSSING_ROW(kind, decorated) zelkin_kind_##kind,
#include "boundary/common/crossing_exceptions.inc"
};

// How an exception of a host built by GCC is kept while it crosses MSVC frames: an opaque box
// that only the host's own functions copy and destroy. They must not throw.
struct zelkin_box_operations {
  void* (*copy)(void* box) noexcept;
  void (*destroy)(void* box) noexcept;
};

typedef void (*zelkin_callback)(void* context);

// The decorated name of the class of that kind, as the table gives it.
const char* zelkin_msvc_decorated_name(zelkin_exception_kind kind);
// Throws the MSVC exception of that kind. Never returns.
[[noreturn]] void zelkin_msvc_throw(zelkin_exception_kind kind, const char* text, uint32_t code);
// Throws `box` wrapped in an MSVC exception (a std::exception whose what() is `text`). The
// exception owns the box from then on. Never returns.
[[noreturn]] void zelkin_msvc_throw_host_box(void* box, const zelkin_box_operations* operations, const char* text);

// Calls function(context). Returns 0 when it returned, 1 when an MSVC C++ exception came out of
// it, which is then in `out` (left as it was when 0 is returned). Other structured exceptions (a
// crash) pass on untouched.
// `function` must let no exception of its own compiler out.
int zelkin_msvc_call(zelkin_callback function, void* context, zelkin_captured* out);
// Throws the captured exception again, as the same class with the same contents; `captured` is
// empty afterwards. Never returns.
[[noreturn]] void zelkin_msvc_rethrow(zelkin_captured* captured);
// Destroys the copy and empties `captured`.
void zelkin_msvc_release(zelkin_captured* captured);

// Whether the captured object's class is, or derives from, the class of that decorated name
// (".?AVexception_io_data@trelvo_io@@" for a class, ".?AU...@@" for a struct).
int zelkin_msvc_is_a(const zelkin_captured* captured, const char* decorated_name);
// what() of a captured std::exception; null for any other class.
const char* zelkin_msvc_what(const zelkin_captured* captured);
// The decorated name of the captured object's own class (".?AUerror@@", ".H" for an int); null
// when nothing was caught.
const char* zelkin_msvc_class_name(const zelkin_captured* captured);
// The box of a host exception thrown by zelkin_msvc_throw_host_box with these operations; null
// for any other exception.
void* zelkin_msvc_host_box(const zelkin_captured* captured, const zelkin_box_operations* operations);
}
